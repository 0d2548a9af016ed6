// How many decoded frames one graph keeps, from the size of its pictures:
// the counts that measured fastest for pictures up to 1920x1080, and fewer
// for larger ones, so that memory is bounded by bytes at every size and not
// by a count of frames. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zedx::av {

// Frames the decoding thread may run ahead of delivery, each with its own
// converter so that they can be converted ahead. Six rather than three made
// a 1280x720 AVI read 8% faster (interleaved runs) for 8 MiB more.
inline constexpr std::size_t kMaxHandoffFrames = 6;

struct FrameBudget {
  // Frames queued for delivery (each with a converter's buffers): at least
  // two, so that decoding still overlaps delivery.
  std::size_t handoffFrames = kMaxHandoffFrames;
  // Recent frames the frame source keeps: at least the four it needs.
  std::size_t ringFrames = 16;
  // The most threads the decoder may use; 0 leaves it to FFmpeg (one per
  // core). Each of FFmpeg's frame threads holds pictures of its own.
  int decoderThreads = 0;
};

// pictureBytes: one decoded picture; 0 or less when unknown (then counted
// as 4:2:0). A picture of no size gets the defaults.
FrameBudget frameBudget(int width, int height, std::int64_t pictureBytes);

}  // namespace zedx::av
