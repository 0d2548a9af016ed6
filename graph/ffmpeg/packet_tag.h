// A number carried from a packet, through the decoder's reordering and its
// threads, to the pictures decoded from it: the packet's `opaque` where
// FFmpeg copies it to frames (AV_CODEC_FLAG_COPY_OPAQUE, FFmpeg 6 on), the
// codec context's `reordered_opaque` before (FFmpeg 5, removed in 7).
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zedx::av {

// Before avcodec_open2.
inline void enablePacketTags(AVCodecContext& context) {
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
  context.flags |= AV_CODEC_FLAG_COPY_OPAQUE;
#else
  (void)context;
#endif
}

// Right before the packet is sent. 0 is no tag.
inline void tagPacket(AVCodecContext& context, AVPacket& packet,
                      std::int64_t tag) {
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
  (void)context;
  packet.opaque = reinterpret_cast<void*>(static_cast<std::intptr_t>(tag));
#else
  (void)packet;
  context.reordered_opaque = tag;
#endif
}

inline std::int64_t pictureTag(const AVFrame& frame) {
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
  return static_cast<std::int64_t>(
      reinterpret_cast<std::intptr_t>(frame.opaque));
#else
  return frame.reordered_opaque;
#endif
}

}  // namespace zedx::av
