// Where the frames of a read go.
#pragma once

#include <cstdint>

namespace qfcli {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // One delivered frame, in the plug-in's planar layout (R, G, B planes of
  // width x height bytes); valid during the call only.
  virtual void consume(std::int64_t index, const std::uint8_t* planar) = 0;
  // Every frame has been consumed: make the output final. A sink destroyed
  // without finish() leaves no partial file behind.
  virtual void finish() = 0;
};

}  // namespace qfcli
