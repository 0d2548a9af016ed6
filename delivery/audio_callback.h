// The audio sample-grabber callback. It never posts anything: the reader
// reports audio properties but delivers no audio.
#pragma once

#include <memory>

#include "delivery/audio_buffer_processor.h"
#include "delivery/media_callback.h"

namespace quarryflow {

class DXAudioCallback : public DXMediaCallback {
 public:
  // Neither queue nor processor is owned; processor is never used.
  DXAudioCallback(korvutil::EventQueue* queue,
                  IAudioBufferProcessor* processor);
  ~DXAudioCallback() override;

  // Always null.
  std::unique_ptr<korvutil::IEvent> createEvent(double sampleTime,
                                                IMediaSample* sample) override;

 private:
  [[maybe_unused]] IAudioBufferProcessor* processor;
};

}  // namespace quarryflow
