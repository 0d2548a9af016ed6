#include "frame_budget.h"

#include <sched.h>

#include <algorithm>

namespace zedx::av {
namespace {

// The queued frames: their pictures and their converters' buffers. All six
// fit up to 1920x1080.
constexpr std::int64_t kHandoffBytes = std::int64_t{96} << 20;
constexpr std::size_t kMinimumHandoffFrames = 2;
// The ring: 16 frames up to 640x480, 12 at 1280x720 (more cost memory and
// saved nothing measurable). It also holds the frames queued for delivery,
// which a stop hands back to the source, and the one decoded ahead: as long
// as those fit in kRingTakeBackBytes, so that a run after a stop goes on
// without a seek. Beyond that a stop may cost a seek; positions stay exact.
constexpr std::int64_t kRingBytes = std::int64_t{16} << 20;
constexpr std::int64_t kRingTakeBackBytes = std::int64_t{64} << 20;
constexpr std::size_t kRingFrames = 16;
constexpr std::size_t kMinimumRingFrames = 4;

// The decoder's frame threads, at about two pictures each (measured: 16
// threads took 350 MB more than one at 3840x2160). FFmpeg starts at most 16.
constexpr std::int64_t kDecoderBytes = std::int64_t{192} << 20;
constexpr std::size_t kFfmpegMaxThreads = 16;

// Converted pictures: the bytes they may take, and how many beyond the
// queue's for the host's side (its queue of events and the one it copies).
constexpr std::int64_t kConvertedBytes = std::int64_t{64} << 20;
constexpr std::size_t kHostSidePictures = 4;
constexpr std::int64_t kPixelsPerConverter = 450000;

std::size_t framesIn(std::int64_t budget, std::int64_t each) {
  return static_cast<std::size_t>(budget / std::max<std::int64_t>(each, 1));
}

}  // namespace

FrameBudget frameBudget(int width, int height, std::int64_t pictureBytes,
                        int cpus) {
  FrameBudget budget;
  if (width <= 0 || height <= 0) return budget;
  const std::int64_t pixels = std::int64_t{width} * height;
  const std::int64_t picture = pictureBytes > 0 ? pictureBytes : pixels * 3 / 2;
  // A sample and, for some widths and layouts, an intermediate picture.
  const std::int64_t converter = 2 * 3 * pixels;
  budget.handoffFrames =
      std::clamp(framesIn(kHandoffBytes, picture + converter),
                 kMinimumHandoffFrames, kMaxHandoffFrames);
  const std::size_t takeBack =
      std::min(budget.handoffFrames + 4, framesIn(kRingTakeBackBytes, picture));
  budget.ringFrames =
      std::clamp(std::max(takeBack, framesIn(kRingBytes, picture)),
                 kMinimumRingFrames, kRingFrames);
  const std::size_t threads = framesIn(kDecoderBytes, 2 * picture);
  if (threads < kFfmpegMaxThreads) {
    budget.decoderThreads = static_cast<int>(std::max<std::size_t>(threads, 1));
  }
  const auto wanted = static_cast<std::size_t>(
      (pixels + kPixelsPerConverter - 1) / kPixelsPerConverter);
  const std::size_t most = std::min<std::size_t>(
      {kMaxConvertingThreads, static_cast<std::size_t>(std::max(cpus, 1)) / 3,
       budget.handoffFrames - 1});
  budget.convertingThreads =
      std::clamp<std::size_t>(wanted, 1, std::max<std::size_t>(most, 1));
  budget.convertedPictures = std::clamp(
      framesIn(kConvertedBytes, 3 * pixels), budget.convertingThreads + 2,
      budget.handoffFrames + kHostSidePictures);
  return budget;
}

int usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

}  // namespace zedx::av
