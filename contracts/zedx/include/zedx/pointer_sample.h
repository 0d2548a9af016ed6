// The base of samples that only hand out their pixels: the graph's own and
// the tests'. Such a sample implements IUnknown and GetPointer.
#pragma once

#include "platform/imedia_sample.h"

namespace zedx {

#ifdef _WIN32

// DirectShow's IMediaSample has more methods; nothing in the plug-in calls
// them, so they answer E_NOTIMPL (and no size).
class PointerSample : public IMediaSample {
 public:
  LONG STDMETHODCALLTYPE GetSize() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSyncPoint(WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsPreroll() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPreroll(WINBOOL) override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE GetActualDataLength() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override {
    if (type != nullptr) *type = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(WINBOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override {
    return E_NOTIMPL;
  }

 protected:
  ~PointerSample() = default;
};

#else

using PointerSample = IMediaSample;

#endif  // _WIN32

}  // namespace zedx
