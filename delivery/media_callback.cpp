#include "delivery/media_callback.h"

#include <utility>

namespace quarryflow {

DXMediaCallback::DXMediaCallback(korvutil::EventQueue* queue) : queue(queue) {}

DXMediaCallback::~DXMediaCallback() = default;

void DXMediaCallback::onBuffer(double sampleTime, IMediaSample* sample) {
  std::unique_ptr<korvutil::IEvent> event = createEvent(sampleTime, sample);
  if (event) {
    // The queue takes the event only once it is appended; if appending
    // throws, the event is still ours and is freed here.
    queue->postEvent(event.get(), nullptr, nullptr);
    event.release();
  }
}

void DXMediaCallback::setMediaInfo(const zedx::DXMediaInfo& info) {
  mediaInfo = std::make_unique<zedx::DXMediaInfo>(info);
}

const zedx::DXMediaInfo* DXMediaCallback::getMediaInfo() const {
  return mediaInfo.get();
}

}  // namespace quarryflow
