/*
 * Cuts an MPEG-1/2 video byte stream, fed in chunks, into units of one frame or field pair, and
 * reads size and frame rate from sequence headers. feed looks for start codes, onStartCode moves
 * the phase and closes units, and the listener hears of picture starts, ended units and changed
 * headers along the way. Offsets count from the first byte fed. The scan state outlives a chunk,
 * so a start code may be split between calls. finish closes the last unit, after which feed does
 * nothing.
 */
#include "mpeg_access_units.h"

#include <algorithm>

#include "mpeg_start_codes.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace zedx::av {
namespace {

using namespace mpeg;

// A sequence header with its extensions, or a quantiser matrix extension,
// is far shorter; a longer run is damage and is not kept.
constexpr std::size_t kLargestHeaders = 4096;

// MPEG-1's frame_rate_code, with the codes past 8 that FFmpeg's decoder
// also reads.
constexpr AVRational kFrameRates[14] = {
    {0, 0},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
    {30, 1}, {50, 1},       {60000, 1001}, {60, 1}, {15, 1},
    {5, 1},  {10, 1},       {12, 1},       {15, 1}};

}  // namespace

// The four-bit code can exceed the table, so 0, 14 and 15 give no rate. MPEG-2 scales the table's
// rate by (n + 1) / (d + 1): code 3 with n = 1 and d = 0 is 25 * 2 / 1 = 50.
std::optional<AVRational> MpegSequence::frameRate() const {
  if (frameRateCode < 1 || frameRateCode > 13) return std::nullopt;
  AVRational rate = kFrameRates[frameRateCode];
  if (mpeg2) {
    av_reduce(&rate.num, &rate.den,
              static_cast<std::int64_t>(rate.num) * (frameRateN + 1),
              static_cast<std::int64_t>(rate.den) * (frameRateD + 1), 1 << 30);
  }
  return rate;
}

// Rounds up to whole rows: a height of 720 gives 735 / 16 = 45, but 2 * (751 / 32) = 46 in
// interlaced MPEG-2, so 23 for one field.
int MpegSequence::macroblockRows(bool fieldPicture) const {
  // An interlaced MPEG-2 sequence codes its frames in pairs of field rows.
  const int rows =
      mpeg2 && !progressive ? 2 * ((height + 31) / 32) : (height + 15) / 16;
  return fieldPicture ? rows / 2 : rows;
}

// The data must begin at the start code prefix, whose three bytes are not checked. The 12 bytes
// required are the start code and the header's fixed part.
std::optional<MpegSequence> readSequence(const std::uint8_t* data,
                                         std::size_t size) {
  if (size < 12 || data[3] != kSequenceHeaderCode) return std::nullopt;
  MpegSequence sequence;
  // The two 12-bit sizes share the middle byte: 2D 02 40 is 0x2D0 = 720 by 0x240 = 576.
  sequence.width = data[4] << 4 | data[5] >> 4;
  sequence.height = (data[5] & 0x0F) << 8 | data[6];
  sequence.frameRateCode = data[7] & 0x0F;
  const std::uint8_t* end = data + size;
  for (const std::uint8_t* p = findPrefix(data + 4, end); end - p >= 10;
       p = findPrefix(p + 3, end)) {
    if (p[3] != kExtensionCode || (p[4] >> 4) != 1) continue;
    const std::uint8_t* e = p + 4;
    sequence.mpeg2 = true;
    sequence.progressive = (e[1] >> 3) & 1;
    // The extension carries bits 12 and 13 of each size, so a height extension of 1 adds 4096.
    sequence.width |= ((e[1] & 1) << 1 | e[2] >> 7) << 12;
    sequence.height |= ((e[2] >> 5) & 3) << 12;
    sequence.frameRateN = (e[5] >> 5) & 3;
    sequence.frameRateD = e[5] & 0x1F;
    break;
  }
  return sequence;
}

AccessUnitSplitter::AccessUnitSplitter(Listener& listener)
    : listener(listener) {}

void AccessUnitSplitter::setHeadBytes(std::size_t count) {
  headWanted = count == 0 ? static_cast<std::size_t>(kLargestUnit)
                          : std::max(count, kFingerprintBytes);
}

