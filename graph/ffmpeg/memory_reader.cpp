/*
 * Keeps the chosen stream's packets in memory as scan meets them, so that read can hand out any of
 * them by number without going back to the file. A packet's number is its place in the order scan
 * reported it, so only packets already scanned can be read.
 */
#include "memory_reader.h"

namespace zedx::av {

MemoryReader::MemoryReader(std::unique_ptr<Demuxer> demuxer, int stream,
                           std::optional<AVRational> rate)
    : demuxer(std::move(demuxer)), stream(stream), rate(rate) {}

AVRational MemoryReader::timeBase() const {
  return demuxer->stream(stream)->time_base;
}

PacketReader::Step MemoryReader::scan(std::size_t limit,
                                      std::size_t /*headBytes*/,
                                      const Found& found) {
  std::size_t listed = 0;
  while (listed < limit && !ended) {
    PacketPtr packet = makePacket();
    const Demuxer::Read read = demuxer->read(packet.get());
    if (read == Demuxer::Read::Interrupted) return Step::Interrupted;
    if (read == Demuxer::Read::EndOfFile) {
      ended = true;
      break;
    }
    if (packet->stream_index != stream) continue;
    CodedPicture picture;
    picture.pos = packet->pos;
    picture.size = packet->size;
    picture.pts = packet->pts;
    picture.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    // Called while this function still owns the packet, before it is moved into the list.
    found(picture, packet->data, static_cast<std::size_t>(packet->size));
    packets.push_back(std::move(packet));
    ++listed;
  }
  // A last, short batch still returns Ready; the call after it lists nothing and returns End.
  return listed > 0 || !ended ? Step::Ready : Step::End;
}

PacketReader::Step MemoryReader::read(
    const std::vector<CodedPicture>& /*pictures*/, std::int64_t number,
    bool /*fresh*/, AVPacket* packet) {
  if (number < 0 || number >= static_cast<std::int64_t>(packets.size())) {
    return Step::End;
  }
  // av_packet_ref overwrites its target without releasing it, so the old contents must go first.
  av_packet_unref(packet);
  return av_packet_ref(packet,
                       packets[static_cast<std::size_t>(number)].get()) < 0
             ? Step::Failed
             : Step::Ready;
}

}  // namespace zedx::av
