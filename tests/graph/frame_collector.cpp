/*
 * Records what a capture graph delivers and drives the graph as a host would. The streaming thread
 * enters onBuffer, which reads the frame's stamp, records the frame and posts a signal; the host
 * thread in runLikeHost waits for that signal, counts the pending frames and stops the graph. One
 * mutex guards what both threads touch during a run, apart from two atomics for the frame
 * allowance. The picture size is set without it, so openGraph calls setSize after render and
 * before the first start.
 */
#include "frame_collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "qf_ext/shared_picture.h"
#include "tools/samples/sample_maker.h"

namespace qf_test::graph {
namespace {

// Long enough for a 4K picture decoded from its key on a loaded machine,
// where ThreadSanitizer makes every copy slow; a stall still ends the run.
#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds kFrameWait{180};
#else
// Limits each wait for a post, not the whole run, which may last far longer.
constexpr std::chrono::seconds kFrameWait{30};
#endif

}  // namespace

using Clock = std::chrono::steady_clock;

FrameCollector::FrameCollector(zedx::FileCaptureGraph::VideoFrameFormat format,
                               Reading reading)
    : format(format), reading(reading) {}

FrameCollector::~FrameCollector() = default;

HRESULT STDMETHODCALLTYPE FrameCollector::QueryInterface(REFIID iid,
                                                         void** object) {
  // Each extra interface is offered only in its own mode. The static_cast matters: every base has
  // its own address inside the object, and a void pointer must carry the one the caller will cast
  // back to.
  if (object != nullptr && reading == Reading::CountOnly &&
      std::memcmp(&iid, &qf_ext::IID_IPictureDemand, sizeof(GUID)) == 0) {
    *object = static_cast<qf_ext::IPictureDemand*>(this);
    return S_OK;
  }
  if (object != nullptr && allowedCalls.load() >= 0 &&
      std::memcmp(&iid, &qf_ext::IID_IFrameAllowance, sizeof(GUID)) == 0) {
    *object = static_cast<qf_ext::IFrameAllowance*>(this);
    return S_OK;
  }
  return IMediaCB::QueryInterface(iid, object);
}

void FrameCollector::allowCalls(std::int64_t calls) { allowedCalls = calls; }

std::int64_t FrameCollector::framesAllowed() {
  const std::int64_t allowed = allowedCalls.load();
  // Calls already begun count as used, including one still running: with 5 allowed and 2 begun, 3
  // remain. It stops at 0 because a negative answer means no limit.
  return allowed < 0 ? -1 : std::max<std::int64_t>(allowed - callsBegun, 0);
}

void FrameCollector::setSize(int newWidth, int newHeight) {
  width = newWidth;
  height = newHeight;
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16, a width of
  // 6 needs 18 and gets 20.
  rowStride = (width * 3 + 3) / 4 * 4;
  // onBuffer fills this without checking its size, so it must match the picture before any frame
  // arrives.
  scratchPlanar.assign(static_cast<std::size_t>(3 * width * height), 0);
}

void yCbCrToRgb(std::uint8_t y, std::uint8_t cb, std::uint8_t cr,
                std::uint8_t rgb[3]) {
  int c = y - 16;
  int d = cb - 128;
  int e = cr - 128;
  // Coefficients are scaled by 256, and adding 128 before the shift rounds to nearest. With
  // neutral chroma (128), y = 16 gives 0 and y = 235 gives (298 * 219 + 128) >> 8 = 255. Values
  // outside the video range can leave 0 to 255, hence the clamp.
  int values[3] = {(298 * c + 409 * e + 128) >> 8,
                   (298 * c - 100 * d - 208 * e + 128) >> 8,
                   (298 * c + 516 * d + 128) >> 8};
  for (int i = 0; i < 3; ++i) {
    rgb[i] = static_cast<std::uint8_t>(std::clamp(values[i], 0, 255));
  }
}

void samplePlanes(const std::uint8_t* sample, int width, int height, int stride,
                  bool yCbCr, std::uint8_t* planarRgb) {
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = sample + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint8_t rgb[3] = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
      // The inputs are passed by value, so writing the result over them is fine.
      if (yCbCr) yCbCrToRgb(rgb[0], rgb[1], rgb[2], rgb);
      std::size_t at = static_cast<std::size_t>(y) * width + x;
      planarRgb[at] = rgb[0];
      planarRgb[plane + at] = rgb[1];
      planarRgb[2 * plane + at] = rgb[2];
    }
  }
}

