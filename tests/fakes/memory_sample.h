// A media sample over memory the test or the fake graph owns, whose
// GetPointer can be made to fail.
#pragma once

#include <cstdint>

#include "platform/hresult.h"
#include "platform/imedia_sample.h"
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

}  // namespace zedx::fake
