// The graph of one file on DirectShow: a filter graph (see filter_graph.h)
// whose grabber converts every sample into the frame queue on DirectShow's
// streaming thread, and the graph's delivery thread, which polls the graph's
// events in short slices and hands the queued frames to the callback.
//
// Between runs DirectShow's graph keeps running until the queue is full, so
// that a start without a position goes on with the next frame. A position
// halts it, seeks, and the next start runs it again.
//
// Both bools are not used: DirectShow picks its decoders' threads itself.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "com.h"
#include "filter_graph.h"
#include "frame_queue.h"
#include "frame_sample.h"
#include "grabber_callback.h"
#include "playlist_resolver.h"
#include "qf_ext/graph_statistics.h"
#include "zedx/exceptions.h"
#include "zedx/file_capture_graph.h"
#include "zedx/status.h"

namespace zedx {
namespace {

// Frames converted ahead of delivery; also the frames whose times give the
// rate of a stream that states none.
constexpr std::size_t kQueueFrames = 8;
// How long the delivery thread waits for a frame before it looks at the
// graph's events again.
constexpr std::chrono::milliseconds kEventSlice{10};
// How long a start waits for the first frame or the end.
constexpr std::chrono::seconds kFirstFrameWait{10};

std::wstring widePath(const std::string& path) {
  if (path.empty()) return std::wstring();
  const int length = MultiByteToWideChar(
      CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                      wide.data(), length);
  return wide;
}

dshow::GrabbedFormat grabbedFormatOf(
    FileCaptureGraph::VideoFrameFormat format) {
  return format == FileCaptureGraph::FORMAT_YCBCR444
             ? dshow::GrabbedFormat::Yuy2
             : dshow::GrabbedFormat::Bgr24;
}

// A graph started without a position starts with frame 0.
struct Position {
  enum class Kind { Frame, Seconds };
  Kind kind = Kind::Frame;
  std::int64_t frame = 0;
  double seconds = 0.0;
};

}  // namespace

class FileCaptureGraph::Impl {
 public:
  explicit Impl(std::string filename) : filename(std::move(filename)) {}
  ~Impl() { reset(); }

  HRESULT render();
  void reset();
  void setVideoCallback(IMediaCB* newCallback, VideoFrameFormat newFormat) {
    stopThread();
    callback = newCallback;
    format = newFormat;
  }
  std::string getMissingCodecName() const { return missingCodec; }
  const DXMediaInfo* getVideoInfo() const {
    return videoInfo ? &*videoInfo : nullptr;
  }
  const DXMediaInfo* getAudioInfo() const {
    return graph && graph->facts().audio ? &*graph->facts().audio : nullptr;
  }
  double getDurationInSeconds() const;
  std::int64_t getDurationInFrames() const;
  std::int64_t getDurationInSamples() const;
  HRESULT start();
  HRESULT stop() {
    stopThread();
    return S_OK;
  }
  bool isStreamFinished() const {
    return !graph || finished.load(std::memory_order_acquire);
  }
  void setPosition(const Position& position);
  qf_ext::GraphStatistics getStatistics() const;
  // Nested, so it reaches the graph's Impl for qf_ext::graphStatistics.
  static qf_ext::GraphStatistics statisticsOf(const FileCaptureGraph& graph) {
    return graph.impl->getStatistics();
  }

 private:
  void release();
  void halt();
  HRESULT seek(const Position& position);
  double measureFrameRate(double stated);
  void waitForFirstFrame();
  void stopThread();
  void deliverFrames();
  bool stopRequested();

  const std::string filename;
  // The host thread's COM, from the first render to destruction.
  std::unique_ptr<dshow::ComApartment> apartment;

