// Prints the index stamped into each frame of a raw file the host program
// wrote (frames of three planes of WIDTH x HEIGHT bytes), separated by
// spaces; -1 for a frame without a readable stamp.
//
// Usage: raw_stamps FILE WIDTH HEIGHT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/samples/sample_maker.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: raw_stamps FILE WIDTH HEIGHT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in.is_open()) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const std::size_t frame = std::size_t{3} * width * height;
  if (frame == 0 || bytes.size() % frame != 0) {
    std::fprintf(stderr, "%s does not hold whole frames of %dx%d\n", argv[1],
                 width, height);
    return 1;
  }
  for (std::size_t at = 0; at < bytes.size(); at += frame) {
    std::printf("%s%lld", at == 0 ? "" : " ",
                static_cast<long long>(
                    readFrameIndex(bytes.data() + at, width, height)));
  }
  std::printf("\n");
  return 0;
}
