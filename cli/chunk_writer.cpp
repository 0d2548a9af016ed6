/*
 * Passes one chunk at a time from the submitting thread to the writer thread, with busy marking
 * who may go on. submit sets it, and loop clears it once the sinks are done. An exception from a
 * sink is stored by loop and rethrown by the next submit or wait.
 */
#include "cli/chunk_writer.h"

#include "cli/interrupt.h"

namespace qfcli {

ChunkWriter::ChunkWriter(std::vector<std::unique_ptr<FrameSink>>& sinks,
                         std::size_t frameBytes)
    : sinks(sinks), frameBytes(frameBytes), thread([this] { loop(); }) {}

ChunkWriter::~ChunkWriter() {
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return !busy; });
    ending = true;
  }
  changed.notify_all();
  thread.join();
}

void ChunkWriter::submit(const std::uint8_t* chunk, std::int64_t chunkFirst,
                         std::int64_t chunkCount) {
  wait();
  {
    std::lock_guard<std::mutex> lock(mutex);
    frames = chunk;
    first = chunkFirst;
    count = chunkCount;
    busy = true;
  }
  changed.notify_all();
}

void ChunkWriter::wait() {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [this] { return !busy; });
  if (failure) {
    std::exception_ptr thrown = failure;
    // Cleared first, so that one failure is thrown only once.
    failure = nullptr;
    std::rethrow_exception(thrown);
  }
}

void ChunkWriter::loop() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return busy || ending; });
    // A chunk still pending is written before ending takes effect.
    if (!busy) return;
    const std::uint8_t* chunk = frames;
    const std::int64_t chunkFirst = first;
    const std::int64_t chunkCount = count;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      // An interrupt drops the remaining frames without an error; wait then returns normally.
      for (std::int64_t i = 0; i < chunkCount && !interruptRequested(); ++i) {
        for (auto& sink : sinks) {
          sink->consume(chunkFirst + i,
                        chunk + static_cast<std::size_t>(i) * frameBytes);
        }
      }
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    failure = thrown;
    busy = false;
    changed.notify_all();
  }
}

}  // namespace qfcli