  // Host thread only; while a run goes, the delivery thread uses callback
  // and graph's events, and DirectShow's thread the grabber callback.
  IMediaCB* callback = nullptr;
  VideoFrameFormat format = FORMAT_RGB24;
  std::string missingCodec;
  std::optional<DXMediaInfo> videoInfo;
  std::optional<Position> pending;
  // True while DirectShow's graph runs (between runs of ours too).
  bool graphRunning = false;
  // In a numbered stream, the number of the next frame the delivery thread
  // takes (written by it during a run).
  std::int64_t nextFrame = -1;
  // The time of a time-positioned stream's first frame.
  double firstFrameSeconds = 0.0;

  // Any thread.
  std::atomic<bool> finished{false};
  std::atomic<std::int64_t> delivered{0};
  dshow::FrameQueue queue{kQueueFrames};
  // Before the graph, which holds a reference to it until it is released.
  dshow::GrabberCallback grabberCallback{queue};
  std::unique_ptr<dshow::FilterGraph> graph;

  // The delivery thread and its stop flag (guarded by stopMutex).
  std::mutex stopMutex;
  bool stopFlag = false;
  std::thread worker;
};

HRESULT FileCaptureGraph::Impl::render() {
  release();
  if (!apartment) apartment = std::make_unique<dshow::ComApartment>();
  missingCodec.clear();
  av::ResolvedSource resolved = av::resolveSource(filename);
  if (FAILED(resolved.status)) return resolved.status;

  auto built = std::make_unique<dshow::FilterGraph>();
  const HRESULT status =
      built->build(widePath(resolved.path), grabbedFormatOf(format),
                   &grabberCallback, missingCodec);
  if (FAILED(status)) return status;
  const dshow::GraphFacts& facts = built->facts();
  grabberCallback.setLayout(dshow::FrameLayout(
      grabbedFormatOf(format), facts.width, facts.height, facts.bottomUp));
  grabberCallback.numbering().setEmptyFrames(facts.emptyFrames);
  graph = std::move(built);
  pending.reset();
  double rate = facts.frameDuration > 0
                    ? 1e7 / static_cast<double>(facts.frameDuration)
                    : 0.0;
  if (!facts.frames) rate = measureFrameRate(rate);
  DXMediaInfo info;
  info.setVideo(facts.width, facts.height, rate);
  info.setFormatName(facts.videoFormatName);
  videoInfo = info;
  finished.store(false, std::memory_order_release);
  return S_OK;
}

// The media types of streams without a stated length (ASF, MPEG-1) give no
// dependable rate: it is taken from the first frames' times instead.
double FileCaptureGraph::Impl::measureFrameRate(double stated) {
  if (FAILED(seek(Position{})) || FAILED(graph->run())) {
    halt();
    return stated;
  }
  graphRunning = true;
  const auto deadline = std::chrono::steady_clock::now() + kFirstFrameWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (graph->pollEnded()) queue.finish();
    if (queue.waitFor(queue.capacityFrames(), kEventSlice)) break;
  }
  const std::vector<double> times = queue.queuedTimes();
  halt();
  if (!times.empty()) firstFrameSeconds = times.front();
  if (times.size() < 2 || !(times.back() > times.front())) return stated;
  return static_cast<double>(times.size() - 1) / (times.back() - times.front());
}

void FileCaptureGraph::Impl::release() {
  stopThread();
  halt();
  graph.reset();
  videoInfo.reset();
  pending.reset();
  finished.store(false, std::memory_order_release);
}

void FileCaptureGraph::Impl::reset() {
  release();
  callback = nullptr;
}

// DirectShow's thread may wait in the queue for room: flushing lets it out,
// so that the graph can stop.
void FileCaptureGraph::Impl::halt() {
  if (graph && graphRunning) {
    queue.setFlushing(true);
    graph->halt();
    queue.setFlushing(false);
    // An end reported for the old stream must not end the next one.
    graph->pollEnded();
  }
  graphRunning = false;
  queue.clear();
}

double FileCaptureGraph::Impl::getDurationInSeconds() const {
  if (!graph) throw DurationUnsupportedException("The graph is not rendered.");
  if (!graph->facts().seconds) {
    throw DurationUnsupportedException(
        "The length of this file in seconds cannot be determined.");
  }
  return *graph->facts().seconds;
}

