#include "grabber_callback.h"

namespace zedx::dshow {

HRESULT STDMETHODCALLTYPE GrabberCallback::QueryInterface(REFIID iid,
                                                          void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISampleGrabberCB)) {
    *object = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE GrabberCallback::SampleCB(double sampleTime,
                                                    IMediaSample* sample) {
  ++seen;
  if (sample == nullptr || !layout) return S_OK;
  BYTE* bytes = nullptr;
  if (FAILED(sample->GetPointer(&bytes)) || bytes == nullptr) return S_OK;
  const LONG length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  // Nothing may leave DirectShow's thread; a frame that cannot be kept is
  // dropped.
  try {
    queue.push(timeBase + sampleTime, [&](FrameQueue::Frame& frame) {
      frame.bytes.resize(layout->outputBytes());
      return layout->convert(bytes, static_cast<std::size_t>(length),
                             frame.bytes.data());
    });
  } catch (...) {
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE GrabberCallback::BufferCB(double /*sampleTime*/,
                                                    BYTE* /*buffer*/,
                                                    LONG /*length*/) {
  return E_NOTIMPL;
}

}  // namespace zedx::dshow
