// Carries the time stamp of one frame while frames are counted: no picture.
#pragma once

#include "delivery/video_frame_processor.h"
#include "korvutil/ievent.h"

namespace quarryflow {

// Built on the streaming thread, then owned by the event queue; executed and
// destroyed on the host thread.
class VideoFrameCountEvent : public korvutil::IEvent {
 public:
  // processor is not owned and must outlive the event.
  VideoFrameCountEvent(double sampleTime, IVideoFrameProcessor* processor);
  ~VideoFrameCountEvent() override;

  bool isExecutable() const override;
  // Calls processor.countFrame; exceptions go on to the queue's caller.
  bool execute() override;

 private:
  double sampleTime;
  IVideoFrameProcessor* processor;
};

}  // namespace quarryflow
