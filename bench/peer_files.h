// The files the peer figures (6 to 9) run on: the sample maker's, whose
// every frame carries its index, and the same codecs and containers encoded
// by the ffmpeg program from a real film, when one is installed. Written once
// into the samples folder and reused from there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/samples/sample_maker.h"

namespace qfbench {

// The codecs and containers a user's files come in.
enum class PeerKind { Mpeg4G12, Mpeg4G250, Mjpeg, H264, Mpeg1, Wmv2 };

struct PeerFile {
  PeerKind kind = PeerKind::Mpeg4G12;
  Container container = Container::Avi;
  std::string label;  // e.g. "AVI MPEG-4 1280x720 g12", "film AVI H.264 ..."
  std::string path;
  int width = 0;
  int height = 0;
  // The sample maker's spec when the frames carry their index; empty for
  // the film, whose frames are told apart by their pictures (FrameJudge).
  std::optional<SampleSpec> stamp;
  // The film's reference pictures, written beside the file by ensure().
  std::string referencePath() const { return path + ".ref"; }

  bool film() const { return !stamp; }
  // MPEG-1 and WMV do not state their number of frames.
  bool timePositioned() const { return container != Container::Avi; }
  // Whether this FFmpeg decodes the codec with frame threads.
  bool frameThreaded() const;
};

class PeerFileSet {
 public:
  // film: a real video to scale the film files from; when it does not
  // exist, there are no film files (filmNote says why).
  PeerFileSet(std::string folder, bool quick, std::string film,
              std::string ffmpeg);

  // Every file, sample maker's first: at 1280x720 and 1920x1080 (quick:
  // 320x240 and 640x360), each kind that this FFmpeg can write.
  const std::vector<PeerFile>& files() const { return all; }
  // Why some files are missing, or empty.
  const std::vector<std::string>& notes() const { return why; }

  // Writes the file (and its reference pictures, for the film) unless they
  // are already in the folder. Throws std::runtime_error when the sample
  // maker or the ffmpeg program fails.
  void ensure(const PeerFile& file) const;

 private:
  std::string folder;
  bool quick;
  std::string film;
  std::string ffmpeg;
  std::vector<PeerFile> all;
  std::vector<std::string> why;
};

}  // namespace qfbench
