// Carries one decoded picture, shared by the graph as planar RGB, from the
// streaming thread to the host thread: the graph's own memory, kept instead
// of copied into a host frame (the host's frame kit makes frames only of
// its own memory).
#pragma once

#include <memory>

#include "delivery/video_frame_processor.h"
#include "korvutil/ievent.h"
#include "qf_ext/shared_picture.h"

namespace quarryflow {

// Built on the streaming thread, then owned by the event queue; executed and
// destroyed on the host thread. The event holds the picture, so the graph
// gets its memory back when the event is destroyed, serviced or flushed.
class VideoPictureEvent : public korvutil::IEvent {
 public:
  // picture is not null; processor is not owned and must outlive the event.
  VideoPictureEvent(double sampleTime,
                    std::shared_ptr<const qf_ext::PlanarPicture> picture,
                    IVideoFrameProcessor* processor);
  ~VideoPictureEvent() override;

  // Hands the picture to processor.processPicture; exceptions go on to the
  // queue's caller.
  bool execute() override;

 private:
  double sampleTime;
  std::shared_ptr<const qf_ext::PlanarPicture> picture;
  IVideoFrameProcessor* processor;
};

}  // namespace quarryflow
