/*
 * Turns a null result from FFmpeg's allocators into std::bad_alloc, so callers always receive a
 * non-null owner.
 */
#include "av_ptr.h"

#include <new>

namespace zedx::av {

FramePtr makeFrame() {
  FramePtr frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  return frame;
}

PacketPtr makePacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  return packet;
}

}  // namespace zedx::av
