// How the grabber's samples are laid out and how they become the layout the
// plug-in takes: rows top first, each padded to a multiple of 4 bytes,
// packed R G B (or Y Cb Cr) per pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zedx::dshow {

enum class GrabbedFormat {
  Bgr24,  // DirectShow's RGB24: B G R per pixel
  Yuy2,   // 4:2:2, Y0 U Y1 V per two pixels
};

class FrameLayout {
 public:
  // bottomUp: the first row in memory is the picture's last (a positive
  // biHeight).
  FrameLayout(GrabbedFormat format, int width, int height, bool bottomUp);

  int width() const { return frameWidth; }
  int height() const { return frameHeight; }
  // Bytes of one sample as the grabber delivers it.
  std::size_t grabbedBytes() const;
  // Bytes of one converted frame: height() rows of outputStride().
  std::size_t outputBytes() const;
  std::size_t outputStride() const;

  // Converts one grabbed sample (at least grabbedBytes) into target
  // (outputBytes). False when the sample is too short.
  bool convert(const std::uint8_t* source, std::size_t sourceBytes,
               std::uint8_t* target) const;

 private:
  std::size_t grabbedStride() const;

  GrabbedFormat format;
  int frameWidth;
  int frameHeight;
  bool bottomUp;
};

}  // namespace zedx::dshow
