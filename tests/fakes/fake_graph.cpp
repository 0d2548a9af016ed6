// The fake graph: FileCaptureGraph's members over a scripted Impl.
#include "fakes/fake_graph.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "fakes/memory_sample.h"
#include "korvobjsys/wait.h"
#include "zedx/exceptions.h"
#include "zedx/file_capture_graph.h"

namespace zedx::fake {

namespace {

// Plays a file-reading graph from a script, without decoding anything. Tests put a script into one
// process-wide state; a new graph copies it, and logged host calls and handed-over frames are
// appended to lists in that state for the tests to read back. start launches a thread running
// stream, which takes frames under the graph's own mutex and passes them to the callback outside
// it. stop, reset, a successful new start and destruction all end that thread through halt, which
// joins it. Flags under the graph's mutex carry the stop, the lockstep release and the end of the
// stream between host and thread.
struct Shared {
  std::mutex mutex;
  // Guarded by mutex.
  Script script;
  std::vector<std::string> calls;
  std::vector<std::int64_t> handedOver;
};

// A function-local static is built on first use under the language's own guard, so it is ready
// whichever thread or static initialiser asks first.
Shared& shared() {
  static Shared instance;
  return instance;
}

// Raised on the host thread before the thread is made and lowered as the last step of the thread's
// body. A run therefore counts by the time start returns, and no longer counts once halt has
// joined it.
std::atomic<int> threadsAlive{0};

void record(std::string entry) {
  Shared& state = shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.calls.push_back(std::move(entry));
}

void recordHandOver(std::int64_t frame) {
  Shared& state = shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.handedOver.push_back(frame);
}

Script currentScript() {
  Shared& state = shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  return state.script;
}

// The result has the fallback's type, not that of the map's values, so callers pass the fallback
// in the type they need, such as the largest int64_t for a limit never reached.
template <typename Map, typename Key, typename Value>
Value lookup(const Map& map, const Key& key, Value fallback) {
  const auto found = map.find(key);
  return found == map.end() ? fallback : found->second;
}

}  // namespace

std::uint8_t indexPattern(std::int64_t frame, int x, int y, int channel) {
  // The sum is kept modulo 256. Frame 7 at (2, 1), channel 1, gives 259 + 6 + 11 + 85 = 361,
  // stored as 105. 37 is odd, so frames 0 to 255 give different bytes at one place; frame 256
  // looks like frame 0 again.
  return static_cast<std::uint8_t>(frame * 37 + x * 3 + y * 11 + channel * 85);
}

Script makeScript(int width, int height, std::int64_t frames, double fps,
                  bool framesStated) {
  Script script;
  DXMediaInfo video;
  video.setVideo(width, height, fps);
  script.videoInfo = video;
  // 3 frames at 25 fps last 0.12 s and are stamped 0, 0.04 and 0.08: the duration reaches one
  // frame past the last stamp. fps must not be 0.
  script.durationInSeconds = static_cast<double>(frames) / fps;
  if (framesStated) {
    script.durationInFrames = frames;
  }
  for (std::int64_t i = 0; i < frames; ++i) {
    script.frameTimes.push_back(static_cast<double>(i) / fps);
  }
  return script;
}

void setScript(const Script& script) {
  Shared& state = shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  // Script and lists change under one lock, so no reader sees the new script beside old entries. A
  // graph still running keeps its old script and goes on adding to the emptied lists; end it first
  // where counts matter.
  state.script = script;
  state.calls.clear();
  state.handedOver.clear();
}

std::vector<std::string> log() {
  Shared& state = shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  return state.calls;
}

void clearLog() {
  Shared& state = shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  // The hand-over list stays, so a test can drop the calls made so far and still see the frames
  // since setScript.
  state.calls.clear();
}

std::string positionInSecondsCall(double seconds) {
  char text[64];
  // 17 significant digits tell any two doubles apart, so equal text means an equal time; 0.1 reads
  // 0.10000000000000001. The longest such number has 24 characters, which fits the buffer with the
  // name around it.
  std::snprintf(text, sizeof text, "setPositionInSeconds(%.17g)", seconds);
  return text;
}

std::string positionInFramesCall(std::int64_t frame) {
  return "setPositionInFrames(" + std::to_string(frame) + ")";
}

std::size_t countInLog(const std::string& entry) {
  std::size_t count = 0;
  for (const std::string& call : log()) {
    count += call == entry ? 1 : 0;
  }
  return count;
}

int runningThreads() { return threadsAlive.load(); }

std::vector<std::int64_t> handedOver() {
  Shared& state = shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  return state.handedOver;
}

std::size_t sampleStride(int width) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  // Rounds up to a multiple of 4: width 5 has 15 bytes and gives 16, width 4 has 12 and stays at
  // 12.
  return (rowBytes + 3) / 4 * 4;
}