void FrameCollector::onBuffer(double sampleTime, IMediaSample* media) {
  // Counted on entry, so framesAllowed already includes this call if the graph asks during it.
  ++callsBegun;
  Delivered frame;
  frame.seconds = sampleTime;
  bool keep = false;
  bool share = false;
  std::chrono::microseconds sleep{0};
  std::function<void()> look;
  std::function<void()> lookAtEnd;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Taking the request and clearing it under one lock makes it apply to a single frame.
    keep = keepNext;
    keepNext = false;
    share = keepShared;
    sleep = delay;
    look = probe;
    lookAtEnd = endProbe;
  }
  // Run on a copy with the mutex free, so a probe can call collector methods that lock it.
  if (look) look();
  if (reading == Reading::Stamp) {
    std::uint8_t* data = nullptr;
    if (media->GetPointer(&data) >= 0 && data != nullptr) {
      bool yCbCr = format == zedx::FileCaptureGraph::FORMAT_YCBCR444;
      // The scratch buffer belongs to the streaming thread during a run, so the slow conversion
      // needs no lock.
      samplePlanes(data, width, height, rowStride, yCbCr, scratchPlanar.data());
      frame.index = readFrameIndex(scratchPlanar.data(), width, height);
      if (keep) {
        std::lock_guard<std::mutex> lock(mutex);
        sample.assign(data,
                      data + static_cast<std::size_t>(rowStride) * height);
        planar = scratchPlanar;
        kept = true;
      }
      if (share) {
        void* found = nullptr;
        std::shared_ptr<const qf_ext::PlanarPicture> picture;
        if (media->QueryInterface(qf_ext::IID_ISharedPicture, &found) >= 0 &&
            found != nullptr) {
          picture =
              static_cast<qf_ext::ISharedPicture*>(found)->sharePlanarRgb();
        }
        std::lock_guard<std::mutex> lock(mutex);
        // A null is stored as well, so entries stay in step with the samples whose pixels were
        // read.
        shared.push_back(std::move(picture));
      }
    }
  }
  if (sleep.count() > 0) std::this_thread::sleep_for(sleep);
  if (lookAtEnd) lookAtEnd();
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The frame and the signal change under one lock, so a host woken by the post finds the frame
    // in the list.
    frames.push_back(frame);
    ++callCount;
    signalled = true;
  }
  posted.notify_all();
  std::unique_lock<std::mutex> lock(mutex);
  if (holdFrom > 0 && callCount >= holdFrom) {
    // Comes after the post, so the host can see the frame that makes it release the hold. The wait
    // gives up the mutex, leaving take and pendingCount usable meanwhile.
    unheld.wait(lock, [this] { return released; });
  }
}

std::vector<Delivered> FrameCollector::take() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<Delivered> out;
  out.swap(frames);
  return out;
}

std::size_t FrameCollector::pendingCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return frames.size();
}

bool FrameCollector::waitForPost(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex);
  bool got = posted.wait_for(lock, limit, [this] { return signalled; });
  // Several posts before a wait collapse into one signal, so callers must count frames, not
  // successful waits.
  signalled = false;
  return got;
}

std::int64_t FrameCollector::calls() {
  std::lock_guard<std::mutex> lock(mutex);
  return callCount;
}

void FrameCollector::setProbe(std::function<void()> newProbe) {
  std::lock_guard<std::mutex> lock(mutex);
  probe = std::move(newProbe);
}

void FrameCollector::setEndProbe(std::function<void()> newProbe) {
  std::lock_guard<std::mutex> lock(mutex);
  endProbe = std::move(newProbe);
}