std::int64_t FileCaptureGraph::Impl::getDurationInFrames() const {
  if (!graph) throw DurationUnsupportedException("The graph is not rendered.");
  if (!graph->facts().frames) {
    throw DurationUnsupportedException(
        "This file does not state its number of frames.");
  }
  return *graph->facts().frames;
}

std::int64_t FileCaptureGraph::Impl::getDurationInSamples() const {
  if (!graph) throw DurationUnsupportedException("The graph is not rendered.");
  if (!graph->facts().audio) return 0;
  if (!graph->facts().audioSamples) {
    throw DurationUnsupportedException(
        "The length of this file's audio cannot be determined.");
  }
  return *graph->facts().audioSamples;
}

void FileCaptureGraph::Impl::setPosition(const Position& position) {
  stopThread();
  // A numbered stream that has not yet reached the frame goes on to it, so
  // that consecutive reads do not decode from the start again.
  if (graphRunning && position.kind == Position::Kind::Frame &&
      grabberCallback.numbering().numbered() && position.frame >= nextFrame) {
    queue.dropBefore(position.frame);
    pending.reset();
    return;
  }
  halt();
  pending = position;
}

HRESULT FileCaptureGraph::Impl::start() {
  if (!graph) return ZEDX_E_NOT_RENDERED;
  stopThread();
  if (!graphRunning) {
    // A graph that was halted (or never ran) starts from the position asked
    // for, or from the beginning.
    const Position position = pending.value_or(Position{});
    pending.reset();
    const HRESULT status = seek(position);
    if (FAILED(status)) return status;
    const HRESULT running = graph->run();
    if (FAILED(running)) return running;
    graphRunning = true;
  }
  waitForFirstFrame();
  finished.store(queue.drained(), std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(stopMutex);
    stopFlag = false;
  }
  worker = std::thread([this] { deliverFrames(); });
  return S_OK;
}

HRESULT FileCaptureGraph::Impl::seek(const Position& position) {
  dshow::FrameNumbering& numbering = grabberCallback.numbering();
  queue.clear();
  grabberCallback.restart();
  grabberCallback.setSoughtTime(std::nullopt);
  REFERENCE_TIME base = 0;
  HRESULT status = S_OK;
  if (position.kind == Position::Kind::Seconds) {
    // Up to the first frame, the start itself: a source without an index
    // (a cut ASF file) lands on no key frame otherwise.
    if (position.seconds > firstFrameSeconds + 1e-6) {
      base = static_cast<REFERENCE_TIME>(std::llround(position.seconds * 1e7));
    }
    status = graph->seekToTime(base);
    grabberCallback.setSoughtTime(position.seconds);
    numbering.beginUnnumbered();
  } else if (graph->facts().seeksByFrame) {
    status = graph->seekToFrame(position.frame, base);
    numbering.beginNumbered(position.frame);
  } else {
    // The time stamps cannot be trusted to find a frame (see
    // frame_numbering.h): from the start, counting.
    status = graph->seekToTime(0);
    numbering.beginNumbered(0);
  }
  if (numbering.numbered()) {
    queue.dropBefore(position.frame);
    const std::optional<std::int64_t>& stated = graph->facts().frames;
    queue.padThrough(stated ? *stated - 1 : -1);
  }
  // Frames before the one asked for are never delivered: the next one
  // taken is that one at the earliest.
  nextFrame = numbering.numbered() ? position.frame : -1;
  grabberCallback.setTimeBase(static_cast<double>(base) / 1e7);
  return status;
}

// Until a frame is queued or the end is known: a run with nothing to
// deliver must be finished from its start, since no frame will ever wake
// the host.
void FileCaptureGraph::Impl::waitForFirstFrame() {
  const auto deadline = std::chrono::steady_clock::now() + kFirstFrameWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (graph->pollEnded()) queue.finish();
    if (queue.waitFor(1, kEventSlice)) return;
  }
}

