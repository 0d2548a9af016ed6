// The sample handed to the callback for one converted frame.
#pragma once

#include <cstdint>

#include "zedx/pointer_sample.h"

namespace zedx::dshow {

// Lives on the delivery thread's stack for one onBuffer call; reference
// counting is a no-op because nothing outlives that call.
class FrameSample final : public PointerSample {
 public:
  explicit FrameSample(std::uint8_t* bytes) : bytes(bytes) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID /*iid*/,
                                           void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Rows top first, each padded to a multiple of 4 bytes; valid until
  // onBuffer returns.
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    *buffer = bytes;
    return S_OK;
  }

 private:
  std::uint8_t* bytes;
};

}  // namespace zedx::dshow
