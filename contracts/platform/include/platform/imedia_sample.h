// One decoded media sample as the graph hands it to a callback.
#pragma once

#ifdef _WIN32

// DirectShow's own IMediaSample; GetPointer(BYTE**) has the same contract.
#include <strmif.h>

#else

#include <cstdint>

#include "platform/iunknown.h"

class IMediaSample : public IUnknown {
 public:
  // Sets *buffer to the sample's first byte. The memory belongs to the sample
  // and is valid only during the callback that received the sample.
  virtual HRESULT GetPointer(std::uint8_t** buffer) = 0;

 protected:
  ~IMediaSample() = default;
};

#endif  // _WIN32
