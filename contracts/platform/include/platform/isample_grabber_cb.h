// The callback interface a sample grabber calls once per sample.
#pragma once

#ifdef _WIN32

// DirectShow's own ISampleGrabberCB.
#include <qedit.h>

#else

#include <cstdint>

#include "platform/imedia_sample.h"
#include "platform/iunknown.h"

class ISampleGrabberCB : public IUnknown {
 public:
  virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
  virtual HRESULT BufferCB(double sampleTime, std::uint8_t* buffer,
                           std::int32_t bufferLength) = 0;

 protected:
  ~ISampleGrabberCB() = default;
};

#endif  // _WIN32
