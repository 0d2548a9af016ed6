// One of the graph's threads and the flag that ends its run. The thread is
// made by the first run and kept, paused between runs, until the object is
// destroyed: a reader that reads in chunks starts and stops many runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zedx::av {

class WorkerThread {
 public:
  // name (at most 15 characters) tells the thread apart in profilers and
  // debuggers.
  explicit WorkerThread(const char* name) : name(name) {}
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Ends the thread: stops the run, then flags, wakes and joins.
  ~WorkerThread();

  // Runs body on the thread (made by the first run). The caller has stopped
  // any earlier run. body must not throw (the thread has nowhere to send an
  // exception). Host thread.
  void start(std::function<void()> body);
  // Clears the stop flag so that FFmpeg calls on the host thread are not
  // interrupted; only while no run goes.
  void rearm();
  // Asks the run to end, wakes it and waits until body has returned; the
  // thread then sleeps until the next start. Idempotent. Host thread.
  void stop();
  // True from start to the next stop. Host thread.
  bool running() const { return inRun; }

  // For body: true once stop() was called. Cheap; any thread.
  bool stopRequested() const {
    return stopFlag.load(std::memory_order_acquire);
  }
  // For body after its work is done: sleeps until stop() is called, so
  // that a run lasts until it is stopped.
  void waitForStop();
  // The flag FFmpeg's interrupt callback polls; lives as long as this.
  const std::atomic<bool>* interruptFlag() const { return &stopFlag; }

 private:
  void loop();

  const char* const name;
  std::mutex mutex;
  // The thread waits on it for a body, for the end of its run, or for its
  // end; stop() waits on it for the body's return.
  std::condition_variable wake;
  std::condition_variable idle;
  // Guarded by mutex (stopFlag written under it; also read without it
  // through the atomic, by the interrupt callback and stopRequested):
  std::atomic<bool> stopFlag{false};
  std::function<void()> pending;  // the next run's body, not yet taken
  bool busy = false;              // a body runs
  bool exiting = false;           // the thread ends
  // Touched by the host thread only (start, stop, destructor):
  bool inRun = false;
  std::thread worker;
};

}  // namespace zedx::av
