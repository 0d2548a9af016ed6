// Positioning by frame number through the DirectShow graph: the frame count
// and seekToFrame of the filter graph, and the numbered stream the graph
// starts after it, on AVI samples the Linux build wrote.
//
// Wine's sources have no TIME_FORMAT_FRAME, so the graph never takes this
// road there. Here its IMediaSeeking is wrapped in one that has the format,
// as a source that seeks by frame has it for a constant-rate stream: it
// states the length in frames, and a seek to frame n starts the stream with
// that frame (by a seek of the graph's own to the middle of the frame, so
// that no rounding of the time lands in the frame before).
#include <gtest/gtest.h>

#include <windows.h>

#include <dshow.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filter_graph.h"
#include "frame_collector.h"
#include "tests/support/sample_catalogue.h"
#include "tools/samples/sample_maker.h"

namespace qf_test::graph {
namespace {

using zedx::dshow::ComPtr;

// What the graph asked of the seeking interface, in order.
struct SeekingLog {
  std::mutex mutex;
  std::vector<std::string> calls;

  void add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(calls);
  }
};

class FrameFormatSeeking final : public IMediaSeeking {
 public:
  FrameFormatSeeking(ComPtr<IMediaSeeking> graphs, REFERENCE_TIME frameDuration,
                     bool refuseFramePositions, SeekingLog& log)
      : inner(std::move(graphs)),
        frameDuration(frameDuration),
        refuseFramePositions(refuseFramePositions),
        log(log) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMediaSeeking)) {
      *object = static_cast<IMediaSeeking*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&references));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override {
    if (format != nullptr && IsEqualGUID(*format, TIME_FORMAT_FRAME)) {
      return S_OK;
    }
    return inner->IsFormatSupported(format);
  }
  HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override {
    if (format == nullptr) return E_POINTER;
    *format = inFrames ? TIME_FORMAT_FRAME : TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override {
    GUID current;
    GetTimeFormat(&current);
    return format != nullptr && IsEqualGUID(*format, current) ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    if (IsEqualGUID(*format, TIME_FORMAT_FRAME)) {
      inFrames = true;
    } else if (IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME)) {
      inFrames = false;
    } else {
      return E_INVALIDARG;
    }
    log.add(inFrames ? "frames" : "media time");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override {
    const HRESULT status = inner->GetDuration(duration);
    if (SUCCEEDED(status) && inFrames) {
      *duration = (*duration + frameDuration / 2) / frameDuration;
    }
    return status;
  }
  HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags,
                                         LONGLONG* stop,
                                         DWORD stopFlags) override {
    if (!inFrames) {
      log.add("time " + std::to_string(current != nullptr ? *current : -1));
      return inner->SetPositions(current, currentFlags, stop, stopFlags);
    }
    if (current == nullptr ||
        (currentFlags & AM_SEEKING_PositioningBitsMask) !=
            AM_SEEKING_AbsolutePositioning ||
        (stopFlags & AM_SEEKING_PositioningBitsMask) !=
            AM_SEEKING_NoPositioning) {
      return E_INVALIDARG;
    }
    log.add("frame " + std::to_string(*current));
    if (refuseFramePositions) return E_FAIL;
    LONGLONG time = *current * frameDuration + frameDuration / 2;
    return inner->SetPositions(&time, currentFlags, nullptr,
                               AM_SEEKING_NoPositioning);
  }

  // The rest as the graph's own, in media time only.
  HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override {
    return inner->GetCapabilities(capabilities);
  }
  HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override {
    return inner->CheckCapabilities(capabilities);
  }
  HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override {
    return inner->QueryPreferredFormat(format);
  }
  HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override {
    return inFrames ? E_NOTIMPL : inner->GetStopPosition(stop);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override {
    return inFrames ? E_NOTIMPL : inner->GetCurrentPosition(current);
  }
  HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG,
                                              const GUID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current,
                                         LONGLONG* stop) override {
    return inFrames ? E_NOTIMPL : inner->GetPositions(current, stop);
  }
  HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest,
                                         LONGLONG* latest) override {
    return inFrames ? E_NOTIMPL : inner->GetAvailable(earliest, latest);
  }
  HRESULT STDMETHODCALLTYPE SetRate(double rate) override {
    return inner->SetRate(rate);
  }
  HRESULT STDMETHODCALLTYPE GetRate(double* rate) override {
    return inner->GetRate(rate);
  }
  HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override {
    return inner->GetPreroll(preroll);
  }

 private:
  ~FrameFormatSeeking() = default;

  LONG references = 1;
  ComPtr<IMediaSeeking> inner;
  const REFERENCE_TIME frameDuration;
  const bool refuseFramePositions;
  SeekingLog& log;
  bool inFrames = false;
};