void FileCaptureGraph::Impl::stopThread() {
  if (!worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(stopMutex);
    stopFlag = true;
  }
  queue.wake();
  worker.join();
}

bool FileCaptureGraph::Impl::stopRequested() {
  std::lock_guard<std::mutex> lock(stopMutex);
  return stopFlag;
}

void FileCaptureGraph::Impl::deliverFrames() {
  // The graph's objects are used from this thread too.
  dshow::ComApartment threadApartment;
  while (!stopRequested()) {
    try {
      if (graph->pollEnded()) queue.finish();
      dshow::FrameQueue::Frame* frame = queue.take(kEventSlice);
      if (frame == nullptr) {
        if (queue.drained()) finished.store(true, std::memory_order_release);
        continue;
      }
      // Known before the last frame is handed over, so that the host never
      // waits for one that will not come.
      if (frame->last) finished.store(true, std::memory_order_release);
      if (frame->index >= 0) nextFrame = frame->index + 1;
      if (callback != nullptr) {
        dshow::FrameSample sample(frame->bytes.data());
        try {
          callback->onBuffer(frame->seconds, &sample);
        } catch (...) {
          // The callback's failure is its own; the stream goes on.
        }
      }
      ++delivered;
      queue.release();
    } catch (...) {
      // Nothing may leave the thread; the run ends as an end of stream.
      finished.store(true, std::memory_order_release);
      break;
    }
  }
}

qf_ext::GraphStatistics FileCaptureGraph::Impl::getStatistics() const {
  qf_ext::GraphStatistics statistics;
  statistics.framesDecoded = grabberCallback.samplesSeen();
  statistics.framesConverted = grabberCallback.samplesSeen();
  statistics.framesDelivered = delivered.load();
  return statistics;
}

FileCaptureGraph::FileCaptureGraph(const std::string& filename)
    : impl(std::make_unique<Impl>(filename)) {}

FileCaptureGraph::~FileCaptureGraph() { reset(); }

HRESULT FileCaptureGraph::render(bool /*flag*/) { return impl->render(); }

void FileCaptureGraph::reset() { impl->reset(); }

void FileCaptureGraph::setVideoCallback(IMediaCB* callback,
                                        VideoFrameFormat format) {
  impl->setVideoCallback(callback, format);
}

std::string FileCaptureGraph::getMissingCodecName() const {
  return impl->getMissingCodecName();
}

const DXMediaInfo* FileCaptureGraph::getVideoInfo() const {
  return impl->getVideoInfo();
}

const DXMediaInfo* FileCaptureGraph::getAudioInfo() const {
  return impl->getAudioInfo();
}

double FileCaptureGraph::getDurationInSeconds() const {
  return impl->getDurationInSeconds();
}

std::int64_t FileCaptureGraph::getDurationInFrames() const {
  return impl->getDurationInFrames();
}

std::int64_t FileCaptureGraph::getDurationInSamples() const {
  return impl->getDurationInSamples();
}

HRESULT FileCaptureGraph::start(bool /*flag*/) { return impl->start(); }

HRESULT FileCaptureGraph::stop() { return impl->stop(); }


bool FileCaptureGraph::isStreamFinished() const {
  return impl->isStreamFinished();
}

void FileCaptureGraph::setPositionInFrames(std::int64_t n) {
  Position position;
  position.kind = Position::Kind::Frame;
  position.frame = n;
  impl->setPosition(position);
}

void FileCaptureGraph::setPositionInSeconds(double seconds) {
  Position position;
  position.kind = Position::Kind::Seconds;
  position.seconds = seconds;
  impl->setPosition(position);
}

}  // namespace zedx

qf_ext::GraphStatistics qf_ext::graphStatistics(
    const zedx::FileCaptureGraph& graph) {
  return zedx::FileCaptureGraph::Impl::statisticsOf(graph);
}
