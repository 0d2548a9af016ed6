// The frame processor: numbering, selecting and writing delivered frames.
#include <vector>

#include "delivery/frame_bytes.h"
#include "delivery/pixel_conversion.h"
#include "plugin/host_errors.h"
#include "reader/dx_file_reader.h"

namespace quarryflow {

void DXFileReader::processFrame(double sampleTime, korvimframe::IFrame* frame) {
  // Checked before acceptFrame, because accepting consumes a frame number: a stale frame must
  // leave the numbering untouched.
  if (isStaleFrame(sampleTime)) {
    return;
  }
  const bool accepted = requestController->acceptFrame();
  // Must follow acceptFrame, since it files the time under the controller's current frame.
  // Unwanted frames are recorded too, so that later seeks by time can start from them.
  recordFrameTime(sampleTime);
  if (!accepted) {
    return;
  }
  const std::vector<std::uint8_t*> destinations{destination};
  frame->copyTo(destinations);
  const int* dimensions = frame->getDimensions();
  const int frameWidth = dimensions[0];
  const int frameHeight = dimensions[1];
  // Pictures from the YCbCr fallback become RGB in place, in the caller's memory, so this has to
  // run before destination moves on.
  if (frame->getColorSpace() == korvimframe::kColorSpaceYCbCr) {
    convertYCbCrToRgb(destination, static_cast<std::uint32_t>(frameWidth) *
                                       static_cast<std::uint32_t>(frameHeight));
  }
  // The next accepted frame lands directly behind this one: at 24 bits, 640 x 480 moves
  // destination by 921600 bytes.
  destination +=
      frameBytes(getBitDepth(), static_cast<unsigned int>(frameWidth),
                 static_cast<unsigned int>(frameHeight));
  ++frameCounter;
}

void DXFileReader::countFrame(double sampleTime) {
  const bool accepted = requestController->acceptFrame();
  recordFrameTime(sampleTime);
  if (accepted) {
    ++frameCounter;
  }
}

void DXFileReader::frameDropped(double sampleTime, HRESULT reason) {
  if (isStaleFrame(sampleTime)) {
    return;
  }
  // Numbered all the same, so that the frames after it keep their numbers.
  const bool accepted = requestController->acceptFrame();
  recordFrameTime(sampleTime);
  // An unwanted frame only uses up its number; a wanted one would leave a gap in the caller's
  // memory, so the read fails instead.
  if (accepted) {
    raiseFrameDropped(requestController->getCurrentFrame(), reason);
  }
}

void DXFileReader::processAudioBuffer() {}

}  // namespace quarryflow
