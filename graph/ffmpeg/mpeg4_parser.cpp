// MPEG-4 part 2: the VOP type and vop_coded, with the rules of FFmpeg's
// decoder for what a packet returns:
// - a VOP with vop_coded 0, or a packet with no VOP, returns nothing (the
//   frame shows the previous picture again);
// - a B VOP is skipped while there is no `last` reference (at the start,
//   or after a cut, until two anchors are decoded; an anchor P decoded first
//   has a grey stand-in), and when its time is not strictly between those
//   of its anchors (by the decoder's 16-bit distances);
// - packed B-frames: only where DivX user data says so ("...p"), a packet
//   that holds an anchor VOP followed by an I or B VOP keeps the second one;
//   the next packet is then not decoded at all (unless it starts a visual
//   object sequence): the kept VOP is, in its place. So that packet is the
//   B picture, whatever it holds (usually a small not-coded VOP).
#include <cstdint>
#include <optional>

#include "bit_reader.h"
#include "mpeg4_headers.h"
#include "picture_parsers.h"

namespace zedx::av {
namespace {

using namespace mpeg4;

class Mpeg4Parser final : public PictureParser {
 public:
  explicit Mpeg4Parser(const AVCodecParameters& codec) {
    if (codec.extradata != nullptr && codec.extradata_size > 0) {
      readHeaders(codec.extradata,
                  static_cast<std::size_t>(codec.extradata_size));
    }
  }

  // The packed second VOP may be anywhere in a packet.
  std::size_t headBytes() const override { return 0; }

  void parse(const std::uint8_t* data, std::size_t size,
             CodedPicture& picture) override {
    if (startParse(size, picture)) return;
    picture.key = false;
    if (kept) {
      const Plane plane = *kept;
      kept.reset();
      const std::size_t first = findStartCode(data, size, 0);
      const bool sequenceStart =
          first + 3 < size && data[first + 3] == kSequence;
      if (!sequenceStart) {
        if (decode(plane, picture) && packed) keepSecond(data, size, 0, 7);
        return;
      }
    }
    const std::size_t at = readHeaders(data, size);
    if (at >= size) {
      picture.kind = PictureKind::NotCoded;
      return;
    }
    const Plane plane = readPlane(data + at + 4, size - at - 4, timeBits);
    if (!decode(plane, picture)) return;
    picture.key = plane.codingType == kIntra && layerSeen;
    // A B VOP alone in its packet, with no header before it, changes
    // nothing the decoder keeps; in a packed stream the decoder may hold a
    // VOP for the next packet's place.
    picture.unreferenced = picture.kind == PictureKind::Bidirectional &&
                           !packed && at == findStartCode(data, size, 0) &&
                           findStartCode(data, size, at + 4) >= size;
    if (packed) keepSecond(data, size, at + 4, 0);
  }

 private:
  // The layer and user data headers before the first VOP; the offset of
  // that VOP's start code, or `size` when there is none.
  std::size_t readHeaders(const std::uint8_t* data, std::size_t size) {
    std::size_t at = findStartCode(data, size, 0);
    while (at + 3 < size) {
      const std::uint8_t code = data[at + 3];
      if (code == kPlane) return at;
      const std::size_t next = findStartCode(data, size, at + 3);
      const std::uint8_t* body = data + at + 4;
      // A start code may begin in the byte after the previous one.
      const std::size_t length = next > at + 4 ? next - (at + 4) : 0;
      if (code >= kFirstLayer && code <= kLastLayer) {
        if (const std::optional<Layer> layer = readLayer(body, length)) {
          timeBits = layer->timeBits;
          resolution = layer->timeResolution;
          layerSeen = true;
        }
      } else if (code == kUserData) {
        const Packing packing = readPacking(body, length);
        if (packing != Packing::NotStated) {
          packed = packing == Packing::Packed;
        }
      }
      at = next;
    }
    return size;
  }

  // The decoder's view of one VOP: fills the picture's kind and dropped;
  // true when the VOP is decoded to its end.
  bool decode(const Plane& plane, CodedPicture& picture) {
    if (!timed(plane)) {
      picture.kind = PictureKind::Bidirectional;
      picture.dropped = true;
      return false;
    }
    if (!plane.coded) {
      picture.kind = PictureKind::NotCoded;
      return false;
    }
    const bool bidirectional = plane.codingType == kBidirectional;
    picture.kind = plane.codingType == kIntra ? PictureKind::Intra
                   : bidirectional            ? PictureKind::Bidirectional
                                              : PictureKind::Predicted;
    if (bidirectional && !references.last) {
      picture.dropped = true;
      return false;
    }
    references.start(plane.codingType == kIntra, bidirectional);
    return true;
  }

  // The decoder's clock, which every VOP header moves (not-coded ones
  // too): false for a B VOP it skips as out of order.
  bool timed(const Plane& plane) {
    if (plane.codingType != kBidirectional) {
      lastSeconds = seconds;
      seconds += plane.seconds;
      const std::int64_t time = seconds * resolution + plane.timeIncrement;
      anchorGap = static_cast<std::uint16_t>(time - anchorTime);
      anchorTime = time;
      return true;
    }
    const std::int64_t time =
        (lastSeconds + plane.seconds) * resolution + plane.timeIncrement;
    const auto gap =
        static_cast<std::uint16_t>(anchorGap - (anchorTime - time));
    return anchorGap > gap && gap != 0 && anchorGap != 0;
  }

  // After a VOP decoded from `from` on: the decoder keeps the next VOP of
  // the packet when it is an I or B VOP (and more than `minRest` bytes
  // remain from where it looks).
  void keepSecond(const std::uint8_t* data, std::size_t size, std::size_t from,
                  std::size_t minRest) {
    if (size - from <= minRest) return;
    for (std::size_t at = findStartCode(data, size, from); at + 4 < size;
         at = findStartCode(data, size, at + 3)) {
      if (data[at + 3] != kPlane) continue;
      // The coding type's low bit is set for P and S.
      if ((data[at + 4] & 0x40) == 0) {
        kept = readPlane(data + at + 4, size - at - 4, timeBits);
      }
      return;
    }
  }

  int timeBits = 0;
  std::int64_t resolution = 0;
  bool layerSeen = false;
  // The clock: whole seconds of the last anchors, the last anchor's time
  // and its distance from the one before.
  std::int64_t seconds = 0;
  std::int64_t lastSeconds = 0;
  std::int64_t anchorTime = 0;
  std::uint16_t anchorGap = 0;
  bool packed = false;
  std::optional<Plane> kept;
  ReferencePictures references;
};

}  // namespace

std::unique_ptr<PictureParser> makeMpeg4Parser(const AVCodecParameters& codec) {
  return std::make_unique<Mpeg4Parser>(codec);
}

}  // namespace zedx::av
