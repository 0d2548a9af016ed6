// A media sample over memory the test or the fake graph owns, whose
// GetPointer can be made to fail.
#pragma once

#include <cstdint>

#include "platform/hresult.h"
#include "platform/imedia_sample.h"

namespace zedx::fake {

class MemorySample final : public IMediaSample {
 public:
  // GetPointer gives buffer and returns status; a null buffer with a
  // success status is the "no address" case. buffer is not owned.
  explicit MemorySample(std::uint8_t* buffer, HRESULT status = S_OK)
      : buffer(buffer), status(status) {}
  ~MemorySample() = default;

  HRESULT QueryInterface(REFIID /*iid*/, void** object) override {
    if (object != nullptr) {
      *object = nullptr;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT GetPointer(std::uint8_t** address) override {
    *address = FAILED(status) ? nullptr : buffer;
    return status;
  }

 private:
  std::uint8_t* buffer;
  HRESULT status;
};

}  // namespace zedx::fake
