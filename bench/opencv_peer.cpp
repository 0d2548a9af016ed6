/*
 * Reads a video through OpenCV's VideoCapture and delivers each picture as packed BGR or as
 * separate R, G and B planes. Opening fixes the width and height that later pictures must match. A
 * read fills either the caller's memory directly or the frame kept in Impl, and that kept frame is
 * what lastAsPlanes splits. Random access sets the position and then takes the same path.
 */
#include "bench/opencv_peer.h"

#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

namespace qfbench {

class OpenCvPeer::Impl {
 public:
  cv::VideoCapture capture;
  cv::Mat frame;
  int width = 0;
  int height = 0;

  // Splits the BGR image into R, G, B planes at destination; split writes
  // into the caller's memory because the planes already have its size.
  void split(std::uint8_t* destination) const {
    // For 320 x 240 a plane has 76800 bytes: R starts at 0, G at 76800 and B at 153600. OpenCV's
    // channels come as B, G, R, so the first Mat points at the last plane.
    const std::size_t plane =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    cv::Mat planes[3] = {
        cv::Mat(height, width, CV_8UC1, destination + 2 * plane),  // B
        cv::Mat(height, width, CV_8UC1, destination + plane),      // G
        cv::Mat(height, width, CV_8UC1, destination)};             // R
    cv::split(frame, planes);
  }
};

bool OpenCvPeer::available() { return true; }

std::string OpenCvPeer::description() {
  return "OpenCV " CV_VERSION " (VideoCapture, CAP_FFMPEG)";
}

OpenCvPeer::OpenCvPeer(const std::string& path)
    : impl(std::make_unique<Impl>()) {
  // This level applies to OpenCV in the whole process, not just to this capture.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  if (!impl->capture.open(path, cv::CAP_FFMPEG))
    throw std::runtime_error("OpenCV cannot open " + path);
  impl->width = static_cast<int>(impl->capture.get(cv::CAP_PROP_FRAME_WIDTH));
  impl->height = static_cast<int>(impl->capture.get(cv::CAP_PROP_FRAME_HEIGHT));
}

OpenCvPeer::~OpenCvPeer() = default;

int OpenCvPeer::width() const { return impl->width; }
int OpenCvPeer::height() const { return impl->height; }

std::int64_t OpenCvPeer::reportedFrames() const {
  return static_cast<std::int64_t>(impl->capture.get(cv::CAP_PROP_FRAME_COUNT));
}

bool OpenCvPeer::read(Output output, std::uint8_t* planes) {
  if (output == Output::Bgr && planes != nullptr) {
    // read() copies into a Mat of the right size and type without
    // allocating: the caller's memory.
    cv::Mat image(impl->height, impl->width, CV_8UC3, planes);
    if (!impl->capture.read(image) || image.empty()) return false;
    // A different pointer means that OpenCV allocated a new image, so the caller's memory was not
    // filled.
    if (image.data != planes)
      throw std::runtime_error("OpenCV delivered a picture of another size");
    return true;
  }
  if (!impl->capture.read(impl->frame) || impl->frame.empty()) return false;
  // Checked before the split, which would otherwise allocate planes of its own and leave the
  // caller's untouched.
  if (impl->frame.cols != impl->width || impl->frame.rows != impl->height ||
      impl->frame.type() != CV_8UC3)
    throw std::runtime_error("OpenCV delivered a picture of another size");
  if (output == Output::Planes) impl->split(planes);
  return true;
}

bool OpenCvPeer::readAt(std::int64_t n, Output output, std::uint8_t* planes) {
  // Frames count from 0.
  impl->capture.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(n));
  return read(output, planes);
}

void OpenCvPeer::lastAsPlanes(std::uint8_t* planes) const {
  impl->split(planes);
}

}  // namespace qfbench
