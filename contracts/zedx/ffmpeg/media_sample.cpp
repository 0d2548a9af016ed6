/*
 * Converts the decoded picture on the first GetPointer call and gives the same buffer again on
 * later calls.
 */
#include "media_sample.h"

#include <exception>

namespace zedx::av {

FrameSample::FrameSample(FrameConverter& converter, const AVFrame& picture,
                         WorkCounters& counters)
    : converter(converter), picture(picture), counters(counters) {}

HRESULT FrameSample::QueryInterface(REFIID /*iid*/, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FrameSample::GetPointer(std::uint8_t** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = nullptr;
  if (converted == nullptr) {
    try {
      converted = converter.convert(picture);
    } catch (const std::exception&) {
      // converted is still null after a throw, so another GetPointer call tries again, and
      // framesConverted leaves the failed try out.
      return E_FAIL;
    }
    bump(counters.framesConverted);
  }
  *buffer = converted;
  return S_OK;
}

}  // namespace zedx::av
