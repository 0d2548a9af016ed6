// The sample handed to the callback for one frame. The converted picture is
// asked for only when GetPointer is called, so a callback that never looks
// at the pixels costs no conversion.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/imedia_sample.h"

namespace zedx::av {

// Lives on the streaming thread's stack for one onBuffer call; reference
// counting is a no-op because nothing outlives that call.
class FrameSample final : public IMediaSample {
 public:
  // picture returns the converted frame's bytes, or null when it cannot be
  // converted; it is called at most once.
  explicit FrameSample(std::function<std::uint8_t*()> picture);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // The converted frame: the frame converter's height() rows of stride()
  // bytes, valid until onBuffer returns. E_FAIL when it cannot be converted.
  HRESULT GetPointer(std::uint8_t** buffer) override;

 private:
  std::function<std::uint8_t*()> picture;
  bool asked = false;
  std::uint8_t* converted = nullptr;
};

}  // namespace zedx::av
