// The sample handed to the callback for one frame. The converted picture is
// asked for only when GetPointer (or sharePicture) is called, so a callback
// that never looks at the pixels costs no conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/imedia_sample.h"
#include "qf_ext/shared_picture.h"

namespace zedx::av {

// Lives on the streaming thread's stack for one onBuffer call; reference
// counting is a no-op because nothing outlives that call.
class FrameSample final : public IMediaSample, public qf_ext::ISharedPicture {
 public:
  // picture returns the converted frame's bytes, or null when it cannot be
  // converted; it is called at most once. share hands out the converted
  // picture (see ISharedPicture); it is called only after picture gave
  // bytes.
  FrameSample(std::function<std::uint8_t*()> picture,
              std::function<std::shared_ptr<std::uint8_t>()> share);
  // A frame without a picture: GetPointer fails with `failure`.
  explicit FrameSample(HRESULT failure);

  // IID_ISharedPicture gives this sample as an ISharedPicture.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // The converted frame: the frame converter's height() rows of stride()
  // bytes, valid until onBuffer returns. E_FAIL when it cannot be converted,
  // the failure given for a frame without a picture.
  HRESULT GetPointer(std::uint8_t** buffer) override;
  // The converted frame, shared; null when it cannot be converted.
  std::shared_ptr<std::uint8_t> sharePicture() override;

 private:
  std::uint8_t* convertOnce();

  std::function<std::uint8_t*()> picture;
  std::function<std::shared_ptr<std::uint8_t>()> share;
  bool asked = false;
  std::uint8_t* converted = nullptr;
  HRESULT failure = E_FAIL;
};

}  // namespace zedx::av
