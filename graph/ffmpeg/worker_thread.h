// One of the graph's threads and the flag that ends it.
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
  // Stops and joins.
  ~WorkerThread();

  // Runs body on a new thread. The caller has stopped any earlier run.
  // body must not throw (the thread has nowhere to send an exception).
  void start(std::function<void()> body);
  // Clears the stop flag so that FFmpeg calls on the host thread are not
  // interrupted; only while no thread runs.
  void rearm();
  // Asks the thread to end, wakes it and joins it; idempotent. When it
  // returns, body has returned.
  void stop();
  bool running() const { return worker.joinable(); }

  // For body: true once stop() was called. Cheap; any thread.
  bool stopRequested() const {
    return stopFlag.load(std::memory_order_acquire);
  }
  // For body after its work is done: sleeps until stop() is called, so
  // that the thread's life is the run's.
  void waitForStop();
  // The flag FFmpeg's interrupt callback polls; lives as long as this.
  const std::atomic<bool>* interruptFlag() const { return &stopFlag; }

 private:
  const char* const name;
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex (written under it; also read without it through the
  // atomic, by the interrupt callback and stopRequested):
  std::atomic<bool> stopFlag{false};
  // Touched by the host thread only (start, stop, destructor):
  std::thread worker;
};

}  // namespace zedx::av
