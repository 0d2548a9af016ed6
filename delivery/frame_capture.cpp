/*
 * Turns one media sample into pixels that outlive the callback, in one of two ways. captureFrame
 * copies them into a new host frame, as one block or row by row depending on the width, and turns
 * copy errors into null plus a status. sharedPlanarRgb copies nothing itself but asks the sample
 * for a shared picture, and its null sends the caller to the copy.
 */
#include "delivery/frame_capture.h"

#include <cstddef>
#include <cstring>

#include "platform/hresult.h"
#include "zedx/exceptions.h"

namespace quarryflow {

std::unique_ptr<korvimframe::IFrame> captureFrame(
    const zedx::DXMediaInfo* info, oxframekit::frametypes::FRAMETYPE frameType,
    IMediaSample* sample, HRESULT* failure) {
  if (info == nullptr) {
    throw zedx::HRException(E_FAIL, "");
  }
  // With a width that is a multiple of 4 every row is too, so the sample
  // has no padding and matches the frame's layout byte for byte.
  const bool gapless = info->getVideoWidth() % 4 == 0;
  std::unique_ptr<korvimframe::IFrame> frame(korvimframe::frameFactory(
      frameType, info->getVideoWidth(), info->getVideoHeight()));
  try {
    if (gapless) {
      frame->setData(getSampleBuffer(sample));
    } else {
      copyPaddedRows(getSampleBuffer(sample), *frame);
    }
  } catch (const zedx::HRException& error) {
    // getSampleBuffer also throws when GetPointer succeeds with a null address, and the exception
    // then carries a success status. E_POINTER replaces it so that a lost frame is never reported
    // as a success.
    if (failure != nullptr) {
      *failure = FAILED(error.getStatus()) ? error.getStatus() : E_POINTER;
    }
    return nullptr;
  } catch (...) {
    if (failure != nullptr) {
      *failure = E_FAIL;
    }
    return nullptr;
  }
  return frame;
}

std::shared_ptr<const qf_ext::PlanarPicture> sharedPlanarRgb(
    IMediaSample* sample) {
  void* found = nullptr;
  if (FAILED(sample->QueryInterface(qf_ext::IID_ISharedPicture, &found)) ||
      found == nullptr) {
    return nullptr;
  }
  auto* shared = static_cast<qf_ext::ISharedPicture*>(found);
  std::shared_ptr<const qf_ext::PlanarPicture> picture;
  try {
    picture = shared->sharePlanarRgb();
  } catch (...) {
    // Captured the host kit's way instead, or dropped if that fails too.
  }
  // Reached on the failure path too, since the catch swallows everything.
  shared->Release();
  return picture;
}

std::uint8_t* getSampleBuffer(IMediaSample* sample) {
  std::uint8_t* address = nullptr;
  const HRESULT status = sample->GetPointer(&address);
  if (FAILED(status) || address == nullptr) {
    throw zedx::HRException(status, "");
  }
  return address;
}

void copyPaddedRows(const std::uint8_t* source, korvimframe::IFrame& frame) {
  const int* dimensions = frame.getDimensions();
  const int width = dimensions[0];
  const int height = dimensions[1];
  const int channels = dimensions[2];
  const int rowBytes = (frame.getBitsPerChannel() / 8) * channels * width;
  // Three 8-bit channels at width 5 give rowBytes 15; 15 % 4 is 3, so the stride is 15 - 3 + 4 =
  // 16 and one byte is skipped per row.
  const int stride = rowBytes % 4 == 0 ? rowBytes : rowBytes - rowBytes % 4 + 4;
  std::uint8_t* target = frame.getData();
  for (int row = 0; row < height; ++row) {
    std::memcpy(target, source, static_cast<std::size_t>(rowBytes));
    source += stride;
    target += rowBytes;
  }
}

}  // namespace quarryflow
