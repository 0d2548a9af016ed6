#include "demuxer_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "zedx/status.h"

namespace zedx::av {
namespace {

// A packet is known by its own record and those of the packets before it.
constexpr std::int64_t kRun = 3;
// Packets after a landing that may be no packet the scan listed.
constexpr std::int64_t kStrays = 4;

CodedPicture recordOf(const AVPacket& packet) {
  CodedPicture picture;
  picture.pos = packet.pos;
  picture.size = packet.size;
  picture.check =
      packetFingerprint(packet.data, static_cast<std::size_t>(packet.size));
  picture.pts = packet.pts;
  picture.key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
  return picture;
}

bool same(const CodedPicture& picture, const AVPacket& packet) {
  return picture.size == packet.size && picture.pos == packet.pos &&
         picture.pts == packet.pts &&
         picture.check ==
             packetFingerprint(packet.data,
                               static_cast<std::size_t>(packet.size));
}

}  // namespace

std::uint64_t packetFingerprint(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = 0xCBF29CE484222325ull ^ (size * kMultiplier);
  if (data == nullptr) return hash;
  std::size_t at = 0;
  for (; size - at >= 8; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, data + at, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 32;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, data + at, size - at);
  hash = (hash ^ tail) * kMultiplier;
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ull;
  return hash ^ (hash >> 32);
}

DemuxerReader::DemuxerReader(std::shared_ptr<RegularFile> file,
                             std::string path, int stream,
                             const std::atomic<bool>* stop)
    : file(std::move(file)),
      path(std::move(path)),
      stream(stream),
      stop(stop),
      scanPacket(makePacket()) {}

DemuxerReader::~DemuxerReader() = default;

bool DemuxerReader::stopped() const {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

std::unique_ptr<Demuxer> DemuxerReader::openDemuxer() const {
  auto demuxer = std::make_unique<Demuxer>(stop, nullptr);
  if (FAILED(demuxer->open(file, path, !asf))) return nullptr;
  return demuxer;
}

HRESULT DemuxerReader::open() {
  // ASF's header describes its streams: without FFmpeg's probe, which reads
  // packets ahead, a packet's read is the one that meets the end of a cut
  // file.
  scanning = std::make_unique<Demuxer>(stop, nullptr);
  HRESULT status = scanning->open(file, path, false);
  asf = SUCCEEDED(status) &&
        std::strcmp(scanning->context()->iformat->name, "asf") == 0;
  if (SUCCEEDED(status) && !asf) {
    scanning = std::make_unique<Demuxer>(stop, nullptr);
    status = scanning->open(file, path);
  }
  if (SUCCEEDED(status) &&
      (stream < 0 ||
       static_cast<unsigned>(stream) >= scanning->context()->nb_streams ||
       scanning->stream(stream)->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)) {
    status = ZEDX_E_NO_VIDEO_STREAM;
  }
  if (SUCCEEDED(status)) {
    decoding = openDemuxer();
    if (!decoding) status = ZEDX_E_READ_FAILED;
  }
  if (FAILED(status)) {
    scanning.reset();
    decoding.reset();
    return status;
  }
  // A fresh demuxer reads from the first packet on.
  lastRead = -1;
  readPlaceKnown = true;
  return S_OK;
}

AVRational DemuxerReader::timeBase() const {
  return scanning ? scanning->stream(stream)->time_base : AVRational{1, 1};
}

std::optional<AVRational> DemuxerReader::frameRate() const {
  if (!scanning || asf) return std::nullopt;
  const AVStream& video = *scanning->stream(stream);
  if (std::strcmp(scanning->context()->iformat->name, "avi") == 0) {
    return av_inv_q(video.time_base);
  }
  if (video.avg_frame_rate.num > 0 && video.avg_frame_rate.den > 0) {
    return video.avg_frame_rate;
  }
  return std::nullopt;
}

Demuxer::Read DemuxerReader::nextVideo(Demuxer& demuxer, AVPacket* packet,
                                       bool& placeKnown) const {
  for (;;) {
    if (stopped()) {
      av_packet_unref(packet);
      return Demuxer::Read::Interrupted;
    }
    const Demuxer::Read read = demuxer.read(packet);
    if (read == Demuxer::Read::Interrupted) placeKnown = false;
    if (read != Demuxer::Read::Packet || packet->stream_index == stream) {
      return read;
    }
  }
}

PacketReader::Step DemuxerReader::scan(std::size_t limit,
                                       std::size_t /*headBytes*/,
                                       const Found& found) {
  if (!scanning) return Step::Failed;
  if (scanEnded) return Step::End;
  if (!scanPlaceKnown) {
    // Back to just after the last picture listed.
    Step step = Step::Ready;
    if (listed.empty()) {
      scanning = openDemuxer();
      if (!scanning) step = Step::Failed;
    } else {
      step =
          seekTo(scanning, listed, static_cast<std::int64_t>(listed.size()) - 1,
                 scanPacket.get());
    }
    av_packet_unref(scanPacket.get());
    if (step == Step::Interrupted) return step;
    if (step != Step::Ready) return Step::Failed;
    scanPlaceKnown = true;
  }
  for (std::size_t given = 0; given < limit; ++given) {
    const Demuxer::Read read =
        nextVideo(*scanning, scanPacket.get(), scanPlaceKnown);
    if (read == Demuxer::Read::Interrupted) return Step::Interrupted;
    // ASF's demuxer hands out what it has of a picture the end of the file
    // cut: the read of such a packet is the one that met the end.
    const bool cut = read == Demuxer::Read::Packet && asf &&
                     avio_feof(scanning->context()->pb);
    if (read == Demuxer::Read::EndOfFile || cut) {
      av_packet_unref(scanPacket.get());
      scanEnded = true;
      return given > 0 ? Step::Ready : Step::End;
    }
    listed.push_back(recordOf(*scanPacket));
    CodedPicture picture = listed.back();
    found(picture, scanPacket->data,
          static_cast<std::size_t>(scanPacket->size));
    av_packet_unref(scanPacket.get());
  }
  return Step::Ready;
}

PacketReader::Step DemuxerReader::read(
    const std::vector<CodedPicture>& pictures, std::int64_t number,
    bool /*fresh*/, AVPacket* packet) {
  av_packet_unref(packet);
  if (!decoding || number < 0 ||
      number >= static_cast<std::int64_t>(pictures.size())) {
    return Step::Failed;
  }
  if (readPlaceKnown && number == lastRead + 1) {
    const Demuxer::Read read = nextVideo(*decoding, packet, readPlaceKnown);
    if (read == Demuxer::Read::Interrupted) return Step::Interrupted;
    if (read == Demuxer::Read::EndOfFile) {
      readPlaceKnown = false;
      return Step::End;
    }
    if (!same(pictures[static_cast<std::size_t>(number)], *packet)) {
      av_packet_unref(packet);
      readPlaceKnown = false;
      return Step::Failed;
    }
    lastRead = number;
    return Step::Ready;
  }
  readPlaceKnown = false;
  const Step step = seekTo(decoding, pictures, number, packet);
  if (step != Step::Ready) {
    av_packet_unref(packet);
    return step;
  }
  lastRead = number;
  readPlaceKnown = true;
  return Step::Ready;
}

// Seeks by time to the earliest stated pts among the picture and the run
// before it, and steps twice as far back each time the demuxer lands where
// the packets do not lead to the picture; from the start at last.
PacketReader::Step DemuxerReader::seekTo(
    std::unique_ptr<Demuxer>& demuxer,
    const std::vector<CodedPicture>& pictures, std::int64_t number,
    AVPacket* packet) {
  for (std::int64_t back = kRun; number - back >= 0; back *= 2) {
    std::int64_t target = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t k = number - back; k <= number; ++k) {
      const std::int64_t pts = pictures[static_cast<std::size_t>(k)].pts;
      if (pts != AV_NOPTS_VALUE) target = std::min(target, pts);
    }
    if (target == std::numeric_limits<std::int64_t>::max() ||
        !demuxer->seek(stream, target)) {
      continue;
    }
    const Follow result = follow(*demuxer, pictures, number, packet);
    if (result == Follow::Found) return Step::Ready;
    if (result == Follow::Interrupted) return Step::Interrupted;
  }
  return readFromStart(demuxer, pictures, number, packet);
}

// Reads on from where the demuxer landed, keeping the places in pictures
// (up to number) that the packets read so far line up with; Found once
// they line up with number over the run before it.
DemuxerReader::Follow DemuxerReader::follow(
    Demuxer& demuxer, const std::vector<CodedPicture>& pictures,
    std::int64_t number, AVPacket* packet) {
  std::vector<std::int64_t> places;
  bool placeKnown = true;
  std::int64_t strays = 0;
  for (std::int64_t seen = 0;;) {
    const Demuxer::Read read = nextVideo(demuxer, packet, placeKnown);
    if (read == Demuxer::Read::Interrupted) return Follow::Interrupted;
    if (read == Demuxer::Read::EndOfFile) return Follow::Lost;
    if (seen++ == 0) {
      for (std::int64_t k = 0; k <= number; ++k) {
        if (same(pictures[static_cast<std::size_t>(k)], *packet)) {
          places.push_back(k);
        }
      }
      // A demuxer that lands inside a picture (MPEG) hands out its rest
      // first: not a packet the scan saw.
      if (places.empty() && ++strays <= kStrays) {
        seen = 0;
        continue;
      }
    } else {
      std::size_t kept = 0;
      for (const std::int64_t place : places) {
        if (place < number &&
            same(pictures[static_cast<std::size_t>(place + 1)], *packet)) {
          places[kept++] = place + 1;
        }
      }
      places.resize(kept);
    }
    // Landed past the picture, or where the scan saw other packets.
    if (places.empty()) return Follow::Lost;
    if (places.back() == number) {
      // Too close to tell a repeated run from the picture: further back.
      return seen >= std::min(kRun + 1, number + 1) ? Follow::Found
                                                    : Follow::Lost;
    }
  }
}

PacketReader::Step DemuxerReader::readFromStart(
    std::unique_ptr<Demuxer>& demuxer,
    const std::vector<CodedPicture>& pictures, std::int64_t number,
    AVPacket* packet) {
  demuxer = openDemuxer();
  if (!demuxer) return Step::Failed;
  bool placeKnown = true;
  for (std::int64_t k = 0; k <= number; ++k) {
    const Demuxer::Read read = nextVideo(*demuxer, packet, placeKnown);
    if (read == Demuxer::Read::Interrupted) return Step::Interrupted;
    if (read == Demuxer::Read::EndOfFile) return Step::End;
    if (!same(pictures[static_cast<std::size_t>(k)], *packet)) {
      return Step::Failed;
    }
  }
  return Step::Ready;
}

}  // namespace zedx::av
