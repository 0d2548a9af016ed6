// MPEG-1/2 streams written byte by byte for the reader's parsing tests: the
// video elementary stream's headers and slices (their data filler without
// zero bytes, so no start code hides in it), and the program stream's packs,
// system headers and packets in each of their forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qf_test::graph::mpeg_script {

constexpr std::int64_t kNoStamp = INT64_MIN;

std::string startCode(std::uint8_t code);

struct Sequence {
  int width = 352;
  int height = 288;
  int rateCode = 3;
  bool mpeg2 = false;
  bool progressive = true;
  int rateN = 0;
  int rateD = 0;
};
// The sequence header, and for MPEG-2 its sequence extension.
std::string sequenceHeader(const Sequence& sequence);
std::string groupHeader();
// picture_structure: 3 a frame, 1 or 2 a field; MPEG-2 adds the picture
// coding extension.
std::string pictureHeader(int type, bool mpeg2, int structure = 3);
// Slices of rows first..last, each `bytes` long after its start code.
std::string slices(int first, int last, std::size_t bytes = 40);
// A quantiser matrix extension loading an intra matrix of `value`.
std::string matrixExtension(std::uint8_t value);
std::string userData(std::size_t bytes);
std::string sequenceEnd();
// A picture with all its rows: the unit FFmpeg's parser would cut, with a
// sequence header (and GOP header) before it when asked.
std::string frame(const Sequence& sequence, int type, bool withSequence = false,
                  std::size_t sliceBytes = 40);
// The rows of a frame picture of the sequence.
int rows(const Sequence& sequence);

// Program stream pieces.
std::string packHeader(bool mpeg2, int stuffing = 0);
std::string systemHeader();
struct Pes {
  std::uint8_t id = 0xE0;
  bool mpeg2 = false;
  std::int64_t pts = kNoStamp;
  std::int64_t dts = kNoStamp;
  // MPEG-1: 0xFF bytes before the header's flags; MPEG-2: after its fields.
  int stuffing = 0;
  // MPEG-1: the STD buffer fields.
  bool bufferSize = false;
};
std::string pes(const Pes& header, const std::string& payload);
// A packet read only by its length: padding, private stream 2, stream map.
std::string lengthPacket(std::uint8_t id, std::size_t bytes);
std::string programEnd();

// The elementary stream in video PES packets of `payload` bytes (the last
// one shorter), each after a pack header, their headers from `header`.
std::string packetize(const std::string& stream, std::size_t payload,
                      const Pes& header);

// Bytes with no zero among them.
std::string filler(std::size_t bytes, std::uint8_t seed = 1);

}  // namespace qf_test::graph::mpeg_script
