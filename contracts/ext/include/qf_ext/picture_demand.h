// What a callback wants of a run: whether it looks at the samples' pictures
// (a callback that does not answer QueryInterface(IID_IPictureDemand) does),
// and how many more frames it takes (IID_IFrameAllowance; a callback that
// does not answer takes any number). Interfaces of our own between the
// plug-in and our graphs, not the host's.
#pragma once

#include <cstdint>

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

inline constexpr GUID IID_IFrameAllowance = {
    0x2d8e4c71,
    0x6a0f,
    0x4b53,
    {0xa1, 0x9c, 0x3e, 0x57, 0x0b, 0xd2, 0x84, 0x6e}};

class IFrameAllowance : public IUnknown {
 public:
  // How many more frames the callback takes in this run before the host
  // stops it: a graph delivers no more (they would be thrown away) and
  // need not decode more unless it keeps them for the next run. Negative:
  // no bound. Asked on the graph's threads during a run; it grows only
  // while the host services frames, after which the host asks the graph
  // isStreamFinished.
  virtual std::int64_t framesAllowed() = 0;

 protected:
  ~IFrameAllowance() = default;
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

// callback's IFrameAllowance, or null when it offers none. The callback
// keeps its own reference count; the pointer is valid as long as callback.
inline IFrameAllowance* frameAllowance(IUnknown* callback) {
  void* found = nullptr;
  if (FAILED(callback->QueryInterface(IID_IFrameAllowance, &found)) ||
      found == nullptr) {
    return nullptr;
  }
  auto* allowance = static_cast<IFrameAllowance*>(found);
  allowance->Release();
  return allowance;
}

}  // namespace qf_ext