std::vector<std::uint8_t> makeSample(const Script& script, std::int64_t frame) {
  const int width = script.videoInfo ? script.videoInfo->getVideoWidth() : 0;
  const int height = script.videoInfo ? script.videoInfo->getVideoHeight() : 0;
  const std::size_t stride = sampleStride(width);
  // The whole buffer starts as padding and the loop overwrites the first width * 3 bytes of a row,
  // so what is left at the row's end still holds kPaddingByte. Without video info both sizes are 0
  // and the sample is empty.
  std::vector<std::uint8_t> bytes(stride * static_cast<std::size_t>(height),
                                  kPaddingByte);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bytes.data() + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        row[x * 3 + c] = script.pixels(frame, x, y, c);
      }
    }
  }
  return bytes;
}

std::vector<std::uint8_t> planarPicture(const Script& script,
                                        std::int64_t frame) {
  const int width = script.videoInfo ? script.videoInfo->getVideoWidth() : 0;
  const int height = script.videoInfo ? script.videoInfo->getVideoHeight() : 0;
  const std::size_t plane =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> bytes(plane * 3);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Same pixel function and channel number as makeSample, laid out plane after plane without
        // padding. For 4x2 pixels a plane is 8 bytes, so channel 1 at (2, 1) lands at 8 + 4 + 2 =
        // 14.
        bytes[plane * static_cast<std::size_t>(c) +
              static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
              static_cast<std::size_t>(x)] = script.pixels(frame, x, y, c);
      }
    }
  }
  return bytes;
}

}  // namespace zedx::fake

namespace zedx {

class FileCaptureGraph::Impl {
 public:
  explicit Impl(fake::Script script) : script(std::move(script)) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // The thread uses this object's members, so it has to be joined before they go; destroying a
  // std::thread that is still joinable would also terminate the program.
  ~Impl() { halt(false); }

  HRESULT render(bool useDecoderThreads) {
    // Counted and logged before the scripted exception is thrown, so a failing call uses up its
    // number: an entry at 0 fails the first render and leaves the second to renderStatus.
    const int call = renderCalls++;
    fake::record("render(format=" + std::to_string(format) +
                 ",flag=" + std::to_string(useDecoderThreads ? 1 : 0) + ")");
    const auto failure = script.filterFailureAt.find(call);
    if (failure != script.filterFailureAt.end()) {
      throw FilterCreationException(E_FAIL, failure->second.c_str());
    }
    return script.renderStatus[format == FORMAT_YCBCR444 ? 1 : 0];
  }

  void reset() {
    fake::record("reset");
    // Joined before the callback is dropped, so no frame reaches it after reset returns. The
    // position is not rewound.
    halt(false);
    callback = nullptr;
  }

  void setVideoCallback(IMediaCB* newCallback, VideoFrameFormat newFormat) {
    fake::record("setVideoCallback(" + std::to_string(newFormat) + ")");
    callback = newCallback;
    format = newFormat;
  }

  std::string getMissingCodecName() const { return script.missingCodecName; }

