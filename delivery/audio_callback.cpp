/*
 * Yields a null event for whatever sample arrives, so the inherited onBuffer has nothing to post
 * and the queue stays untouched.
 */
#include "delivery/audio_callback.h"

namespace quarryflow {

DXAudioCallback::DXAudioCallback(korvutil::EventQueue* queue,
                                 IAudioBufferProcessor* processor)
    : DXMediaCallback(queue), processor(processor) {}

DXAudioCallback::~DXAudioCallback() = default;

std::unique_ptr<korvutil::IEvent> DXAudioCallback::createEvent(
    double /*sampleTime*/, IMediaSample* /*sample*/) {
  return nullptr;
}

}  // namespace quarryflow
