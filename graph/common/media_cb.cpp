#include "zedx/media_cb.h"

namespace zedx {

// The base offers no interface; a callback that offers one answers itself.
HRESULT STDMETHODCALLTYPE IMediaCB::QueryInterface(REFIID /*iid*/,
                                                   void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return E_NOINTERFACE;
}

// The callback's life belongs to its creator, so the counts are fixed and
// reaching zero never destroys anything.
ULONG STDMETHODCALLTYPE IMediaCB::AddRef() { return 2; }
ULONG STDMETHODCALLTYPE IMediaCB::Release() { return 1; }

HRESULT STDMETHODCALLTYPE IMediaCB::SampleCB(double sampleTime,
                                             IMediaSample* sample) {
  // Called on the graph's streaming thread: no exception may leave it.
  try {
    onBuffer(sampleTime, sample);
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE IMediaCB::BufferCB(double /*sampleTime*/,
                                             BYTE* /*buffer*/,
                                             LONG /*bufferLength*/) {
  return E_NOTIMPL;
}

void IMediaCB::destroy() {}

IMediaCB::~IMediaCB() = default;

}  // namespace zedx