  const DXMediaInfo* getVideoInfo() const {
    // Points into this graph's own copy of the script, so it is valid as long as the graph lives;
    // null when the script states no video.
    return script.videoInfo ? &*script.videoInfo : nullptr;
  }
  const DXMediaInfo* getAudioInfo() const {
    return script.audioInfo ? &*script.audioInfo : nullptr;
  }

  double getDurationInSeconds() const {
    return known(script.durationInSeconds, "seconds");
  }
  std::int64_t getDurationInFrames() const {
    return known(script.durationInFrames, "frames");
  }
  std::int64_t getDurationInSamples() const {
    return known(script.durationInSamples, "samples");
  }

  HRESULT start(bool /*unused*/) {
    fake::record("start");
    // A failure returns before halt, so a run already going continues, and it does not advance
    // runs. If call 0 fails and call 1 succeeds, call 1 is run 0 in the maps kept by run.
    const HRESULT status =
        fake::lookup(script.startStatusAt, startCalls++, S_OK);
    if (FAILED(status)) {
      return status;
    }
    halt(false);
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopRequested = false;
      deliverAhead = false;
      released = false;
      // position and repeatPending are kept, so a run goes on where the last one left off unless a
      // position was set. Started at the end, the graph reports itself finished at once.
      finished = nothingLeft();
    }
    const int run = runs++;
    ++fake::threadsAlive;
    thread = std::thread([this, run, target = callback] {
      stream(run, target);
      --fake::threadsAlive;
    });
    return status;
  }

  HRESULT stop() {
    fake::record("stop");
    const HRESULT status = fake::lookup(script.stopStatusAt, stopCalls++, S_OK);
    // The run ends whatever status the script gives: a scripted failure changes just the return
    // value.
    halt(true);
    return status;
  }

  bool isStreamFinished() const {
    const std::lock_guard<std::mutex> lock(mutex);
    if (script.lockstep) {
      // A flag, not a count: asking twice before the thread wakes lets one frame go. Asking before
      // the thread waits is not lost, since the flag stays up until taken. The lock is held to the
      // return, so the answer describes the state before the released frame.
      released = true;
      wake.notify_all();
    }
    return finished;
  }

  void setPositionInFrames(std::int64_t frame) {
    fake::record(fake::positionInFramesCall(frame));
    const std::lock_guard<std::mutex> lock(mutex);
    // frameCount() itself is allowed and means nothing is left to hand over. Dropping
    // repeatPending keeps an owed repeat of the old position from turning up after the seek.
    position = std::max<std::int64_t>(0, std::min(frame, frameCount()));
    repeatPending = false;
  }

  void setPositionInSeconds(double seconds) {
    fake::record(fake::positionInSecondsCall(seconds));
    std::int64_t first = 0;
    // Picks the last frame stamped at or before the time, also when stamps are out of order. With
    // stamps 0, 0.04, 0.08, 0.12 a seek to 0.1 gives frame 2, or 1 with earlierOnTimeSeek 1. A
    // time before them all gives 0, one past the end the last frame.
    for (std::int64_t i = 0; i < frameCount(); ++i) {
      if (script.frameTimes[static_cast<std::size_t>(i)] <= seconds) {
        first = i;
      }
    }
    first = std::max<std::int64_t>(0, first - script.earlierOnTimeSeek);
    const std::lock_guard<std::mutex> lock(mutex);
    position = first;
    repeatPending = false;
  }

 private:
  struct Item {
    std::int64_t frame;
    double time;
  };

  template <typename Value>
  static Value known(const std::optional<Value>& value, const char* unit) {
    if (!value) {
      throw DurationUnsupportedException(
          (std::string("the fake graph states no length in ") + unit).c_str());
    }
    return *value;
  }

  std::int64_t frameCount() const {
    return static_cast<std::int64_t>(script.frameTimes.size());
  }

  // Under mutex.
  bool nothingLeft() const {
    return position >= frameCount() && !repeatPending;
  }

