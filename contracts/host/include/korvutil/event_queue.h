// A thread-safe queue of events: posted from any thread, serviced on the
// host thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

#include "korvutil/ievent.h"

namespace korvutil {

class EventQueue {
 public:
  class IEventQueueHandler {
   public:
    virtual ~IEventQueueHandler();
    // Called once per post, on the posting thread, after the event is queued
    // and outside the queue's lock.
    virtual void eventPosted(EventQueue* queue) const = 0;
  };

  // Takes ownership of handler (may be null); it is destroyed with the queue.
  explicit EventQueue(const IEventQueueHandler* handler);
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  // Destroys every event still queued without executing it.
  ~EventQueue();

  // Appends event (ownership passes to the queue), then tells the handler.
  // With a matcher, queued events it accepts are destroyed first, so the new
  // event replaces them; the merger is accepted for the host API and unused.
  void postEvent(IEvent* event, const IMatchEventFcn* matcher,
                 const IMergeEventInfoFcn* merger);

  // Services the events queued when the call begins, oldest first, on the
  // calling thread: each executable event runs execute() once and is then
  // destroyed; an event that is not executable stays queued. If execute()
  // throws, that event is destroyed, the rest stay queued in order and the
  // exception propagates.
  void processEvents();

  // Destroys every queued event the matcher accepts, without executing it
  // unless executeFlushed is true.
  void flushEvents(const IMatchEventFcn& matcher, bool executeFlushed);

  std::size_t size() const;

 private:
  const IEventQueueHandler* handler;

  // Guarded by mutex.
  mutable std::mutex mutex;
  std::deque<IEvent*> events;
};

}  // namespace korvutil