struct Sample {
  std::string name;
  SampleSpec spec;
  std::string path;
};

Sample sample(const std::string& name) {
  const SampleSpec& spec = qf_test::catalogueSample(name);
  return {name, spec,
          std::string(QF_E2E_SAMPLE_DIR) + "/" +
              qf_test::sampleFileName(name, spec)};
}

// Every graph built while it lives seeks through a FrameFormatSeeking.
class FrameSeekingSource {
 public:
  FrameSeekingSource(const SampleSpec& spec, bool refuseFramePositions) {
    const REFERENCE_TIME frameDuration =
        10'000'000LL * spec.rateDen / spec.rateNum;
    zedx::dshow::setSeekingAdapterForTesting(
        [this, frameDuration,
         refuseFramePositions](ComPtr<IMediaSeeking> graphs) {
          return ComPtr<IMediaSeeking>(new FrameFormatSeeking(
              std::move(graphs), frameDuration, refuseFramePositions, log));
        });
  }
  FrameSeekingSource(const FrameSeekingSource&) = delete;
  FrameSeekingSource& operator=(const FrameSeekingSource&) = delete;
  ~FrameSeekingSource() { zedx::dshow::setSeekingAdapterForTesting(nullptr); }

  SeekingLog log;
};

class FrameSeekingTest : public testing::TestWithParam<std::string> {};

// The graph counts the frames in frames and positions by frame number,
// leaving the seeking interface in media time; each first frame delivered
// is the one asked for.
TEST_P(FrameSeekingTest, TheFirstFrameIsTheOneAskedFor) {
  const Sample s = sample(GetParam());
  FrameSeekingSource source(s.spec, false);
  OpenGraph open = openGraph(s.path);
  ASSERT_TRUE(open.graph);
  EXPECT_EQ(open.graph->getDurationInFrames(), s.spec.frames);
  source.log.take();

  const std::int64_t n = s.spec.frames;
  const std::int64_t g = s.spec.gop;
  for (std::int64_t target :
       {n / 2, std::int64_t{1}, n - 1, std::int64_t{0}, g + 1, g, 2 * g - 1}) {
    SCOPED_TRACE("frame " + std::to_string(target));
    open.graph->setPositionInFrames(target);
    HostRun run = runLikeHost(*open.graph, *open.collector, 2);
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.frames.front().index, expectedIndex(s.spec, target));
    if (run.frames.size() > 1 && target + 1 < n) {
      EXPECT_EQ(run.frames[1].index, expectedIndex(s.spec, target + 1));
    }
    // A seek forward within a running stream may go on without one.
    const std::vector<std::string> calls = source.log.take();
    if (!calls.empty()) {
      EXPECT_EQ(calls, (std::vector<std::string>{
                           "frames", "frame " + std::to_string(target),
                           "media time"}));
    }
  }
}

// A source that takes the frame format but refuses a position in it is
// sought by the frame's time instead.
TEST_P(FrameSeekingTest, ARefusedFramePositionGoesByTheFramesTime) {
  const Sample s = sample(GetParam());
  FrameSeekingSource source(s.spec, true);
  OpenGraph open = openGraph(s.path);
  ASSERT_TRUE(open.graph);
  source.log.take();

  const std::int64_t target = s.spec.frames / 2;
  open.graph->setPositionInFrames(target);
  HostRun run = runLikeHost(*open.graph, *open.collector, 1);
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.frames.front().index, expectedIndex(s.spec, target));
  std::vector<std::string> calls = source.log.take();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1], "frame " + std::to_string(target));
  EXPECT_EQ(calls[2], "media time");
  // The frame's start, to within the rounding of its duration.
  ASSERT_EQ(calls[3].rfind("time ", 0), 0u) << calls[3];
  const double seconds = std::stod(calls[3].substr(5)) / 1e7;
  EXPECT_NEAR(seconds, static_cast<double>(target) / frameRate(s.spec), 1e-5);
}

// Intra-only and with P-frames, the last with index entries without data
// (frames shown again, which a numbered stream inserts). Not with B-frames:
// after a seek by time Wine's decoders drop the frames stamped before it
// otherwise than a source positioned by frame hands them on, so the wrapper
// cannot stand for one there.
INSTANTIATE_TEST_SUITE_P(Avi, FrameSeekingTest,
                         testing::Values("avi_mjpeg_161x121_15fps_36f",
                                         "avi_mpeg1video_160x120_48f",
                                         "avi_h264_160x120_40f",
                                         "avi_mpeg4_160x120_ntsc_48f_repeat4"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace qf_test::graph
