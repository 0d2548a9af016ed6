/*
 * Moves a share of the picture in at construction and lends it by reference on execution, so the
 * pixels are never copied here.
 */
#include "delivery/video_picture_event.h"

#include <utility>

namespace quarryflow {

VideoPictureEvent::VideoPictureEvent(
    double sampleTime, std::shared_ptr<const qf_ext::PlanarPicture> picture,
    IVideoFrameProcessor* processor)
    : korvutil::IEvent(nullptr),
      sampleTime(sampleTime),
      picture(std::move(picture)),
      processor(processor) {}

VideoPictureEvent::~VideoPictureEvent() = default;

bool VideoPictureEvent::execute() {
  // Dereferenced without a check, relying on the constructor's non-null rule; the share is kept
  // afterwards.
  processor->processPicture(sampleTime, *picture);
  return true;
}

}  // namespace quarryflow
