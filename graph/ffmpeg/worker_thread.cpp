#include "worker_thread.h"

#include <pthread.h>

#include <utility>

namespace zedx::av {

WorkerThread::~WorkerThread() { stop(); }

void WorkerThread::rearm() {
  std::lock_guard<std::mutex> lock(mutex);
  stopFlag.store(false, std::memory_order_release);
}

void WorkerThread::start(std::function<void()> body) {
  rearm();
  worker = std::thread([this, body = std::move(body)] {
    pthread_setname_np(pthread_self(), name);
    body();
  });
}

void WorkerThread::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopFlag.store(true, std::memory_order_release);
  }
  wake.notify_all();
  if (worker.joinable()) worker.join();
}

void WorkerThread::waitForStop() {
  std::unique_lock<std::mutex> lock(mutex);
  wake.wait(lock, [this] { return stopFlag.load(std::memory_order_acquire); });
}

}  // namespace zedx::av
