// Whether a callback looks at the samples' pictures: an interface of our own
// between the plug-in and our graphs, not the host's. A callback that does
// not answer QueryInterface(IID_IPictureDemand) with it wants pictures.
#pragma once

#include "platform/iunknown.h"

namespace qf_ext {

inline constexpr GUID IID_IPictureDemand = {
    0x5ef631ba,
    0xbcb3,
    0x468f,
    {0x93, 0x2f, 0x94, 0xb7, 0x11, 0xbb, 0xc1, 0x9f}};

class IPictureDemand : public IUnknown {
 public:
  // False when the callback will never call the samples' GetPointer (it
  // counts frames): a graph may then hand out samples without pictures,
  // whose GetPointer fails. Asked on the host thread, while the graph is
  // stopped.
  virtual bool wantsPictures() = 0;

 protected:
  ~IPictureDemand() = default;
};

// What callback answers, or true when it does not offer IPictureDemand.
inline bool wantsPictures(IUnknown* callback) {
  void* found = nullptr;
  if (FAILED(callback->QueryInterface(IID_IPictureDemand, &found)) ||
      found == nullptr) {
    return true;
  }
  auto* demand = static_cast<IPictureDemand*>(found);
  const bool wanted = demand->wantsPictures();
  demand->Release();
  return wanted;
}

}  // namespace qf_ext
