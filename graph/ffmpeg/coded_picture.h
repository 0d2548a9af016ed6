// One coded picture of the video stream, in decoding order, as the
// container and the picture's own headers describe it without decoding.
// The picture index (one per graph) is built from these records, and a
// packet reader finds a picture's data again from its record alone.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/avutil.h>
}

namespace zedx::av {

// How a picture is predicted: this decides its place in presentation order
// and whether decoding may start at it.
enum class PictureKind : std::uint8_t {
  // Not parsed (a codec without a parser): taken as shown in decoding order.
  Unknown,
  // I pictures.
  Intra,
  // P pictures, and MPEG-4's sprite (S) pictures: anchors, like I.
  Predicted,
  // B pictures: shown before the anchor decoded just before them.
  Bidirectional,
  // MPEG-4's not-coded pictures (vop_coded 0): the decoder returns nothing
  // for them; the frame shows the previous picture again.
  NotCoded,
};

struct CodedPicture {
  // Where the packet reader finds the data again, in its own terms (AVI:
  // the chunk's data; MPEG: the PES packet, or the elementary stream byte,
  // where the picture's data begins; ASF: the data packet). -1: unknown.
  std::int64_t pos = -1;
  // MPEG program streams: bytes of the first PES packet's payload before
  // the picture's data begins. 0 elsewhere.
  std::int32_t offset = 0;
  // Bytes of the packet's data. 0: an AVI index entry without data, a frame
  // that repeats the previous one.
  std::int32_t size = 0;
  // A fingerprint of the packet's data, for readers that must recognise a
  // packet after a seek (0 where the reader addresses packets exactly).
  std::uint64_t check = 0;
  // The presentation time stamp the container states for the picture, in
  // the packet reader's time base; AV_NOPTS_VALUE when it states none.
  std::int64_t pts = AV_NOPTS_VALUE;

  PictureKind kind = PictureKind::Unknown;
  // Decoding may start at this picture: from it on, every picture shown at
  // or after it decodes exactly as in a decode from the stream's start
  // (MPEG-1/2: an I frame after a sequence header; MPEG-4: an I picture
  // after the VOL header; H.264: an IDR picture; intra-only codecs: every
  // picture). Where the codec is not parsed, the container's key flag.
  bool key = false;
  // H.264: the picture order count, and whether it starts a new period of
  // them (an IDR picture, or memory management operation 5): presentation
  // order sorts by it within a period. Unused elsewhere.
  std::int32_t order = 0;
  bool startsPeriod = false;
  // The decoder will not return a picture for it (MPEG-1/2 and MPEG-4: a B
  // picture with no earlier reference, at the stream's start or after a
  // broken link; a header it refuses): the index leaves it out.
  bool dropped = false;
  // Nothing decoded after it refers to it, and its packet holds nothing
  // else the decoder keeps (no other picture, no sequence or group header):
  // a decode that does not show it may leave the packet out. MPEG-1/2 B
  // frame pictures and MPEG-4 B VOPs outside packed streams; never H.264,
  // whose B pictures may be references.
  bool unreferenced = false;
};

}  // namespace zedx::av
