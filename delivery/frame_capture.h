// Capture of one decoded video sample into a new host frame. Streaming
// thread; nothing else sees the frame until its event is posted.
#pragma once

#include <cstdint>
#include <memory>

#include "korvimframe/iframe.h"
#include "oxframekit/frametypes.h"
#include "platform/imedia_sample.h"
#include "qf_ext/shared_picture.h"
#include "zedx/media_info.h"

namespace quarryflow {

// A new frame of frameType and of the size that info states, copied from the
// sample, whose rows are padded to a multiple of 4 bytes. Null when the
// sample's pixels cannot be obtained or copied (the frame is then already
// destroyed); *failure (when given) then holds the reason: GetPointer's
// failed status, E_POINTER for a null address, E_FAIL otherwise. Throws
// zedx::HRException(E_FAIL) when info is null, and whatever the frame kit
// throws when the frame cannot be created.
std::unique_ptr<korvimframe::IFrame> captureFrame(
    const zedx::DXMediaInfo* info, oxframekit::frametypes::FRAMETYPE frameType,
    IMediaSample* sample, HRESULT* failure = nullptr);

// The sample's picture as shared planar RGB (see qf_ext::ISharedPicture);
// null when the sample does not offer it or cannot give it.
std::shared_ptr<const qf_ext::PlanarPicture> sharedPlanarRgb(
    IMediaSample* sample);

// The sample's first byte, valid while the sample is. Throws
// zedx::HRException with GetPointer's status when that fails or gives null.
std::uint8_t* getSampleBuffer(IMediaSample* sample);

// Copies frame.height rows of pixels from source, whose rows lie a multiple
// of 4 bytes apart, into the frame's gap-less memory; padding is skipped.
void copyPaddedRows(const std::uint8_t* source, korvimframe::IFrame& frame);

}  // namespace quarryflow
