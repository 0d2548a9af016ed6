// The receiver of audio buffers. No audio is ever delivered; the interface
// exists so that an audio callback has somebody to address.
#pragma once

namespace quarryflow {

class IAudioBufferProcessor {
 public:
  // Destroying through this interface destroys the whole implementation.
  virtual ~IAudioBufferProcessor() = default;
  virtual void processAudioBuffer() = 0;
};

}  // namespace quarryflow
