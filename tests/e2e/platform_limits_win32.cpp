/*
 * Plays an MPEG-1 sample once through a bare filter graph and compares what arrives with what the
 * file should hold. The recorder collects sample times during the play, and the probe turns them
 * into a limit with a description, or into nothing if delivery is complete and starts near 0.
 * Results are cached by path, and a cut copy is answered with the result of its original.
 */
#include "platform_limits.h"

#include <windows.h>

#include <qedit.h>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "com.h"
#include "filter_graph.h"

namespace qf_test::e2e {
namespace {

using zedx::dshow::FilterGraph;

// The time of every sample the grabber hands over.
class TimeRecorder final : public ISampleGrabberCB {
 public:
  // Copies under the lock, since SampleCB may run on a streaming thread of the graph.
  std::vector<double> times() {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
  }

  // Hands out the pointer without AddRef: the counts below are constants and own nothing.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) ||
        IsEqualIID(iid, IID_ISampleGrabberCB)) {
      *object = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the probe's stack, longer than the graph.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample*) override {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.push_back(time);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, LONG) override {
    return E_NOTIMPL;
  }

 private:
  std::mutex mutex;
  std::vector<double> recorded;
};

// Runs the graph from where it stands until it ends; at most 10 s.
void play(FilterGraph& graph) {
  if (FAILED(graph.run())) return;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline && !graph.pollEnded()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  graph.halt();
}

std::wstring widePath(const std::string& path) {
  // A length of -1 makes the count include the terminating null: "ab" gives 3, and the last resize
  // cuts it back to 2.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

std::optional<PlatformLimit> probe(const Sample& s) {
  // Locals are destroyed in reverse order: the graph goes first, while its recorder and the
  // apartment still exist.
  zedx::dshow::ComApartment apartment;
  TimeRecorder recorder;
  FilterGraph graph;
  std::string missingCodec;
  if (FAILED(graph.build(widePath(s.path), zedx::dshow::GrabbedFormat::Bgr24,
                         &recorder, missingCodec))) {
    return std::nullopt;
  }
  PlatformLimit limit;
  limit.frames = s.spec.frames;
  if (SUCCEEDED(graph.seekToTime(0))) {
    play(graph);
  }
  const std::vector<double> times = recorder.times();
  if (times.empty()) return std::nullopt;
  const double frameDuration =
      static_cast<double>(s.spec.rateDen) / s.spec.rateNum;
  limit.delivered = static_cast<std::int64_t>(times.size());
  // Sample times are starts, so one frame is added for the last: at 30 fps, 60 frames starting
  // from 0 to 1.967 s last 2.0 s.
  limit.deliveredSeconds = times.back() - times.front() + frameDuration;
  limit.statedSeconds = graph.facts().seconds.value_or(0.0);
  // Allows one frame of slack: 57 of 60 frames at 30 fps last 1.9 s, and 1.933 is still below a
  // stated 2.0. An unknown length counts as 0, which rules out stopping early.
  limit.stopsEarly =
      limit.delivered < limit.frames &&
      limit.deliveredSeconds + frameDuration < limit.statedSeconds;
  limit.firstTime = times.front();
  limit.timesNotFromTheSeek = std::fabs(limit.firstTime) > frameDuration;
  if (!limit.stopsEarly && !limit.timesNotFromTheSeek) return std::nullopt;

  std::ostringstream text;
  text << "this system's DirectShow";
  if (limit.stopsEarly) {
    text << " delivers " << limit.delivered << " of the " << limit.frames
         << " frames of " << s.name << " (" << limit.deliveredSeconds
         << " s of the " << limit.statedSeconds << " s it states)";
  }
  if (limit.stopsEarly && limit.timesNotFromTheSeek) text << ", and";
  if (limit.timesNotFromTheSeek) {
    text << " stamps the first frame after a seek to the start "
         << limit.firstTime << " s instead of 0";
  }
  text << " (shown by a probe of the graph)";
  limit.description = text.str();
  return limit;
}

}  // namespace

std::optional<PlatformLimit> platformLimit(const Sample& s) {
  if (s.spec.container != Container::Mpeg1) return std::nullopt;
  // A cut copy plays short by design: its original shows the splitter.
  for (const std::string& original : cutSampleNames()) {
    if (s.name == qf_test::cutCopyName(original, kCutFraction)) {
      // Recurses before the mutex is taken, as one thread must not lock a std::mutex twice.
      return platformLimit(sample(original));
    }
  }
  static std::mutex mutex;
  static std::map<std::string, std::optional<PlatformLimit>> probed;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = probed.find(s.path);
  // The lock is held through the probe, so a second caller waits for the result; an empty result
  // is kept too.
  if (found == probed.end()) found = probed.emplace(s.path, probe(s)).first;
  return found->second;
}

}  // namespace qf_test::e2e
