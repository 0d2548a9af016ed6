// A sample whose converted picture may be kept instead of copied: an
// interface of our own between the plug-in and our graphs, not the host's.
// The FFmpeg graph's samples answer QueryInterface(IID_ISharedPicture) with it;
// samples that do not are copied.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/iunknown.h"

namespace qf_ext {

inline constexpr GUID IID_ISharedPicture = {
    0x5a1c3e27,
    0x9d04,
    0x4b6f,
    {0x8e, 0x21, 0x37, 0xc4, 0x90, 0x6b, 0xd2, 0x58}};

class ISharedPicture : public IUnknown {
 public:
  // The picture that GetPointer gives, shared with the caller, who may keep
  // it past the callback and on any thread: from this call on the graph
  // writes no more into that memory, and frees it once the last holder lets
  // go (the graph may be gone by then). Null when the picture cannot be
  // converted or shared. Only during the callback that received the sample.
  virtual std::shared_ptr<std::uint8_t> sharePicture() = 0;

 protected:
  ~ISharedPicture() = default;
};

}  // namespace qf_ext