void AccessUnitSplitter::feed(const std::uint8_t* data, std::size_t size) {
  if (finished || size == 0) return;
  chunk = data;
  chunkStart = fed;
  std::size_t i = 0;
  while (i < size) {
    if (codePending) {
      codePending = false;
      i = onStartCode(i);
      continue;
    }
    if (extensionByte >= 0) {
      onExtensionByte(data[i]);
      ++i;
      continue;
    }
    if (skipByte) {
      skipByte = false;
      ++i;
      continue;
    }
    // The index of the next code byte: first for a prefix begun by the zero
    // bytes before data[i], then for one wholly from data[i] on.
    std::size_t codeIndex = 0;
    if (zeros >= 2 && data[i] == 1) {
      codeIndex = i + 1;
    } else if (zeros >= 1 && data[i] == 0 && i + 1 < size && data[i + 1] == 1) {
      codeIndex = i + 2;
    } else {
      const std::uint8_t* found = findPrefix(data + i, data + size);
      if (found == data + size) {
        std::size_t tail = 0;
        // Two trailing zeros are enough to begin a prefix that the next chunk ends. If the rest of
        // this chunk is all zeros, earlier ones still count: one zero, then a chunk of a single
        // 00, makes 2.
        while (tail < 2 && tail < size - i && data[size - 1 - tail] == 0)
          ++tail;
        zeros = tail == size - i ? std::min(2, zeros + static_cast<int>(tail))
                                 : static_cast<int>(tail);
        break;
      }
      codeIndex = static_cast<std::size_t>(found - data) + 3;
    }
    zeros = 0;
    if (codeIndex < size) {
      i = onStartCode(codeIndex);
    } else {
      // The prefix ends with the chunk, so the next chunk's first byte is the code.
      codePending = true;
      i = size;
    }
  }
  fed = chunkStart + static_cast<std::int64_t>(size);
  // The chunk is only borrowed for this call, so what head and captured still need is copied now.
  // This also keeps copiedTo from falling behind the next chunk's start.
  copyUpTo(fed);
}

// FFmpeg's parser, ff_mpeg1_find_frame_end, step for step (its quirks
// included: the byte after a unit's first slice code, and an extension's
// bytes, are not searched for start codes), so that the units are its
// packets.
std::size_t AccessUnitSplitter::onStartCode(std::size_t codeIndex) {
  // phase is 0 before the slices, 2 once a first field's header is read, 4 when the slices that
  // complete the frame begin, and odd while an extension's first bytes are read. Slices in phase 2
  // leave it alone, so no unit ends between two fields.
  const std::uint8_t code = chunk[codeIndex];
  const std::int64_t codeAt = chunkStart + static_cast<std::int64_t>(codeIndex);
  const std::int64_t at = codeAt - 3;
  // This copies the new start code too, so endUnit and endCapture trim what lies past their end.
  copyUpTo(codeAt + 1);
  // A picture start code's last byte is zero and may begin the next prefix.
  zeros = code == kPictureCode ? 1 : 0;
  // Extensions right after a sequence header stay in its capture, as readSequence needs them
  // there.
  if (capture != Capture::None &&
      !(capture == Capture::SequenceGroup && code == kExtensionCode)) {
    endCapture(at);
  }
  if (isSliceCode(code)) {
    lastSlice = std::max(lastSlice, static_cast<int>(code));
    if (phase == 0) {
      phase = 4;
      skipByte = true;
    }
    return codeIndex + 1;
  }
  if (code == kSequenceEndCode) {
    // The end code belongs to the unit it closes; in the case below, the code found opens the next
    // unit.
    endUnit(codeAt + 1, true);
    phase = 0;
    return codeIndex + 1;
  }
  if (phase == 4) {
    // phase must still be 4 here for endUnit to count rows. The start code was already copied and
    // went with the old head, so the new head is given it again.
    endUnit(at, true);
    phase = 0;
    head.assign({0, 0, 1, code});
  }
  if (phase == 2 && code == kSequenceHeaderCode) phase = 0;
  if (code == kExtensionCode) {
    ++phase;
    extensionByte = 0;
  }
  if (code == kPictureCode) {
    hasPicture = true;
    fieldPicture = false;
    lastSlice = 0;
    listener.pictureStarts(at);
  }
  if (code == kSequenceHeaderCode) {
    beginCapture(Capture::SequenceGroup, at, code);
  } else if (code == kExtensionCode && capture == Capture::None) {
    beginCapture(Capture::Extension, at, code);
  }
  return codeIndex + 1;
}

void AccessUnitSplitter::onExtensionByte(std::uint8_t byte) {
  if (extensionByte == 0 && (byte & 0xF0) != 0x80) {
    // Not a picture coding extension.
    --phase;
    extensionByte = -1;
  } else if (extensionByte == 2) {
    // picture_structure: 3 is a frame picture; a first field waits for its
    // second.
    fieldPicture = (byte & 3) != 3;
    // The extension code made phase 1 or 3: a first field goes from 1 to 2, the second from 3 to
    // (3 + 1) & 3 = 0, and the next slice then sets 4.
    phase = fieldPicture ? (phase + 1) & 3 : 0;
    extensionByte = -1;
  } else {
    ++extensionByte;
  }
  zeros = 0;
}

