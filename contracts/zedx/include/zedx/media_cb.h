// The callback base through which the graph hands decoded samples out.
#pragma once

#include <cstdint>

#include "platform/imedia_sample.h"
#include "platform/isample_grabber_cb.h"
#include "platform/iunknown.h"

namespace zedx {

// Its life belongs to whoever created it: AddRef and Release never end it,
// and the graph never destroys it. The graph calls onBuffer on its streaming
// thread, once per decoded frame, in presentation order; the sample is valid
// during the call only.
// The COM methods carry the platform's calling convention and types, so that
// on Windows they override the real interface's.
class IMediaCB : public ISampleGrabberCB {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // Forwards to onBuffer.
  HRESULT STDMETHODCALLTYPE SampleCB(double sampleTime,
                                     IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer,
                                     LONG bufferLength) override;

  virtual void onBuffer(double sampleTime, IMediaSample* sample) = 0;
  // Kept for the host API; the graph never calls it and it does nothing.
  virtual void destroy();

 protected:
  virtual ~IMediaCB();
};

}  // namespace zedx
