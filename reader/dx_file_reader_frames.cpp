// The frame processor: numbering, selecting and writing delivered frames.
#include <cstring>
#include <vector>

#include "delivery/frame_bytes.h"
#include "delivery/pixel_conversion.h"
#include "plugin/host_errors.h"
#include "reader/dx_file_reader.h"
#include "reader/scope_guard.h"

namespace quarryflow {

// The guard fires on both ways out, after recordFrameTime, so frameServiced works out the post
// allowance from the position this frame left behind. A stale frame returns before acceptFrame and
// takes no number, yet still counts as serviced. acceptFrame must precede recordFrameTime, which
// files the time under the controller's current frame.
bool DXFileReader::acceptDelivered(double sampleTime) {
  const ScopeGuard serviced([this] { frameServiced(); });
  if (isStaleFrame(sampleTime)) {
    return false;
  }
  const bool accepted = requestController->acceptFrame();
  recordFrameTime(sampleTime);
  return accepted;
}

// Moves destination just behind the frame, where the next one goes, and adds to the count that
// readFrames returns.
void DXFileReader::frameWritten(int width, int height) {
  destination += frameBytes(getBitDepth(), static_cast<unsigned int>(width),
                            static_cast<unsigned int>(height));
  ++frameCounter;
}

void DXFileReader::processFrame(double sampleTime, korvimframe::IFrame* frame) {
  if (!acceptDelivered(sampleTime)) {
    return;
  }
  const std::vector<std::uint8_t*> destinations{destination};
  frame->copyTo(destinations);
  const int* dimensions = frame->getDimensions();
  const int frameWidth = dimensions[0];
  const int frameHeight = dimensions[1];
  if (frame->getColorSpace() == korvimframe::kColorSpaceYCbCr) {
    // Converts in place, so it must come before frameWritten moves destination on.
    convertYCbCrToRgb(destination, static_cast<std::uint32_t>(frameWidth) *
                                       static_cast<std::uint32_t>(frameHeight));
  }
  frameWritten(frameWidth, frameHeight);
}

// The picture is the caller's layout already: one copy per plane, no
// conversion.
void DXFileReader::processPicture(double sampleTime,
                                  const qf_ext::PlanarPicture& picture) {
  if (!acceptDelivered(sampleTime)) {
    return;
  }
  const std::size_t plane = picture.planeBytes();
  // Planes lie back to back: with planes of 8 bytes they start at offsets 0, 8 and 16.
  for (int channel = 0; channel < 3; ++channel) {
    std::memcpy(destination + static_cast<std::size_t>(channel) * plane,
                picture.planes[channel], plane);
  }
  frameWritten(picture.width, picture.height);
}

// Copies nothing, since countFrames sets no destination.
void DXFileReader::countFrame(double sampleTime) {
  const ScopeGuard serviced([this] { frameServiced(); });
  const bool accepted = requestController->acceptFrame();
  recordFrameTime(sampleTime);
  if (accepted) {
    ++frameCounter;
  }
}

// An unwanted frame is dropped silently. For a wanted one the guard still reports the servicing if
// raising the error leaves by an exception.
void DXFileReader::frameDropped(double sampleTime, HRESULT reason) {
  const ScopeGuard serviced([this] { frameServiced(); });
  if (isStaleFrame(sampleTime)) {
    return;
  }
  // Numbered all the same, so that the frames after it keep their numbers.
  const bool accepted = requestController->acceptFrame();
  recordFrameTime(sampleTime);
  if (accepted) {
    raiseFrameDropped(requestController->getCurrentFrame(), reason);
  }
}

void DXFileReader::processAudioBuffer() {}

}  // namespace quarryflow
