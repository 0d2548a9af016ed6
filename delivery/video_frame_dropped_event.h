// Tells the host thread that a sample could not be captured: no picture,
// only its time stamp and why. Posting it wakes the reader as a frame does,
// so the reader learns of the loss at once instead of waiting for a frame
// that will not come.
#pragma once

#include "delivery/video_frame_processor.h"
#include "korvutil/ievent.h"
#include "platform/hresult.h"

namespace quarryflow {

// Built on the streaming thread, then owned by the event queue; executed and
// destroyed on the host thread.
class VideoFrameDroppedEvent : public korvutil::IEvent {
 public:
  // processor is not owned and must outlive the event.
  VideoFrameDroppedEvent(double sampleTime, HRESULT reason,
                         IVideoFrameProcessor* processor);
  ~VideoFrameDroppedEvent() override;

  // Calls processor.frameDropped; exceptions go on to the queue's caller.
  bool execute() override;

 private:
  double sampleTime;
  HRESULT reason;
  IVideoFrameProcessor* processor;
};

}  // namespace quarryflow
