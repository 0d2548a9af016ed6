#include "media_sample.h"

#include <cstring>
#include <utility>

namespace zedx::av {

FrameSample::FrameSample(std::function<std::uint8_t*()> picture,
                         std::function<std::shared_ptr<std::uint8_t>()> share)
    : picture(std::move(picture)), share(std::move(share)) {}

FrameSample::FrameSample(HRESULT failure)
    : picture([] { return nullptr; }), failure(failure) {}

HRESULT FrameSample::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (std::memcmp(&iid, &qf_ext::IID_ISharedPicture, sizeof(GUID)) == 0) {
    *object = static_cast<qf_ext::ISharedPicture*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

std::uint8_t* FrameSample::convertOnce() {
  if (!asked) {
    asked = true;
    converted = picture();
  }
  return converted;
}

HRESULT FrameSample::GetPointer(std::uint8_t** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = convertOnce();
  return *buffer != nullptr ? S_OK : failure;
}

std::shared_ptr<std::uint8_t> FrameSample::sharePicture() {
  if (convertOnce() == nullptr || !share) return nullptr;
  return share();
}

}  // namespace zedx::av
