#include "mpeg_program_stream.h"

#include <algorithm>
#include <cstddef>

#include "mpeg_start_codes.h"

namespace zedx::av {
namespace {

using namespace mpeg;

struct PesHeader {
  enum class Status { Read, Invalid, Truncated };
  Status status = Status::Read;
  // Read: bytes from the start code to the payload, and the payload's size.
  std::size_t headerSize = 0;
  std::int32_t payloadSize = 0;
  std::int64_t pts = AV_NOPTS_VALUE;
  // Read: a stream id extension names another stream.
  bool extendedId = false;
  // Invalid: where the search for the next start code resumes, in bytes
  // from this one.
  std::size_t resume = 4;
};

PesHeader invalid(std::size_t resume) {
  PesHeader header;
  header.status = PesHeader::Status::Invalid;
  header.resume = resume;
  return header;
}

PesHeader truncated() {
  PesHeader header;
  header.status = PesHeader::Status::Truncated;
  return header;
}

// A 33-bit time stamp whose first byte is first (marker bits unchecked).
std::int64_t timeStamp(int first, const std::uint8_t* rest) {
  return (static_cast<std::int64_t>((first >> 1) & 7) << 30) |
         (static_cast<std::int64_t>((rest[0] << 8 | rest[1]) >> 1) << 15) |
         ((rest[2] << 8 | rest[3]) >> 1);
}

// The header of the PES packet at p (avail bytes of it present), read as
// FFmpeg's demuxer reads it, with the same verdicts: where FFmpeg gives up on
// the header and looks for the next start code, so do we, and from the same
// place.
PesHeader readPesHeader(const std::uint8_t* p, std::size_t avail) {
  PesHeader header;
  int len = p[4] << 8 | p[5];
  std::size_t at = 6;
  const auto present = [&](std::size_t count) { return at + count <= avail; };
  int c = 0;
  for (;;) {
    if (len < 1) return invalid(4);
    if (!present(1)) return truncated();
    c = p[at++];
    --len;
    if (c != 0xFF) break;
  }
  if ((c & 0xC0) == 0x40) {  // MPEG-1: STD buffer scale and size
    if (!present(2)) return truncated();
    c = p[at + 1];
    at += 2;
    len -= 2;
  }
  if ((c & 0xE0) == 0x20) {  // MPEG-1: PTS, or PTS and DTS
    if (!present(4)) return truncated();
    header.pts = timeStamp(c, p + at);
    at += 4;
    len -= 4;
    if (c & 0x10) {
      at += 5;
      len -= 5;
    }
  } else if ((c & 0xC0) == 0x80) {  // MPEG-2
    if (!present(2)) return truncated();
    int flags = p[at];
    int headerLen = p[at + 1];
    at += 2;
    len -= 2;
    if (headerLen > len) return invalid(4);
    len -= headerLen;
    if (flags & 0x80) {
      if (headerLen < 5) return invalid(4);
      if (!present(5)) return truncated();
      header.pts = timeStamp(p[at], p + at + 1);
      at += 5;
      headerLen -= 5;
      if (flags & 0x40) {
        at += 5;
        headerLen -= 5;
      }
    }
    if ((flags & 0x3F) && headerLen == 0) flags &= 0xC0;
    if ((flags & 0x01) && headerLen > 0) {  // PES extension
      if (!present(1)) return truncated();
      int extension = p[at++];
      --headerLen;
      int skip = (extension >> 4) & 0xB;
      skip += skip & 0x9;
      if ((extension & 0x40) || skip > headerLen) extension = skip = 0;
      at += static_cast<std::size_t>(skip);
      headerLen -= skip;
      if (extension & 0x01) {  // PES extension 2
        if (!present(1)) return truncated();
        const int length = p[at++];
        --headerLen;
        if ((length & 0x7F) > 0) {
          if (!present(1)) return truncated();
          header.extendedId = (p[at++] & 0x80) == 0;
          --headerLen;
        }
      }
    }
    if (headerLen < 0) return invalid(4);
    at += static_cast<std::size_t>(headerLen);
  } else if (c != 0x0F) {
    return invalid(at);
  }
  // Private stream 1 also holds its substream's number.
  if (len < (p[3] == kPrivateStream1 ? 1 : 0)) return invalid(4);
  if (at > avail) return truncated();
  header.headerSize = at;
  header.payloadSize = len;
  return header;
}

// Packets FFmpeg's demuxer reads the PES header of.
bool carriesPesHeader(std::uint8_t code) {
  return (code >= 0xC0 && code <= 0xEF) || code == kPrivateStream1 ||
         code == kExtendedStream;
}

// Packets stepped over by their length without a look inside.
bool skippedByLength(std::uint8_t code) {
  return code == kStreamMapCode || code == kPaddingStream ||
         code == kPrivateStream2;
}

}  // namespace

ProgramStreamWalker::ProgramStreamWalker(FileWindow& window,
                                         std::uint8_t videoId)
    : window(window), videoId(videoId) {}

ProgramStreamStep ProgramStreamWalker::endOfFile(bool cut) {
  here = std::max(here, window.end());
  ProgramStreamStep step;
  step.kind = ProgramStreamStep::Kind::End;
  step.truncated = cut;
  return step;
}

ProgramStreamStep ProgramStreamWalker::next() {
  ProgramStreamStep step;
  std::int64_t have = window.load(here, 4);
  if (have < 0) {
    step.kind = ProgramStreamStep::Kind::Failed;
    return step;
  }
  if (have < 4) return endOfFile(false);
  const std::uint8_t* p = window.at(here);
  if (!(p[0] == 0 && p[1] == 0 && p[2] == 1)) {
    const std::uint8_t* end = p + have;
    const std::uint8_t* found = findPrefix(p, end);
    if (end - found < 4) {
      // Nothing whole here: search on from the last three bytes, which may
      // begin a start code.
      if (window.atFileEnd()) return endOfFile(false);
      here = window.end() - 3;
      return step;
    }
    here += found - p;
    p = found;
  }
  const std::uint8_t code = p[3];
  if (!carriesPesHeader(code) && !skippedByLength(code)) {
    here += 4;
    return step;
  }
  have = window.load(here, 6);
  if (have < 0) {
    step.kind = ProgramStreamStep::Kind::Failed;
    return step;
  }
  if (have < 6) return endOfFile(true);
  p = window.at(here);
  const std::size_t total = 6 + static_cast<std::size_t>(p[4] << 8 | p[5]);
  have = window.load(here, total);
  if (have < 0) {
    step.kind = ProgramStreamStep::Kind::Failed;
    return step;
  }
  p = window.at(here);
  const bool cut = static_cast<std::size_t>(have) < total;
  if (skippedByLength(code)) {
    if (cut) return endOfFile(true);
    here += static_cast<std::int64_t>(total);
    return step;
  }
  const PesHeader header =
      readPesHeader(p, std::min(static_cast<std::size_t>(have), total));
  if (header.status == PesHeader::Status::Truncated) return endOfFile(true);
  if (header.status == PesHeader::Status::Invalid) {
    here += static_cast<std::int64_t>(header.resume);
    return step;
  }
  if (code != videoId || header.extendedId) {
    if (cut) return endOfFile(true);
    here += static_cast<std::int64_t>(total);
    return step;
  }
  step.kind = ProgramStreamStep::Kind::Video;
  step.packet = here;
  step.payload = here + static_cast<std::int64_t>(header.headerSize);
  step.payloadSize = static_cast<std::int32_t>(
      std::min(static_cast<std::int64_t>(header.payloadSize),
               have - static_cast<std::int64_t>(header.headerSize)));
  step.pts = header.pts;
  step.truncated = cut;
  here = cut ? window.end() : here + static_cast<std::int64_t>(total);
  return step;
}

}  // namespace zedx::av
