// A waitable, auto-reset event.
#pragma once

namespace korvutil {

// signal() may be called from any thread. A signal given while nobody waits
// stays pending: the next wait consumes it and returns at once. Waiting is
// done through korvobjsys::fcns::waitAndProcessEvents on one host thread.
class Event {
 public:
  // Both flags are accepted for the host API; the event is always auto-reset
  // and starts unsignalled. Throws std::system_error when the system has no
  // descriptor (or handle) left for it.
  Event(bool manualReset, bool initialState);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();

  void signal();

#ifdef _WIN32
  // The auto-reset event object (a HANDLE), signalled while a signal is
  // pending; for the host kit's wait only.
  void* nativeHandle() const { return handle; }
#else
  // A pollable descriptor that is readable while a signal is pending; for the
  // host kit's wait only.
  int nativeHandle() const { return fd; }
#endif
  // Takes the pending signal, if any, without blocking; true if there was
  // one. Signals given since the last consumption count as one. For the host
  // kit's wait only.
  bool consumeSignal();

 private:
#ifdef _WIN32
  void* handle;
#else
  int fd;
#endif
};

}  // namespace korvutil
