// Carries one captured frame from the streaming thread to the host thread.
#pragma once

#include <memory>

#include "delivery/video_frame_processor.h"
#include "korvimframe/iframe.h"
#include "korvutil/ievent.h"

namespace quarryflow {

// Built on the streaming thread, then owned by the event queue; executed and
// destroyed on the host thread. The event owns its frame, so the frame dies
// with the event whether it was serviced or flushed.
class VideoFrameEvent : public korvutil::IEvent {
 public:
  // processor is not owned and must outlive the event.
  VideoFrameEvent(double sampleTime, std::unique_ptr<korvimframe::IFrame> frame,
                  IVideoFrameProcessor* processor);
  ~VideoFrameEvent() override;

  // Hands the frame to processor.processFrame; the frame stays here.
  // Exceptions from the processor go on to the queue's caller.
  bool execute() override;

 private:
  double sampleTime;
  std::unique_ptr<korvimframe::IFrame> frame;
  IVideoFrameProcessor* processor;
};

}  // namespace quarryflow
