/*
 * Puts off a frame's conversion until a caller asks for its pixels. GetPointer and sharePlanarRgb
 * both go through convertOnce, so they share one converter and one attempt.
 */
#include "media_sample.h"

#include <cstring>
#include <utility>

namespace zedx::av {

FrameSample::FrameSample(std::function<FrameConverter*()> converted)
    : converted(std::move(converted)) {}

FrameSample::FrameSample(HRESULT failure)
    : converted([] { return nullptr; }), failure(failure) {}

HRESULT FrameSample::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The cast selects the ISharedPicture base, whose address differs from that of the IMediaSample
  // base.
  if (std::memcmp(&iid, &qf_ext::IID_ISharedPicture, sizeof(GUID)) == 0) {
    *object = static_cast<qf_ext::ISharedPicture*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

FrameConverter* FrameSample::convertOnce() {
  // A separate flag is needed because null is a valid answer: a failed conversion is remembered,
  // not tried again.
  if (!asked) {
    asked = true;
    converter = converted();
  }
  return converter;
}

HRESULT FrameSample::GetPointer(std::uint8_t** buffer) {
  if (buffer == nullptr) return E_POINTER;
  FrameConverter* holder = convertOnce();
  *buffer = holder != nullptr ? holder->packedPicture() : nullptr;
  return *buffer != nullptr ? S_OK : failure;
}

std::shared_ptr<const qf_ext::PlanarPicture> FrameSample::sharePlanarRgb() {
  FrameConverter* holder = convertOnce();
  return holder != nullptr ? holder->sharePlanarRgb() : nullptr;
}

}  // namespace zedx::av
