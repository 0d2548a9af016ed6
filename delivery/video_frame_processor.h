// The receiver of decoded video frames: the reader, on the host thread.
#pragma once

#include "korvimframe/iframe.h"
#include "platform/hresult.h"
#include "qf_ext/shared_picture.h"

namespace quarryflow {

class IVideoFrameProcessor {
 public:
  // Destroying through this interface destroys the whole implementation.
  virtual ~IVideoFrameProcessor() = default;
  // A captured frame; it stays owned by the caller (its event).
  virtual void processFrame(double sampleTime, korvimframe::IFrame* frame) = 0;
  // A picture the graph shared as planar RGB, in place of a frame: already
  // in the caller's layout. It stays owned by the caller (its event).
  virtual void processPicture(double sampleTime,
                              const qf_ext::PlanarPicture& picture) = 0;
  // A frame seen while counting: its time stamp only.
  virtual void countFrame(double sampleTime) = 0;
  // A decoded frame whose sample could not be captured; reason: why
  // (E_OUTOFMEMORY, the sample's GetPointer status, E_FAIL).
  virtual void frameDropped(double sampleTime, HRESULT reason) = 0;
};

}  // namespace quarryflow
