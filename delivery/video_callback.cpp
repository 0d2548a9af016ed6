#include "delivery/video_callback.h"

#include <utility>

#include "delivery/frame_capture.h"

namespace quarryflow {

DXVideoCallback::DXVideoCallback(korvutil::EventQueue* queue,
                                 IVideoFrameProcessor* processor)
    : DXMediaCallback(queue),
      processor(processor),
      countOnly(false),
      frameType(oxframekit::frametypes::RGB_8_3_INTERLEAVED) {}

DXVideoCallback::~DXVideoCallback() = default;

std::unique_ptr<korvutil::IEvent> DXVideoCallback::createEvent(
    double sampleTime, IMediaSample* sample) {
  if (sample == nullptr) {
    return nullptr;
  }
  if (countOnly) {
    return createCountEvent(sampleTime);
  }
  return createFrameEvent(sampleTime, sample);
}

std::unique_ptr<VideoFrameCountEvent> DXVideoCallback::createCountEvent(
    double sampleTime) {
  return std::make_unique<VideoFrameCountEvent>(sampleTime, processor);
}

std::unique_ptr<VideoFrameEvent> DXVideoCallback::createFrameEvent(
    double sampleTime, IMediaSample* sample) {
  std::unique_ptr<korvimframe::IFrame> frame;
  try {
    frame = captureFrame(getMediaInfo(), frameType, sample);
  } catch (...) {
    // Nothing on this thread may reach the user; the sample is dropped.
    return nullptr;
  }
  if (!frame) {
    return nullptr;
  }
  return std::make_unique<VideoFrameEvent>(sampleTime, std::move(frame),
                                           processor);
}

void DXVideoCallback::setFrameType(oxframekit::frametypes::FRAMETYPE type) {
  frameType = type;
}

void DXVideoCallback::setCountOnly(bool enabled) { countOnly = enabled; }

}  // namespace quarryflow
