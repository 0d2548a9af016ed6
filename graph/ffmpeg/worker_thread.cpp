/*
 * Runs bodies one after another on a single thread, handing each over through a slot guarded by
 * the mutex. start fills the slot, loop empties it and runs the body, and stop raises the flag,
 * then sleeps until the slot is empty and no body runs.
 */
#include "worker_thread.h"

#include <pthread.h>

#include <utility>

namespace zedx::av {

WorkerThread::~WorkerThread() {
  stop();
  {
    std::lock_guard<std::mutex> lock(mutex);
    exiting = true;
  }
  wake.notify_all();
  if (worker.joinable()) worker.join();
}

void WorkerThread::rearm() {
  std::lock_guard<std::mutex> lock(mutex);
  stopFlag.store(false, std::memory_order_release);
}

void WorkerThread::start(std::function<void()> body) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopFlag.store(false, std::memory_order_release);
    pending = std::move(body);
  }
  inRun = true;
  if (worker.joinable()) {
    wake.notify_all();
  } else {
    worker = std::thread([this] { loop(); });
  }
}

void WorkerThread::stop() {
  std::unique_lock<std::mutex> lock(mutex);
  stopFlag.store(true, std::memory_order_release);
  wake.notify_all();
  // A body not yet taken still runs, sees the flag and returns at once.
  idle.wait(lock, [this] { return !busy && !pending; });
  inRun = false;
}

void WorkerThread::waitForStop() {
  std::unique_lock<std::mutex> lock(mutex);
  wake.wait(lock, [this] { return stopFlag.load(std::memory_order_acquire); });
}

void WorkerThread::loop() {
  pthread_setname_np(pthread_self(), name);
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return exiting || pending; });
    // With no body the wait ends only through exiting, so a body still pending is run before the
    // thread ends.
    if (!pending) return;
    std::function<void()> body = std::move(pending);
    pending = nullptr;
    busy = true;
    // Unlocked while the body runs, since stop and waitForStop both take this mutex.
    lock.unlock();
    body();
    // The body's captures go before the host learns that the run is over.
    body = nullptr;
    lock.lock();
    busy = false;
    idle.notify_all();
  }
}

}  // namespace zedx::av
