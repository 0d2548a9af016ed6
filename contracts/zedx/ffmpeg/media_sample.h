// The sample handed to the callback for one frame. The picture is converted
// only when GetPointer is called, into the converter's reused buffer, so a
// callback that never looks at the pixels costs no conversion.
#pragma once

#include <cstdint>

#include "frame_converter.h"
#include "platform/imedia_sample.h"
#include "work_counters.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

// Lives on the streaming thread's stack for one onBuffer call; reference
// counting is a no-op because nothing outlives that call.
class FrameSample final : public IMediaSample {
 public:
  FrameSample(FrameConverter& converter, const AVFrame& picture,
              WorkCounters& counters);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // The converted frame: converter.height() rows of converter.stride()
  // bytes, valid until onBuffer returns. E_FAIL when it cannot be converted.
  HRESULT GetPointer(std::uint8_t** buffer) override;

 private:
  FrameConverter& converter;
  const AVFrame& picture;
  WorkCounters& counters;
  std::uint8_t* converted = nullptr;
};

}  // namespace zedx::av
