#include "streaming_thread.h"

#include <pthread.h>

#include <utility>

namespace zedx::av {

StreamingThread::~StreamingThread() { stop(); }

void StreamingThread::rearm() {
  std::lock_guard<std::mutex> lock(mutex);
  stopFlag.store(false, std::memory_order_release);
}

void StreamingThread::start(std::function<void()> body) {
  rearm();
  worker = std::thread([this, body = std::move(body)] {
    pthread_setname_np(pthread_self(), name);
    body();
  });
}

void StreamingThread::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopFlag.store(true, std::memory_order_release);
  }
  wake.notify_all();
  if (worker.joinable()) worker.join();
}

void StreamingThread::waitForStop() {
  std::unique_lock<std::mutex> lock(mutex);
  wake.wait(lock, [this] { return stopFlag.load(std::memory_order_acquire); });
}

}  // namespace zedx::av
