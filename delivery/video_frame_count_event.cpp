/*
 * Passes one time stamp to the processor when the event is executed.
 */
#include "delivery/video_frame_count_event.h"

namespace quarryflow {

VideoFrameCountEvent::VideoFrameCountEvent(double sampleTime,
                                           IVideoFrameProcessor* processor)
    : korvutil::IEvent(nullptr), sampleTime(sampleTime), processor(processor) {}

VideoFrameCountEvent::~VideoFrameCountEvent() = default;

bool VideoFrameCountEvent::isExecutable() const { return true; }

bool VideoFrameCountEvent::execute() {
  processor->countFrame(sampleTime);
  // countFrame returns nothing, so true means only that it did not throw.
  return true;
}

}  // namespace quarryflow
