/*
 * Keeps a captured frame alive until the event is executed and lends it to the processor.
 */
#include "delivery/video_frame_event.h"

#include <utility>

namespace quarryflow {

VideoFrameEvent::VideoFrameEvent(double sampleTime,
                                 std::unique_ptr<korvimframe::IFrame> frame,
                                 IVideoFrameProcessor* processor)
    : korvutil::IEvent(nullptr),
      sampleTime(sampleTime),
      frame(std::move(frame)),
      processor(processor) {}

VideoFrameEvent::~VideoFrameEvent() = default;

bool VideoFrameEvent::execute() {
  // Only a borrowed pointer is passed, so it dangles once this event is destroyed.
  processor->processFrame(sampleTime, frame.get());
  return true;
}

}  // namespace quarryflow
