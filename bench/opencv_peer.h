// OpenCV's VideoCapture with its FFmpeg back end, used as a new user would:
// read() frame after frame, and set(CAP_PROP_POS_FRAMES) before a read for
// random access. Built only where CMake found OpenCV; elsewhere available()
// is false and the constructor throws.
//
// One thread: every call runs on the caller's thread (OpenCV's decoding
// threads live inside the calls). No OpenCV header leaks out of here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qfbench {

class OpenCvPeer {
 public:
  // What a read hands the caller.
  enum class Output {
    Bgr,     // OpenCV's own packed BGR image, nothing more
    Planes,  // that image split into the caller's R, G, B planes
  };

  // Whether this build has the OpenCV peer at all.
  static bool available();
  // OpenCV's version, or why the peer is missing.
  static std::string description();

  // Opens the file with the FFmpeg back end; throws std::runtime_error when
  // OpenCV cannot (or the peer is not built).
  explicit OpenCvPeer(const std::string& path);
  ~OpenCvPeer();
  OpenCvPeer(const OpenCvPeer&) = delete;
  OpenCvPeer& operator=(const OpenCvPeer&) = delete;

  int width() const;
  int height() const;
  // The frame count OpenCV reports (from the container or the duration).
  std::int64_t reportedFrames() const;

  // Reads the next frame. With Output::Planes, writes it into planes (room
  // for 3 x width x height bytes); with Output::Bgr, OpenCV's own image goes
  // into planes when it is not null (packed B, G, R rows), as into a Mat the
  // caller made. False at the end of the file.
  bool read(Output output, std::uint8_t* planes);
  // Positions at frame n, then reads as above.
  bool readAt(std::int64_t n, Output output, std::uint8_t* planes);
  // The last frame read, as R, G, B planes: for checking, not timed.
  void lastAsPlanes(std::uint8_t* planes) const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl;
};

}  // namespace qfbench
