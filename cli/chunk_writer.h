// Writes the frames of one chunk to the sinks on a thread of its own, so
// that the plug-in reads the next chunk meanwhile: reading and writing
// overlap instead of taking turns.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/frame_sink.h"

namespace qfcli {

class ChunkWriter {
 public:
  // sinks are not owned and must outlive the writer; each sink is called
  // from one thread at a time.
  ChunkWriter(std::vector<std::unique_ptr<FrameSink>>& sinks,
              std::size_t frameBytes);
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;
  // Waits for the chunk being written; its error, if any, is dropped.
  ~ChunkWriter();

  // Waits for the chunk before, rethrowing what its sinks threw, then hands
  // the `count` frames at frames (numbered from first) to the writer;
  // frames stays untouched until the next submit or wait returns.
  void submit(const std::uint8_t* frames, std::int64_t first,
              std::int64_t count);
  // Waits until the last chunk is written; rethrows what its sinks threw.
  void wait();

 private:
  void loop();

  std::vector<std::unique_ptr<FrameSink>>& sinks;
  const std::size_t frameBytes;
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex:
  const std::uint8_t* frames = nullptr;
  std::int64_t first = 0;
  std::int64_t count = 0;
  bool busy = false;
  bool ending = false;
  std::exception_ptr failure;
  std::thread thread;  // last: started once the rest is in place
};

}  // namespace qfcli
