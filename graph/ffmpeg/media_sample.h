// The sample handed to the callback for one frame. The frame is converted
// only when GetPointer or sharePlanarRgb is called, so a callback that
// never looks at the pixels costs no conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "frame_converter.h"
#include "platform/imedia_sample.h"
#include "qf_ext/shared_picture.h"

namespace zedx::av {

// Lives on the streaming thread's stack for one onBuffer call; reference
// counting is a no-op because nothing outlives that call.
class FrameSample final : public IMediaSample, public qf_ext::ISharedPicture {
 public:
  // converted converts the frame and returns the converter that holds it,
  // or null when it cannot be converted; it is called at most once.
  explicit FrameSample(std::function<FrameConverter*()> converted);
  // A frame without a picture: GetPointer fails with `failure`.
  explicit FrameSample(HRESULT failure);

  // IID_ISharedPicture gives this sample as an ISharedPicture.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // The converted frame as packed rows (the converter's height() rows of
  // stride() bytes), valid until onBuffer returns. E_FAIL when it cannot be
  // converted, the failure given for a frame without a picture.
  HRESULT GetPointer(std::uint8_t** buffer) override;
  // The converted frame's planes, shared; null when it cannot be converted
  // or is not RGB.
  std::shared_ptr<const qf_ext::PlanarPicture> sharePlanarRgb() override;

 private:
  FrameConverter* convertOnce();

  std::function<FrameConverter*()> converted;
  bool asked = false;
  FrameConverter* converter = nullptr;
  HRESULT failure = E_FAIL;
};

}  // namespace zedx::av
