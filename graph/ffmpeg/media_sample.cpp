#include "media_sample.h"

#include <utility>

namespace zedx::av {

FrameSample::FrameSample(std::function<std::uint8_t*()> picture)
    : picture(std::move(picture)) {}

HRESULT FrameSample::QueryInterface(REFIID /*iid*/, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FrameSample::GetPointer(std::uint8_t** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = nullptr;
  if (!asked) {
    asked = true;
    converted = picture();
  }
  if (converted == nullptr) return E_FAIL;
  *buffer = converted;
  return S_OK;
}

}  // namespace zedx::av
