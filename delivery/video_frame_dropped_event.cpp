/*
 * Reports one lost sample to the processor, as a time stamp and a reason, when the event is
 * executed.
 */
#include "delivery/video_frame_dropped_event.h"

namespace quarryflow {

VideoFrameDroppedEvent::VideoFrameDroppedEvent(double sampleTime,
                                               HRESULT reason,
                                               IVideoFrameProcessor* processor)
    : korvutil::IEvent(nullptr),
      sampleTime(sampleTime),
      reason(reason),
      processor(processor) {}

VideoFrameDroppedEvent::~VideoFrameDroppedEvent() = default;

bool VideoFrameDroppedEvent::execute() {
  processor->frameDropped(sampleTime, reason);
  // A lost sample still counts as a handled event, whatever the reason.
  return true;
}

}  // namespace quarryflow
