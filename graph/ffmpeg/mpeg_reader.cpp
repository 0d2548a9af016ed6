/*
 * Lists the coded pictures of an MPEG-1/2 video file and later reads each one back as a packet. A
 * scan feeds the file's video bytes to a splitter, directly or payload by payload from a program
 * stream; the splitter calls back into the reader, which queues finished units until scan hands
 * them out. Reading goes by the listed position, size and check value, and can put the headers in
 * force before the unit. Scanning and reading have windows and walkers of their own and so keep
 * separate places in the file, but reads depend on the header table that the scan fills.
 */
#include "mpeg_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "mpeg_start_codes.h"

namespace zedx::av {
namespace {

using namespace mpeg;

// The scan reads in large blocks; reads, which take a unit at a time, read
// less at once (and afresh for each unit: what a read returns is the file's
// bytes now). Both windows hold a largest PES packet.
constexpr std::size_t kScanWindow = 1 << 20;
constexpr std::size_t kReadWindow = 256 << 10;
constexpr std::size_t kReadFill = 64 << 10;
// A walk loads a packet whole before its payload is used: 6 + 65535 = 65541 bytes at most, against
// 262144 here.
static_assert(kReadWindow >= ProgramStreamWalker::kLargestPacket,
              "a window holds any packet");
// How far into the file the frame rate is looked for before any scan.
constexpr std::int64_t kProbeBytes = 4 << 20;

// The unit holds a sequence header before its (first) picture.
bool beginsWithSequence(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  // Four bytes must remain for p[3] to be read, so a prefix cut short by the end is ignored. The
  // search resumes just past the prefix already seen.
  for (const std::uint8_t* p = findPrefix(data, end); end - p >= 4;
       p = findPrefix(p + 3, end)) {
    if (p[3] == kSequenceHeaderCode) return true;
    if (p[3] == kPictureCode) return false;
  }
  return false;
}

}  // namespace

// Reads at most the first 64 bytes, so data may hold less than size as long as it holds that many;
// unitEnds passes only the unit's head this way. Scan and read must both pass the full unit size,
// or their values differ.
std::uint64_t mpegUnitCheck(const std::uint8_t* data, std::size_t size) {
  // FNV-1a over the size and the first bytes.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  const auto mix = [&hash](std::uint8_t byte) {
    hash ^= byte;
    hash *= 0x100000001B3ull;
  };
  // Eight size bytes, lowest first, whatever the machine's byte order or the width of size_t.
  for (int shift = 0; shift < 64; shift += 8) {
    mix(static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> shift));
  }
  const std::size_t count =
      std::min(size, AccessUnitSplitter::kFingerprintBytes);
  for (std::size_t i = 0; i < count; ++i) mix(data[i]);
  // Zero means "no check" to read(), so a hash that comes out as zero becomes 1.
  return hash == 0 ? 1 : hash;
}

// A video payload the scan fed: the units and pictures beginning in it map
// back to its packet.
struct MpegReader::Segment {
  std::int64_t packet = 0;
  // Counted in the video stream as the splitter sees it, payloads joined without packet headers,
  // whereas packet is a file offset.
  std::int64_t esStart = 0;
  std::int64_t size = 0;
  std::int64_t pts = AV_NOPTS_VALUE;
  // A picture has begun in it: its time stamp belongs to that one.
  bool ptsTaken = false;
};

// A finished unit waiting in ready, with the first bytes that scan passes to its callback.
struct MpegReader::Listed {
  CodedPicture picture;
  std::vector<std::uint8_t> data;
};

// Where the last read of a program stream stopped: inside the payload of a
// video packet, or at its end.
struct MpegReader::ReadCursor {
  std::int64_t next = -1;  // the picture a read that goes on would be
  std::int64_t packet = 0;
  std::int64_t payload = 0;
  std::int64_t payloadSize = 0;
  // Payload bytes already handed out; the next one lies at payload + used in the file.
  std::int64_t used = 0;
};

// The splitter keeps a reference to this object as its listener and the walkers keep references to
// the windows, so the reader must stay at one address.
MpegReader::MpegReader(std::shared_ptr<RegularFile> openFile, Layout layout,
                       int streamId, const std::atomic<bool>* stop)
    : file(std::move(openFile)),
      layout(layout),
      videoId(static_cast<std::uint8_t>(streamId & 0xFF)),
      stop(stop),
      scanWindow(*file, kScanWindow),
      scanWalk(scanWindow, videoId),
      splitter(*this),
      readWindow(*file, kReadWindow, kReadFill),
      readWalk(readWindow, videoId) {
  probeFrameRate();
}

