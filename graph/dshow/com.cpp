#include "com.h"

namespace zedx::dshow {

void freeMediaType(AM_MEDIA_TYPE& type) {
  if (type.cbFormat != 0) CoTaskMemFree(type.pbFormat);
  type.cbFormat = 0;
  type.pbFormat = nullptr;
  if (type.pUnk != nullptr) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

void MediaTypeDelete::operator()(AM_MEDIA_TYPE* type) const {
  if (type == nullptr) return;
  freeMediaType(*type);
  CoTaskMemFree(type);
}

ComApartment::ComApartment() {
  const HRESULT status = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // RPC_E_CHANGED_MODE: the thread is in another apartment already, and
  // that one is not ours to end.
  initialised = SUCCEEDED(status);
}

ComApartment::~ComApartment() {
  if (initialised) CoUninitialize();
}

}  // namespace zedx::dshow
