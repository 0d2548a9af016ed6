// The reader of one video file: the host's view of the file and the
// receiver of its decoded frames.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "delivery/audio_buffer_processor.h"
#include "delivery/audio_callback.h"
#include "delivery/video_callback.h"
#include "delivery/video_frame_processor.h"
#include "engine/frame_index.h"
#include "engine/media_request_controller.h"
#include "engine/time_key_less.h"
#include "korvimframe/iframe.h"
#include "korvutil/event.h"
#include "korvutil/event_queue.h"
#include "korvutil/kv_string.h"
#include "lumbrixcore/file_reader.h"
#include "oxframekit/frametypes.h"
#include "platform/hresult.h"
#include "zedx/file_capture_graph.h"

namespace quarryflow {

// Threads: every public operation runs on the host thread that owns the
// reader; the graph's streaming thread reaches the reader only by posting
// events to eventQueue, which the host thread services inside readFrames and
// countFrames. Between host calls the graph is stopped, destination is null
// and frameCounter 0.
//
// Opening happens in the constructor: either a ready reader results or a
// host error (korvbridge::KvGeneralException) leaves it. The host owns the
// reader and destroys it through any of its three interfaces.
class DXFileReader : public lumbrixcore::FileReader,
                     public IVideoFrameProcessor,
                     public IAudioBufferProcessor {
 public:
  DXFileReader(const korvutil::KvString& filename, bool graphFlag);
  // Resets the graph first, so no streaming call arrives while the rest is
  // released.
  ~DXFileReader() override;

  // Writes frames first..last, one after another from destination, and
  // returns how many were written. destination must have room for
  // last - first + 1 frames of getBitDepth() / 8 x width x height bytes and
  // is not kept after the call. Frames below 0 do not exist: a range that
  // begins below 0 writes frame 0 first, at destination; one that ends below
  // 0 writes nothing and returns 0.
  std::int64_t readFrames(std::int64_t first, std::int64_t last,
                          std::uint8_t* destination) override;
  // The stated number of frames, or, when the file states none, the number
  // found by playing it once (then stored).
  std::int64_t countFrames() override;

  // Frame processor: called while the host thread services frame events.
  void processFrame(double sampleTime, korvimframe::IFrame* frame) override;
  // As processFrame, for a picture already in the caller's layout: its three
  // planes are copied to destination.
  void processPicture(double sampleTime,
                      const qf_ext::PlanarPicture& picture) override;
  void countFrame(double sampleTime) override;
  // Numbers the frame like any other; raises kReadFailed when it was wanted.
  void frameDropped(double sampleTime, HRESULT reason) override;
  void processAudioBuffer() override;

  // True for a frame already numbered below the one now wanted (positioning
  // by time only).
  bool isStaleFrame(double sampleTime) const;
  // Records the time stamp of the frame just numbered (positioning by time
  // only).
  void recordFrameTime(double sampleTime);

 private:
  // Signals the reader's wake event on every post; owned by the queue.
  class DXCommandQueueHandler;
  // Numbers a delivered frame; true when it is to be written.
  bool acceptDelivered(double sampleTime);
  // After each frame serviced in a run: tells the callback how many posts
  // the run still takes, so that the graph delivers nothing beyond them.
  void frameServiced();
  // The frames the graph still has to deliver for this read, counted from
  // the next one; -1 when there is no bound.
  std::int64_t framesToDeliver() const;
  // Past a written frame of width x height pixels.
  void frameWritten(int width, int height);
  // Test access to the per-call state, which no public operation shows.
  friend class DXFileReaderProbe;

  HRESULT open();
  HRESULT createGraph();
  HRESULT renderVideo(zedx::FileCaptureGraph::VideoFrameFormat format);
  static oxframekit::frametypes::FRAMETYPE toFrameType(
      zedx::FileCaptureGraph::VideoFrameFormat format);
  void checkOpenResult(HRESULT status);

  HRESULT loadProperties();
  void loadVideoInfo();
  void loadAudioInfo();

  void runGraph();
  bool waitForFrames(double timeoutSeconds);
  void rewind();
  void seekToRequest();
  void forgetTimesFrom(FrameNumber frame);

  bool graphFlag;
  std::unique_ptr<zedx::FileCaptureGraph> graph;
  std::unique_ptr<DXVideoCallback> videoCallback;
  // Never filled: no audio is delivered.
  std::unique_ptr<DXAudioCallback> audioCallback;
  std::unique_ptr<korvutil::Event> wakeEvent;
  std::unique_ptr<korvutil::EventQueue> eventQueue;
  std::unique_ptr<MediaRequestController<FrameNumber>> requestController;
  // The caller's memory during a read; null otherwise.
  std::uint8_t* destination;
  std::int64_t frameCounter;
  // The last frame of this read (-1: no bound, a count), and the frames
  // serviced in its run, stale ones included.
  FrameNumber runLast = -1;
  std::int64_t servicedInRun = 0;
  // Every frame numbered while positioning by time, with its time stamp;
  // only grows.
  std::map<FrameNumber, double> frameTimes;
  // The reverse index, kept for one read (and from a count to the next read).
  TimeFrameMap timeFrames;
  // False for good when the graph cannot state the length in frames.
  bool seekByFrames;
  // The number of frames was found by countFrames, not stated.
  bool framesCounted = false;
};

}  // namespace quarryflow
