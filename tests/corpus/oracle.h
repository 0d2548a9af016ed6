// What a file holds, as FFmpeg's own sequential decode sees it: every
// picture the decoder returns, in order, and which of them is frame n.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/thumbnail.h"

namespace qf_test::corpus {

enum class FramePlaces {
  // Frame n is the decoder's n-th picture.
  Decoded,
  // AVI: frame n is the video stream's n-th index entry; the entries with
  // data take the decoder's pictures in order, an entry without data shows
  // the picture before it again.
  AviIndex,
};

struct Oracle {
  int width = 0;
  int height = 0;
  std::vector<Thumbnail> pictures;
  // Frame n shows pictures[pictureOf[n]].
  std::vector<std::size_t> pictureOf;

  std::int64_t frames() const {
    return static_cast<std::int64_t>(pictureOf.size());
  }
  const Thumbnail& frame(std::int64_t n) const {
    return pictures[pictureOf[static_cast<std::size_t>(n)]];
  }
};

// Decodes the file's video from start to end with libavformat and
// libavcodec, one thread, and converts each picture to RGB as the plug-in
// does. Throws std::runtime_error when the file cannot be decoded or its
// pictures do not fill its index entries.
Oracle decodeSequentially(const std::string& path, FramePlaces places);

}  // namespace qf_test::corpus
