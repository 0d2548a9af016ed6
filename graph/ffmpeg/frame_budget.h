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
// Threads that convert queued frames ahead of delivery.
inline constexpr std::size_t kMaxConvertingThreads = 3;

struct FrameBudget {
  // Frames queued for delivery (each with a converter's buffers): at least
  // two, so that decoding still overlaps delivery.
  std::size_t handoffFrames = kMaxHandoffFrames;
  // Recent frames the frame source keeps: at least the four it needs.
  std::size_t ringFrames = 16;
  // The most threads the decoder may use; 0 leaves it to FFmpeg (one per
  // core). Each of FFmpeg's frame threads holds pictures of its own.
  int decoderThreads = 0;
  // Threads converting queued frames ahead: about one per 450,000 pixels
  // (a 1280x720 picture takes one thread about as long to convert as the
  // frame-threaded decoder takes to give it out: two made a 720p read 11%
  // faster), at most a third of the CPUs, and fewer than the queue holds.
  std::size_t convertingThreads = 1;
  // Converted pictures out at once: queued, in the host's queue of events,
  // being copied. Converting waits beyond that, so that a host that falls
  // behind holds the graph back: at most 64 MiB, and at least enough for
  // every converting thread, the streaming thread and the host.
  std::size_t convertedPictures = kMaxHandoffFrames + 4;
};

// pictureBytes: one decoded picture; 0 or less when unknown (then counted
// as 4:2:0). cpus: the CPUs this process may run on. A picture of no size
// gets the defaults.
FrameBudget frameBudget(int width, int height, std::int64_t pictureBytes,
                        int cpus = 1);

// The CPUs the calling thread may run on (its affinity mask), at least 1.
int usableCpus();

}  // namespace zedx::av
