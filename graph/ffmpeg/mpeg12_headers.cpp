#include "mpeg12_headers.h"

#include "bit_reader.h"

namespace zedx::av::mpeg12 {

namespace {

// A quantiser matrix the decoder takes: no entry is 0.
bool readMatrix(BitReader& bits) {
  bool whole = true;
  for (int i = 0; i < 64; ++i) whole = bits.bits(8) != 0 && whole;
  return whole;
}

}  // namespace

bool readSequenceHeader(const std::uint8_t* body, std::size_t size) {
  BitReader bits(body, size);
  const bool sized = bits.bits(12) != 0;
  const bool tall = bits.bits(12) != 0;
  bits.skip(4 + 4);  // aspect ratio, frame rate
  bits.skip(18);     // bit rate
  const bool marker = bits.flag();
  bits.skip(10 + 1);  // VBV buffer size, constrained parameters
  // The decoder refuses a header with a zero size or a matrix entry of 0
  // ("matrix damaged"), and what it then makes of the pictures under it
  // is not the same from one decoder to the next.
  bool matrices = true;
  if (bits.flag()) matrices = readMatrix(bits) && matrices;
  if (bits.flag()) matrices = readMatrix(bits) && matrices;
  return bits.ok() && marker && sized && tall && matrices;
}

bool readPictureHeader(const std::uint8_t* body, std::size_t size,
                       PictureHeader& header) {
  BitReader bits(body, size);
  header.temporalReference = static_cast<int>(bits.bits(10));
  header.codingType = static_cast<int>(bits.bits(3));
  return bits.ok();
}

bool readGroupHeader(const std::uint8_t* body, std::size_t size,
                     GroupHeader& header) {
  BitReader bits(body, size);
  bits.skip(25);  // time code
  header.closed = bits.flag();
  header.brokenLink = bits.flag();
  return bits.ok();
}

int extensionId(const std::uint8_t* body, std::size_t size) {
  return size == 0 ? -1 : body[0] >> 4;
}

bool readSequenceExtension(const std::uint8_t* body, std::size_t size,
                           SequenceExtension& extension) {
  BitReader bits(body, size);
  bits.skip(4 + 8);  // identifier, profile and level
  extension.progressive = bits.flag();
  bits.skip(2 + 2 + 2 + 12);  // chroma format, size extensions, bit rate
  const bool marker = bits.flag();
  bits.skip(8);  // VBV buffer size extension
  extension.lowDelay = bits.flag();
  return bits.ok() && marker;
}

int readPictureStructure(const std::uint8_t* body, std::size_t size) {
  BitReader bits(body, size);
  bits.skip(4 + 16 + 2);  // identifier, f codes, intra DC precision
  const auto structure = static_cast<int>(bits.bits(2));
  return bits.ok() ? structure : 0;
}

}  // namespace zedx::av::mpeg12
