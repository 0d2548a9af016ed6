// Opening and teardown of a reader.
#include "korvbridge/kv_general_exception.h"
#include "plugin/host_errors.h"
#include "reader/dx_file_reader.h"
#include "zedx/exceptions.h"

namespace quarryflow {

// Links the streaming thread to waitForFrames: each post signals the event on which the host
// thread sleeps before it services the queue.
class DXFileReader::DXCommandQueueHandler
    : public korvutil::EventQueue::IEventQueueHandler {
 public:
  explicit DXCommandQueueHandler(korvutil::Event* wakeEvent)
      : wakeEvent(wakeEvent) {}

  // Streaming thread; the event itself is not looked at.
  void eventPosted(korvutil::EventQueue* /*queue*/) const override {
    wakeEvent->signal();
  }

 private:
  // Not owned. The reader declares its event ahead of the queue, so the event is built first and
  // destroyed after the queue that owns this handler.
  korvutil::Event* wakeEvent;
};

// Opening comes last because createGraph hands the queue and this reader to the video callback. If
// it throws, the destructor does not run; the members already built release themselves.
DXFileReader::DXFileReader(const korvutil::KvString& filename, bool graphFlag)
    : lumbrixcore::FileReader(filename),
      graphFlag(graphFlag),
      wakeEvent(std::make_unique<korvutil::Event>(false, false)),
      eventQueue(std::make_unique<korvutil::EventQueue>(
          new DXCommandQueueHandler(wakeEvent.get()))),
      requestController(
          std::make_unique<MediaRequestController<FrameNumber>>()),
      destination(nullptr),
      frameCounter(0),
      seekByFrames(true) {
  checkOpenResult(open());
}

DXFileReader::~DXFileReader() {
  if (graph) {
    graph->reset();
  }
}

// Properties are read only from a rendered graph. loadProperties reports failure by throwing, so
// its result carries nothing to pass on.
HRESULT DXFileReader::open() {
  const HRESULT status = createGraph();
  if (FAILED(status)) {
    return status;
  }
  loadProperties();
  return S_OK;
}

HRESULT DXFileReader::createGraph() {
  try {
    graph = std::make_unique<zedx::FileCaptureGraph>(getFilename());
    videoCallback = std::make_unique<DXVideoCallback>(eventQueue.get(), this);
    HRESULT status = renderVideo(zedx::FileCaptureGraph::FORMAT_RGB24);
    // Any RGB24 failure leads to a second attempt, whose status replaces the first. If RGB24 fails
    // and YCbCr 4:4:4 then ends in VFW_E_CANNOT_CONNECT, checkOpenResult reports a missing codec;
    // if the second succeeds, processFrame converts each picture.
    if (FAILED(status)) {
      status = renderVideo(zedx::FileCaptureGraph::FORMAT_YCBCR444);
    }
    if (FAILED(status)) {
      return status;
    }
    const zedx::DXMediaInfo* videoInfo = graph->getVideoInfo();
    // A graph that renders but has no video information is refused, so opening ends in the
    // initialization error.
    if (videoInfo == nullptr) {
      return E_UNEXPECTED;
    }
    // The callback needs the frame size before the first sample arrives.
    videoCallback->setMediaInfo(*videoInfo);
    return status;
  } catch (const zedx::FilterCreationException& error) {
    throw korvbridge::KvGeneralException(hosterrors::kDshowError.identifier,
                                         hosterrors::kDshowError.message,
                                         error.getMessage());
  }
}

HRESULT DXFileReader::renderVideo(
    zedx::FileCaptureGraph::VideoFrameFormat format) {
  if (graph) {
    // Undoes a failed earlier attempt; finds nothing to undo on the first.
    graph->reset();
  }
  graph->setVideoCallback(videoCallback.get(), format);
  const HRESULT status = graph->render(graphFlag);
  // Set only after success, so that the callback's frame type matches the format actually
  // rendered.
  if (SUCCEEDED(status) && videoCallback) {
    videoCallback->setFrameType(toFrameType(format));
  }
  return status;
}

oxframekit::frametypes::FRAMETYPE DXFileReader::toFrameType(
    zedx::FileCaptureGraph::VideoFrameFormat format) {
  return format == zedx::FileCaptureGraph::FORMAT_YCBCR444
             ? oxframekit::frametypes::YCBCR444_8_3_INTERLEAVED
             : oxframekit::frametypes::RGB_8_3_INTERLEAVED;
}

// The two codec statuses come first, to name the missing codecs; other failures get the general
// error. The graph exists here, as createGraph builds it before it returns any status.
void DXFileReader::checkOpenResult(HRESULT status) {
  if (status == VFW_E_CANNOT_CONNECT || status == VFW_E_CANNOT_RENDER) {
    const std::string names = graph->getMissingCodecName();
    throw korvbridge::KvGeneralException(hosterrors::kCodecNotFound.identifier,
                                         hosterrors::kCodecNotFound.message,
                                         names.c_str());
  }
  checkHResult(status, hosterrors::kInitializationError.identifier,
               hosterrors::kInitializationError.message);
}

}  // namespace quarryflow