  // Under mutex. The next hand-over; marks the stream finished before its
  // final frame goes out, as the real graph does.
  std::optional<Item> takeItem() {
    std::optional<Item> item;
    if (repeatPending) {
      repeatPending = false;
      // position has already moved past the frame, hence the - 1. If the last of 3 frames is
      // repeated, its first hand-over leaves position at 3 with the repeat owed, so finished stays
      // false until the repeat is taken.
      item = Item{position - 1, script.repeatWithTime.at(position - 1)};
    } else if (position < frameCount()) {
      const std::int64_t frame = position++;
      item = Item{frame, script.frameTimes[static_cast<std::size_t>(frame)]};
      repeatPending = script.repeatWithTime.count(frame) != 0;
    }
    finished = nothingLeft();
    return item;
  }

  void stream(int run, IMediaCB* target) {
    const std::int64_t stall = fake::lookup(
        script.stallAfter, run, std::numeric_limits<std::int64_t>::max());
    const std::int64_t interrupt = fake::lookup(
        script.interruptAfter, run, std::numeric_limits<std::int64_t>::max());
    const double shift = fake::lookup(script.timeShiftInRun, run, 0.0);
    const std::int64_t endAt = fake::lookup(
        script.endAfterInRun, run, std::numeric_limits<std::int64_t>::max());
    std::int64_t handed = 0;
    // A sample that cannot be captured posts only its drop, which may end
    // the read: no batch follows it to wait for.
    bool awaitBatch = true;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // Checked before a frame is taken, so the position stays at the next frame while the run
      // hangs here. Leaving by break, unlike the returns below, goes on to the frames decoded
      // ahead.
      if (handed >= stall || handed >= interrupt) {
        wake.wait(lock, [this] { return stopRequested; });
        break;
      }
      if (script.lockstep && awaitBatch) {
        wake.wait(lock, [this] { return released || stopRequested; });
        released = false;
      }
      if (stopRequested) {
        break;
      }
      const std::optional<Item> item = takeItem();
      if (!item) {
        return;
      }
      // With endAt 3 the third hand-over comes when handed is 2. finished is set before that frame
      // goes out, so a host that asks while servicing it already learns that it is the last.
      if (handed + 1 >= endAt) {
        finished = true;
      }
      // The callback runs unlocked: it may take long, and the host must be able to call
      // isStreamFinished or stop meanwhile.
      lock.unlock();
      handOver(target, Item{item->frame, item->time + shift});
      if (handed + 1 >= endAt) {
        return;
      }
      awaitBatch = script.pointerFailure.count(item->frame) == 0;
      ++handed;
      if (handed == interrupt) {
        korvobjsys::fcns::raiseUserInterrupt();
      }
      lock.lock();
    }
    // Frames already decoded when the stop came still go out.
    for (int i = 0; deliverAhead && i < script.aheadOnStop; ++i) {
      // Runs only for stop, since other callers of halt leave deliverAhead false. These frames
      // ignore lockstep and the per-run limits, and they advance the position, so the next run
      // starts after them.
      const std::optional<Item> item = takeItem();
      if (!item) {
        return;
      }
      lock.unlock();
      handOver(target, Item{item->frame, item->time + shift});
      lock.lock();
    }
  }

  // The frame's planar picture, held as the graph's pool holds its own.
  std::shared_ptr<const qf_ext::PlanarPicture> sharedPlanes(
      std::int64_t frame) const {
    struct Held {
      qf_ext::PlanarPicture picture;
      std::vector<std::uint8_t> bytes;
    };
    if (!script.videoInfo) return nullptr;
    auto held = std::make_shared<Held>();
    held->bytes = fake::planarPicture(script, frame);
    held->picture.width = script.videoInfo->getVideoWidth();
    held->picture.height = script.videoInfo->getVideoHeight();
    const std::size_t plane = held->picture.planeBytes();
    for (int channel = 0; channel < 3; ++channel) {
      held->picture.planes[channel] = held->bytes.data() + channel * plane;
    }
    // The returned pointer addresses the picture but owns the whole Held, so the bytes its planes
    // point into live as long as a receiver keeps it. The address is taken before held is moved
    // away.
    const qf_ext::PlanarPicture* planes = &held->picture;
    return std::shared_ptr<const qf_ext::PlanarPicture>(std::move(held),
                                                        planes);
  }

  // Streaming thread, outside the lock.
  void handOver(IMediaCB* target, const Item& item) {
    // The bytes and the samples are locals and their AddRef keeps nothing alive, so a callback has
    // to copy what it needs before onBuffer returns. Shared planes are the exception, being owned
    // by their pointer.
    std::vector<std::uint8_t> bytes = fake::makeSample(script, item.frame);
    const auto failure = script.pointerFailure.find(item.frame);
    fake::MemorySample memorySample(
        failure == script.pointerFailure.end() ? bytes.data() : nullptr,
        failure == script.pointerFailure.end() ? S_OK : failure->second);
    std::unique_ptr<fake::SharingMemorySample> sharing;
    if (script.sharePlanes && format == FORMAT_RGB24 &&
        failure == script.pointerFailure.end()) {
      sharing = std::make_unique<fake::SharingMemorySample>(
          bytes.data(), sharedPlanes(item.frame));
    }
    IMediaSample& sample =
        sharing ? static_cast<IMediaSample&>(*sharing) : memorySample;
    // Recorded before the callback sees the frame, and also for samples whose GetPointer fails or
    // when no callback is installed.
    fake::recordHandOver(item.frame);
    if (target == nullptr) {
      return;
    }
    try {
      target->onBuffer(item.time, &sample);
    } catch (...) {
      // No exception crosses a thread; the sample is lost, as it would be.
    }
  }

  // Host thread. Ends the run; with ahead, the frames decoded ahead still
  // go out first.
  void halt(bool ahead) {
    // Covers a graph never started and one already halted, so repeated calls do nothing. A thread
    // that ran to its end is still joinable and is joined below.
    if (!thread.joinable()) {
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      // Set under the mutex the waits use; otherwise the thread could test its condition, miss the
      // notification and sleep for good. The join comes after the lock is released, because the
      // thread needs the mutex to leave.
      stopRequested = true;
      deliverAhead = ahead;
    }
    wake.notify_all();
    thread.join();
  }

  // Const for the graph's whole life, so both threads read it without the lock.
  const fake::Script script;

  // Host thread only; a run copies the callback when it starts.
  IMediaCB* callback = nullptr;
  VideoFrameFormat format = FORMAT_RGB24;
  int renderCalls = 0;
  int startCalls = 0;
  int stopCalls = 0;
  int runs = 0;
  std::thread thread;

  // Guarded by mutex.
  mutable std::mutex mutex;
  mutable std::condition_variable wake;
  std::int64_t position = 0;
  bool repeatPending = false;
  bool stopRequested = false;
  bool deliverAhead = false;
  bool finished = false;
  mutable bool released = false;
};

FileCaptureGraph::FileCaptureGraph(const std::string& /*filename*/)
    : impl(std::make_unique<Impl>(fake::currentScript())) {}

// Logged before impl is destroyed, so a run still going at this point is joined after the entry is
// made.
FileCaptureGraph::~FileCaptureGraph() { fake::record("destroyed"); }

HRESULT FileCaptureGraph::render(bool useDecoderThreads) {
  return impl->render(useDecoderThreads);
}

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

HRESULT FileCaptureGraph::start(bool unused) { return impl->start(unused); }

HRESULT FileCaptureGraph::stop() { return impl->stop(); }


bool FileCaptureGraph::isStreamFinished() const {
  return impl->isStreamFinished();
}

void FileCaptureGraph::setPositionInFrames(std::int64_t n) {
  impl->setPositionInFrames(n);
}

void FileCaptureGraph::setPositionInSeconds(double seconds) {
  impl->setPositionInSeconds(seconds);
}

}  // namespace zedx