// Defined here, where the nested types declared in the header are complete and their owners can
// destroy them.
MpegReader::~MpegReader() = default;

std::unique_ptr<MpegReader> MpegReader::forStream(
    std::shared_ptr<RegularFile> file, const AVFormatContext& format,
    const AVStream& stream, const std::atomic<bool>* stop) {
  const AVCodecParameters* codec = stream.codecpar;
  if (codec == nullptr || format.iformat == nullptr ||
      (codec->codec_id != AV_CODEC_ID_MPEG1VIDEO &&
       codec->codec_id != AV_CODEC_ID_MPEG2VIDEO)) {
    return nullptr;
  }
  const std::string demuxer = format.iformat->name;
  if (demuxer == "mpegvideo") {
    return std::make_unique<MpegReader>(std::move(file),
                                        Layout::ElementaryStream, 0, stop);
  }
  // Accepts 0xE0 to 0xEF, alone or with 0x100 added: 0x1E0 passes and the constructor keeps its
  // low byte 0xE0, while 0x1C0 is refused.
  const bool videoStreamId =
      (stream.id & ~0x1FF) == 0 && (stream.id & 0xF0) == 0xE0;
  if (demuxer == "mpeg" && videoStreamId) {
    return std::make_unique<MpegReader>(std::move(file), Layout::ProgramStream,
                                        stream.id, stop);
  }
  return nullptr;
}

// Runs a throwaway splitter from the start of the file until it has a sequence header, so that
// frameRate() can answer before any scan. The limit is tested between steps, so the last one may
// reach past it. A read failure just leaves the rate unset.
void MpegReader::probeFrameRate() {
  struct Quiet final : AccessUnitSplitter::Listener {
    void pictureStarts(std::int64_t) override {}
    void unitEnds(const AccessUnitSplitter::Unit&,
                  std::vector<std::uint8_t>&) override {}
    void headersChange(const std::vector<std::uint8_t>&) override {}
  };
  Quiet quiet;
  AccessUnitSplitter probe(quiet);
  if (layout == Layout::ElementaryStream) {
    for (std::int64_t pos = 0; pos < kProbeBytes && !probe.firstSequence();) {
      const std::int64_t count = scanWindow.load(pos, kScanWindow);
      if (count <= 0) break;
      probe.feed(scanWindow.at(pos), static_cast<std::size_t>(count));
      pos += count;
    }
  } else {
    // A walker of its own, so that scanWalk still begins at the start of the file.
    ProgramStreamWalker walk(scanWindow, videoId);
    while (walk.position() < kProbeBytes && !probe.firstSequence()) {
      const ProgramStreamStep step = walk.next();
      // Neither step is sure to move the walker up to the limit, so the loop would not end without
      // this.
      if (step.kind == ProgramStreamStep::Kind::End ||
          step.kind == ProgramStreamStep::Kind::Failed) {
        break;
      }
      if (step.kind == ProgramStreamStep::Kind::Video) {
        probe.feed(scanWindow.at(step.payload),
                   static_cast<std::size_t>(step.payloadSize));
      }
    }
  }
  if (probe.firstSequence()) rate = probe.firstSequence()->frameRate();
}

// Falls back on the scan's first sequence header when the probe found no usable rate, for instance
// because the header lies beyond the probed range.
std::optional<AVRational> MpegReader::frameRate() const {
  if (rate) return rate;
  if (splitter.firstSequence()) return splitter.firstSequence()->frameRate();
  return std::nullopt;
}

