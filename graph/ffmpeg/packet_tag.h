// A packet's id carried through the decoder to the pictures decoded from it.
// FFmpeg 5 copies the codec context's reordered_opaque, as it stood when the
// packet was sent, into the picture; FFmpeg 6 deprecated that and FFmpeg 7
// removed it, in favour of the packet's own opaque pointer, which the
// decoder copies into the picture when AV_CODEC_FLAG_COPY_OPAQUE is set. The
// id travels in a pointer-sized integer.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zedx::av {

// Before avcodec_open2.
inline void enablePacketTags(AVCodecContext& codec) {
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
  codec.flags |= AV_CODEC_FLAG_COPY_OPAQUE;
#else
  static_cast<void>(codec);
#endif
}

// Just before the packet is sent to codec.
inline void tagPacket(AVCodecContext& codec, AVPacket& packet,
                      std::int64_t id) {
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
  static_cast<void>(codec);
  packet.opaque = reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
#else
  static_cast<void>(packet);
  codec.reordered_opaque = id;
#endif
}

// The id of the packet the picture was decoded from.
inline std::int64_t pictureTag(const AVFrame& picture) {
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
  return static_cast<std::int64_t>(
      reinterpret_cast<std::intptr_t>(picture.opaque));
#else
  return picture.reordered_opaque;
#endif
}

}  // namespace zedx::av
