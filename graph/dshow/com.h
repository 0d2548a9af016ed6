// Ownership helpers for COM objects and media types, and the apartment of
// the host thread.
#pragma once

#include <windows.h>

#include <dshow.h>

#include <memory>

namespace zedx::dshow {

struct ComRelease {
  void operator()(IUnknown* object) const {
    if (object != nullptr) object->Release();
  }
};

// One reference to a COM object; Release when it goes.
template <typename T>
using ComPtr = std::unique_ptr<T, ComRelease>;

// Queries object for T; null when it has no such interface.
template <typename T>
ComPtr<T> queryInterface(IUnknown* object, REFIID iid) {
  void* found = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, &found))) {
    return nullptr;
  }
  return ComPtr<T>(static_cast<T*>(found));
}

// Frees a media type returned by a pin or the sample grabber, with its
// format block.
void freeMediaType(AM_MEDIA_TYPE& type);

struct MediaTypeDelete {
  void operator()(AM_MEDIA_TYPE* type) const;
};
// A media type allocated with CoTaskMemAlloc, as enumerators return them.
using MediaTypePtr = std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDelete>;

// COM on the constructing thread, for as long as this lives. A thread that
// already has another apartment model keeps it (and COM works there too).
class ComApartment {
 public:
  ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment();

 private:
  bool initialised;
};

}  // namespace zedx::dshow