void FrameCollector::holdAfter(std::int64_t n) {
  std::lock_guard<std::mutex> lock(mutex);
  // The second test keeps callCount + n from overflowing; a request that large means no hold.
  // After 5 calls, n = 2 sets holdFrom to 7, so the 7th call is the first to wait.
  const bool hold =
      n > 0 && n <= std::numeric_limits<std::int64_t>::max() - callCount;
  holdFrom = hold ? callCount + n : 0;
  // Does not wake a call that is already waiting; releaseHold does that.
  released = !hold;
}

void FrameCollector::releaseHold() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  unheld.notify_all();
}

void FrameCollector::setDelay(std::chrono::microseconds newDelay) {
  std::lock_guard<std::mutex> lock(mutex);
  delay = newDelay;
}

void FrameCollector::keepSharedPictures() {
  std::lock_guard<std::mutex> lock(mutex);
  keepShared = true;
}

std::vector<std::shared_ptr<const qf_ext::PlanarPicture>>
FrameCollector::sharedPictures() {
  std::lock_guard<std::mutex> lock(mutex);
  return shared;
}

void FrameCollector::keepNextPicture() {
  std::lock_guard<std::mutex> lock(mutex);
  keepNext = true;
  kept = false;
}

bool FrameCollector::pictureKept() {
  std::lock_guard<std::mutex> lock(mutex);
  return kept;
}

HostRun runLikeHost(zedx::FileCaptureGraph& graph, FrameCollector& collector,
                    std::int64_t wanted, Stop stop) {
  HostRun run;
  // Drops frames from an earlier run, which would otherwise count towards wanted.
  collector.take();
  if (stop == Stop::OnTime) collector.holdAfter(wanted);
  // A post left over from an earlier run must not count for this one.
  collector.waitForPost(std::chrono::milliseconds(0));
  // The hold is set before this because the first call may arrive before start returns.
  EXPECT_GE(graph.start(true), 0);
  run.finishedAtStart = graph.isStreamFinished();
  std::int64_t seen = 0;
  for (;;) {
    // Tested before the end of the stream, so a run that got its wanted frames leaves finished
    // false even if the stream has ended too.
    if (seen >= wanted) break;
    if (graph.isStreamFinished()) {
      run.finished = true;
      break;
    }
    if (!collector.waitForPost(kFrameWait)) {
      run.leftWaiting = true;
      break;
    }
    // Can jump by more than one when frames arrive between waits.
    seen = static_cast<std::int64_t>(collector.pendingCount());
  }
  // The stop joins the streaming thread, so the held call goes first; the
  // frames it lets through before the stop lands are in run.frames.
  if (stop == Stop::OnTime) collector.releaseHold();
  graph.stop();
  if (stop == Stop::OnTime) collector.holdAfter(0);
  // Taken after the stop, so it can hold more than wanted frames.
  run.frames = collector.take();
  return run;
}

OpenGraph openGraph(const std::string& path,
                    zedx::FileCaptureGraph::VideoFrameFormat format,
                    Reading reading) {
  OpenGraph open;
  open.graph = std::make_unique<zedx::FileCaptureGraph>(path);
  open.collector = std::make_unique<FrameCollector>(format, reading);
  // The graph is given a plain pointer, so the collector must stay alive as long as the graph can
  // call it.
  open.graph->setVideoCallback(open.collector.get(), format);
  HRESULT status = open.graph->render(true);
  EXPECT_GE(status, 0) << path << ": render failed with 0x" << std::hex
                       << static_cast<std::uint32_t>(status);
  const zedx::DXMediaInfo* info = open.graph->getVideoInfo();
  if (status < 0 || info == nullptr) {
    // A null graph is how callers learn of the failure, so they must test it before use; the
    // collector is still returned.
    open.graph.reset();
    return open;
  }
  open.collector->setSize(info->getVideoWidth(), info->getVideoHeight());
  return open;
}

}  // namespace qf_test::graph