void AccessUnitSplitter::copyUpTo(std::int64_t end) {
  if (end <= copiedTo) return;
  const std::uint8_t* from = chunk + (copiedTo - chunkStart);
  const auto count = static_cast<std::size_t>(end - copiedTo);
  if (head.size() < headWanted) {
    const std::size_t taken = std::min(count, headWanted - head.size());
    head.insert(head.end(), from, from + taken);
  }
  if (capture != Capture::None) {
    if (captured.size() + count > kLargestHeaders) {
      capture = Capture::None;
      captured.clear();
    } else {
      captured.insert(captured.end(), from, from + count);
    }
  }
  copiedTo = end;
}

void AccessUnitSplitter::endUnit(std::int64_t end, bool complete) {
  Unit unit;
  unit.start = unitStart;
  unit.size = end - unitStart;
  // Unlisted units are reported too, and each starts where the last ended, so offsets have no
  // gaps.
  unit.listed = complete && hasPicture && unit.size <= kLargestUnit;
  if (unit.listed && phase == 4) notePictureRows();
  if (head.size() > static_cast<std::size_t>(unit.size)) {
    head.resize(static_cast<std::size_t>(unit.size));
  }
  if (unit.size > 0) listener.unitEnds(unit, head);
  head.clear();
  unitStart = end;
  hasPicture = false;
  fieldPicture = false;
  lastSlice = 0;
}

// Learns whether pictures in this stream have a slice starting in their last row, which finish
// uses to judge the final MPEG-1 picture.
void AccessUnitSplitter::notePictureRows() {
  if (!current) return;
  const int rows = current->macroblockRows(fieldPicture);
  if (rows < 1 || rows > kLastSliceCode) return;
  ++picturesSeen;
  if (lastSlice < rows) everyLastRowSliced = false;
}

void AccessUnitSplitter::finish(bool truncated) {
  if (finished) return;
  finished = true;
  // A start code prefix whose code the end cut off may have begun another
  // slice of the picture: the unit may be cut short.
  bool complete = !truncated && hasPicture && phase == 4 && !codePending;
  // An MPEG-2 picture has a slice in each row, so 45 rows with a last slice of 40 means a cut
  // picture. An MPEG-1 slice may span rows, so there the test applies only if every picture
  // counted so far reached its last row.
  if (complete && current) {
    const int rows = current->macroblockRows(fieldPicture);
    const bool rowsKnown = rows >= 1 && rows <= kLastSliceCode;
    const bool ruleHolds =
        current->mpeg2 || (picturesSeen > 0 && everyLastRowSliced);
    if (rowsKnown && ruleHolds && lastSlice < rows) complete = false;
  }
  endUnit(fed, complete);
}

void AccessUnitSplitter::beginCapture(Capture kind, std::int64_t at,
                                      std::uint8_t code) {
  capture = kind;
  captureStart = at;
  captured.assign({0, 0, 1, code});
}

void AccessUnitSplitter::endCapture(std::int64_t at) {
  const Capture kind = capture;
  capture = Capture::None;
  if (captured.size() > static_cast<std::size_t>(at - captureStart)) {
    captured.resize(static_cast<std::size_t>(at - captureStart));
  }
  if (kind == Capture::SequenceGroup) {
    const std::optional<MpegSequence> sequence =
        readSequence(captured.data(), captured.size());
    if (sequence) {
      current = sequence;
      if (!first) first = sequence;
      sequenceGroup.swap(captured);
      // A sequence header resets the quantiser matrices, so an earlier matrix extension no longer
      // applies.
      matrixExtension.clear();
      publishHeaders();
    }
  } else if (captured.size() >= 5 && (captured[4] >> 4) == 3) {
    matrixExtension.swap(captured);
    publishHeaders();
  }
  captured.clear();
}

void AccessUnitSplitter::publishHeaders() {
  if (sequenceGroup.empty()) return;
  std::vector<std::uint8_t> headers = sequenceGroup;
  headers.insert(headers.end(), matrixExtension.begin(), matrixExtension.end());
  // Streams often repeat their sequence header, so only a change in the bytes is announced.
  if (headers == published) return;
  published.swap(headers);
  listener.headersChange(published);
}

}  // namespace zedx::av
