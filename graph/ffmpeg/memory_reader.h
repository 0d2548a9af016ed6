// A packet reader that keeps every video packet of a demuxer in memory,
// read once in order: exact by construction, for tests of the index and the
// frame source, and the graph's reader until each container has its own.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "demuxer.h"
#include "packet_reader.h"

namespace zedx::av {

class MemoryReader final : public PacketReader {
 public:
  // demuxer: open, nothing read yet; stream: its video stream's index.
  MemoryReader(std::unique_ptr<Demuxer> demuxer, int stream,
               std::optional<AVRational> rate);

  AVRational timeBase() const override;
  std::optional<AVRational> frameRate() const override { return rate; }
  Step scan(std::size_t limit, std::size_t headBytes,
            const Found& found) override;
  Step read(const std::vector<CodedPicture>& pictures, std::int64_t number,
            bool fresh, AVPacket* packet) override;

 private:
  std::unique_ptr<Demuxer> demuxer;
  const int stream;
  const std::optional<AVRational> rate;
  std::vector<PacketPtr> packets;
  bool ended = false;
};

}  // namespace zedx::av