bool MpegReader::stopRequested() const {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Queued units go out before the end and failure flags are looked at, so units listed before
// either still reach the caller. Failed or Interrupted can therefore follow deliveries made in the
// same call. An interrupted scan keeps its state and the next call goes on from there; a failed
// one stays failed once the queue is empty.
PacketReader::Step MpegReader::scan(std::size_t limit, std::size_t headBytes,
                                    const Found& found) {
  splitter.setHeadBytes(headBytes);
  std::size_t delivered = 0;
  while (delivered < limit) {
    if (!ready.empty()) {
      Listed& unit = ready.front();
      found(unit.picture, unit.data.data(), unit.data.size());
      // Clearing keeps the allocation, which unitEnds reuses for a later unit. The callback's
      // pointer must not be kept after it returns.
      unit.data.clear();
      spareBuffers.push_back(std::move(unit.data));
      ready.pop_front();
      ++delivered;
      continue;
    }
    if (scanFailed) return Step::Failed;
    // The last units are reported as Ready; End comes from the next call, which delivers nothing.
    if (scanEnded) return delivered > 0 ? Step::Ready : Step::End;
    if (stopRequested()) return Step::Interrupted;
    if (advance() == Step::Failed) {
      scanFailed = true;
      return Step::Failed;
    }
  }
  return Step::Ready;
}

// One step of the scan: a window of an elementary stream, or one packet of
// a program stream.
PacketReader::Step MpegReader::advance() {
  if (layout == Layout::ElementaryStream) {
    const std::int64_t count = scanWindow.load(esPosition, kScanWindow);
    if (count < 0) return Step::Failed;
    if (count == 0) {
      // May list the last unit through unitEnds, so scan looks at the queue again before it
      // reports the end.
      splitter.finish(false);
      scanEnded = true;
      return Step::Ready;
    }
    splitter.feed(scanWindow.at(esPosition), static_cast<std::size_t>(count));
    esPosition += count;
    return Step::Ready;
  }
  const ProgramStreamStep step = scanWalk.next();
  switch (step.kind) {
    case ProgramStreamStep::Kind::Failed:
      return Step::Failed;
    case ProgramStreamStep::Kind::End:
      // The flag has to persist: a cut video packet sets it, and the End step that follows starts
      // at the window's end and no longer says so.
      truncated = truncated || step.truncated;
      splitter.finish(truncated);
      scanEnded = true;
      break;
    case ProgramStreamStep::Kind::Other:
      break;
    case ProgramStreamStep::Kind::Video:
      truncated = truncated || step.truncated;
      if (step.payloadSize > 0) {
        Segment segment;
        segment.packet = step.packet;
        segment.esStart = splitter.position();
        segment.size = step.payloadSize;
        segment.pts = step.pts;
        // Must come before feed(), whose callbacks look up offsets in this payload through
        // segmentAt.
        segments.push_back(segment);
        // The previous unit ended exactly where the earlier payloads did, so the new one begins at
        // this packet's first payload byte.
        if (unitAtNextPayload) {
          unitAtNextPayload = false;
          unitPacket = step.packet;
          unitOffset = 0;
        }
        splitter.feed(scanWindow.at(step.payload),
                      static_cast<std::size_t>(step.payloadSize));
        // Later events name no byte more than 3 before the next payload.
        const std::int64_t keep = splitter.position() - 3;
        // With 2000 bytes fed, keep is 1997: a segment ending at 1997 goes, one ending at 1998
        // stays. Several tiny payloads may stay at once.
        while (!segments.empty() &&
               segments.front().esStart + segments.front().size <= keep) {
          segments.pop_front();
        }
      }
      break;
  }
  return Step::Ready;
}

// Searches from the newest segment back. Null means that no kept payload holds the offset, as when
// a unit ends at the last byte fed.
MpegReader::Segment* MpegReader::segmentAt(std::int64_t at) {
  for (auto segment = segments.rbegin(); segment != segments.rend();
       ++segment) {
    if (at >= segment->esStart && at < segment->esStart + segment->size) {
      return &*segment;
    }
  }
  return nullptr;
}

// A packet's time stamp goes to the first picture that begins in it. If two units' pictures begin
// in a payload stamped 9000, the first gets 9000 and the second AV_NOPTS_VALUE. A unit's first
// picture decides for the whole unit.
void MpegReader::pictureStarts(std::int64_t at) {
  if (layout == Layout::ElementaryStream) return;
  Segment* segment = segmentAt(at);
  if (segment == nullptr) return;
  if (!unitPtsDecided) {
    unitPtsDecided = true;
    unitPts = segment->ptsTaken ? AV_NOPTS_VALUE : segment->pts;
  }
  // Set for a second field too, so that its packet's stamp does not pass to the next unit.
  segment->ptsTaken = true;
}

void MpegReader::unitEnds(const AccessUnitSplitter::Unit& unit,
                          std::vector<std::uint8_t>& head) {
  // Taken before the fields are set up for the next unit. That happens for unlisted units as well,
  // or the following unit would get a wrong start or stamp.
  const std::int64_t pts = unitPts;
  unitPtsDecided = false;
  unitPts = AV_NOPTS_VALUE;
  const std::int64_t packet = unitPacket;
  const std::int64_t offset = unitOffset;
  // Where the next unit begins: in a payload fed, or the next one.
  const std::int64_t next = unit.start + unit.size;
  // With a payload at stream offsets 1000 to 1499, a unit ending at 1200 puts the next at offset
  // 200 in that packet; one ending at 1500 leaves it to the next payload.
  if (const Segment* segment = segmentAt(next)) {
    unitPacket = segment->packet;
    unitOffset = next - segment->esStart;
  } else {
    unitAtNextPayload = true;
  }
  if (!unit.listed) return;
  Listed entry;
  CodedPicture& picture = entry.picture;
  if (layout == Layout::ElementaryStream) {
    picture.pos = unit.start;
  } else {
    picture.pos = packet;
    picture.offset = static_cast<std::int32_t>(offset);
  }
  picture.size = static_cast<std::int32_t>(unit.size);
  picture.pts = pts;
  // Must precede the swap below, which takes the bytes out of head.
  picture.check =
      mpegUnitCheck(head.data(), static_cast<std::size_t>(unit.size));
  if (!spareBuffers.empty()) {
    entry.data = std::move(spareBuffers.back());
    spareBuffers.pop_back();
  }
  entry.data.swap(head);
  ready.push_back(std::move(entry));
  ++listedCount;
}

// Stored under the number the next listed unit will get. The count only grows, so the table stays
// sorted for the binary searches below.
void MpegReader::headersChange(const std::vector<std::uint8_t>& bytes) {
  headers.push_back(Headers{listedCount, bytes});
}

// The table's first entry is where headers begin, not a change. With entries at 0 and 120, only
// 120 gives true.
bool MpegReader::headersChangeAt(std::int64_t number) const {
  if (number <= 0) return false;
  auto at = std::lower_bound(
      headers.begin(), headers.end(), number,
      [](const Headers& entry, std::int64_t n) { return entry.first < n; });
  return at != headers.end() && at->first == number && at != headers.begin();
}

// The last entry at or before number wins: with entries at 0 and 120, picture 119 gets the first
// and 120 the second. Of several entries with one number, the latest counts.
const std::vector<std::uint8_t>& MpegReader::headersFor(
    std::int64_t number) const {
  static const std::vector<std::uint8_t> none;
  auto after = std::upper_bound(
      headers.begin(), headers.end(), number,
      [](std::int64_t n, const Headers& entry) { return n < entry.first; });
  if (after == headers.begin()) return none;
  return std::prev(after)->bytes;
}

PacketReader::Step MpegReader::read(const std::vector<CodedPicture>& pictures,
                                    std::int64_t number, bool fresh,
                                    AVPacket* packet) {
  av_packet_unref(packet);
  if (number < 0 || number >= static_cast<std::int64_t>(pictures.size())) {
    return Step::End;
  }
  const CodedPicture& picture = pictures[static_cast<std::size_t>(number)];
  if (picture.size <= 0 || picture.pos < 0 || picture.offset < 0) {
    return Step::Failed;
  }
  const auto size = static_cast<std::size_t>(picture.size);
  const std::vector<std::uint8_t>& prefix = headersFor(number);
  const std::size_t extra = fresh ? prefix.size() : 0;
  if (av_new_packet(packet, static_cast<int>(extra + size)) < 0) {
    return Step::Failed;
  }
  // The unit is read in behind room for the headers, because only its own bytes tell whether they
  // are needed.
  std::uint8_t* data = packet->data + extra;
  const Step step = readUnit(picture, number, data);
  if (step != Step::Ready) {
    av_packet_unref(packet);
    return step;
  }
  // The bytes are not those that were listed, for instance because the file has changed since.
  if (picture.check != 0 && mpegUnitCheck(data, size) != picture.check) {
    cursor.reset();
    av_packet_unref(packet);
    return Step::Failed;
  }
  if (extra > 0 && !beginsWithSequence(data, size)) {
    std::memcpy(packet->data, prefix.data(), extra);
  } else {
    // Moves the start past the unused room. The packet's buffer reference still owns the whole
    // allocation, and the padding after the unit stays in place.
    packet->data = data;
    packet->size = static_cast<int>(size);
  }
  packet->pts = picture.pts;
  packet->dts = AV_NOPTS_VALUE;
  packet->pos = picture.pos;
  if (picture.key) packet->flags |= AV_PKT_FLAG_KEY;
  return Step::Ready;
}

PacketReader::Step MpegReader::readUnit(const CodedPicture& picture,
                                        std::int64_t number,
                                        std::uint8_t* out) {
  const auto size = static_cast<std::size_t>(picture.size);
  readWindow.forget();
  if (layout == Layout::ElementaryStream) {
    const std::int64_t count = file->readAt(picture.pos, out, size);
    if (count < 0) return Step::Failed;
    return static_cast<std::size_t>(count) < size ? Step::End : Step::Ready;
  }
  // Go on from the last read where it stopped just before this unit;
  // anywhere else, start at the unit's own packet.
  const bool goesOn =
      cursor && cursor->next == number && cursor->packet == picture.pos &&
      cursor->used == picture.offset && cursor->used < cursor->payloadSize;
  // When going on, readWalk already stands after the cursor's packet, so collect can walk on from
  // it. For example, a read that stopped at byte 700 of a payload serves the next picture if that
  // one is listed at the same packet with offset 700.
  if (!goesOn) {
    cursor.reset();
    readWalk.moveTo(picture.pos);
    const ProgramStreamStep step = readWalk.next();
    if (step.kind == ProgramStreamStep::Kind::Failed) return Step::Failed;
    // The walker searches ahead when no packet starts at the position, so the packet it finds must
    // be compared with the listed one.
    if (step.kind != ProgramStreamStep::Kind::Video ||
        step.packet != picture.pos || picture.offset >= step.payloadSize) {
      return step.kind == ProgramStreamStep::Kind::End ? Step::End
                                                       : Step::Failed;
    }
    auto start = std::make_unique<ReadCursor>();
    start->packet = step.packet;
    start->payload = step.payload;
    start->payloadSize = step.payloadSize;
    start->used = picture.offset;
    cursor = std::move(start);
  }
  const Step step = collect(out, size);
  if (step != Step::Ready) {
    // A read that stopped midway leaves the cursor inside a unit, where no later read may go on.
    cursor.reset();
    return step;
  }
  cursor->next = number + 1;
  return Step::Ready;
}

// The next size bytes of the video stream from the cursor on, walking on to
// the following video packets as needed.
PacketReader::Step MpegReader::collect(std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  for (;;) {
    // The rest of the unit or of the payload, whichever is less: for 3000 bytes with 700 of 2000
    // used, 1300 come from here and 1700 from later payloads.
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size - got),
                               cursor->payloadSize - cursor->used));
    const std::int64_t from = cursor->payload + cursor->used;
    // Loaded again even for a known payload, since readUnit has made the window forget its
    // contents.
    const std::int64_t have = readWindow.load(from, wanted);
    if (have < 0) return Step::Failed;
    if (static_cast<std::size_t>(have) < wanted) return Step::End;
    std::memcpy(out + got, readWindow.at(from), wanted);
    got += wanted;
    cursor->used += static_cast<std::int64_t>(wanted);
    // Tested before walking on, so the cursor stays in the packet where the unit ended and the
    // next may begin.
    if (got == size) return Step::Ready;
    for (;;) {
      if (stopRequested()) return Step::Interrupted;
      const ProgramStreamStep step = readWalk.next();
      if (step.kind == ProgramStreamStep::Kind::Failed) return Step::Failed;
      if (step.kind == ProgramStreamStep::Kind::End) return Step::End;
      // Empty video payloads are passed over as in the scan, so both join the same bytes in the
      // same order.
      if (step.kind == ProgramStreamStep::Kind::Video && step.payloadSize > 0) {
        cursor->packet = step.packet;
        cursor->payload = step.payload;
        cursor->payloadSize = step.payloadSize;
        cursor->used = 0;
        break;
      }
    }
  }
}

}  // namespace zedx::av
