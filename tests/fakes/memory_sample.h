// A media sample over memory the test or the fake graph owns, whose
// GetPointer can be made to fail.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/hresult.h"
#include "platform/imedia_sample.h"
#include "qf_ext/shared_picture.h"
#include "zedx/pointer_sample.h"

namespace zedx::fake {

class MemorySample final : public PointerSample {
 public:
  // GetPointer gives buffer and returns status; a null buffer with a
  // success status is the "no address" case. buffer is not owned.
  explicit MemorySample(std::uint8_t* buffer, HRESULT status = S_OK)
      : buffer(buffer), status(status) {}
  ~MemorySample() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID /*iid*/,
                                           void** object) override {
    if (object != nullptr) {
      *object = nullptr;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** address) override {
    *address = FAILED(status) ? nullptr : buffer;
    return status;
  }

 private:
  std::uint8_t* buffer;
  HRESULT status;
};

// A sample that also shares its picture as planar RGB, as the FFmpeg
// graph's RGB samples do (or shares null: a picture that cannot be
// converted). GetPointer gives buffer, or fails where it is null. Both
// calls are counted.
class SharingMemorySample final : public PointerSample,
                                  public qf_ext::ISharedPicture {
 public:
  SharingMemorySample(std::uint8_t* buffer,
                      std::shared_ptr<const qf_ext::PlanarPicture> planes)
      : buffer(buffer), planes(std::move(planes)) {}
  ~SharingMemorySample() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (std::memcmp(&iid, &qf_ext::IID_ISharedPicture, sizeof(GUID)) != 0) {
      return E_NOINTERFACE;
    }
    *object = static_cast<qf_ext::ISharedPicture*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** address) override {
    ++pointers;
    *address = buffer;
    return buffer != nullptr ? S_OK : E_FAIL;
  }
  std::shared_ptr<const qf_ext::PlanarPicture> sharePlanarRgb() override {
    ++shares;
    return planes;
  }

  std::uint8_t* buffer;
  std::shared_ptr<const qf_ext::PlanarPicture> planes;
  int shares = 0;
  int pointers = 0;
};

}  // namespace zedx::fake
