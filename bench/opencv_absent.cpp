// The OpenCV peer where CMake found no OpenCV: every figure leaves it out.
#include <stdexcept>

#include "bench/opencv_peer.h"

namespace qfbench {

class OpenCvPeer::Impl {};

bool OpenCvPeer::available() { return false; }

std::string OpenCvPeer::description() {
  return "OpenCV not found when qf_bench was built (Debian: libopencv-dev)";
}

OpenCvPeer::OpenCvPeer(const std::string&) {
  throw std::runtime_error(description());
}

OpenCvPeer::~OpenCvPeer() = default;
int OpenCvPeer::width() const { return 0; }
int OpenCvPeer::height() const { return 0; }
std::int64_t OpenCvPeer::reportedFrames() const { return -1; }
bool OpenCvPeer::read(Output, std::uint8_t*) { return false; }
bool OpenCvPeer::readAt(std::int64_t, Output, std::uint8_t*) { return false; }
void OpenCvPeer::lastAsPlanes(std::uint8_t*) const {}

}  // namespace qfbench
