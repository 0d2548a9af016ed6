// Tells whether a picture a reader delivered is frame n of a peer file. The
// sample maker's files carry their index in the picture; the film's frames
// are told apart by a coarse thumbnail, against thumbnails of every frame
// from one sequential decode by the baseline reader.
//
// For the film this is a judgement, not a proof: a frame that looks like
// its neighbours (a still shot, a fade to black) passes for any of them.
// The stamped files are the strict check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/peer_files.h"

namespace qfbench {

class FrameJudge {
 public:
  // For a film file, loads the reference pictures that PeerFileSet::ensure
  // wrote; throws std::runtime_error when they are missing or damaged.
  explicit FrameJudge(const PeerFile& file);

  // Frames in the file: the sample maker's count, or the film's as the
  // reference decode found them.
  std::int64_t frames() const { return count; }

  // planarRgb: one frame in the host's layout (R, G, B planes of width x
  // height bytes); only read.
  bool right(const std::uint8_t* planarRgb, std::int64_t n) const;

 private:
  int width = 0;
  int height = 0;
  std::optional<SampleSpec> stamp;
  std::int64_t count = 0;
  std::vector<float> references;  // kThumbValues per frame
};

// The thumbnails a FrameJudge compares a film's pictures with, one per
// frame in order.
class ReferencePictures {
 public:
  ReferencePictures(int width, int height);
  // planarRgb: the next frame, in the same layout as FrameJudge::right.
  void add(const std::uint8_t* planarRgb);
  // Throws std::runtime_error when the file cannot be written.
  void save(const std::string& path) const;

 private:
  int width;
  int height;
  std::int64_t frames = 0;
  std::vector<float> thumbnails;
};

// Decodes the video at videoPath from start to end with the baseline reader
// and saves every frame's thumbnail to referencePath.
void writeReferencePictures(const std::string& videoPath,
                            const std::string& referencePath);

}  // namespace qfbench
