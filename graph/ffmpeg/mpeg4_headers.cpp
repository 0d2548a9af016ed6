#include "mpeg4_headers.h"

#include <string>

#include "bit_reader.h"

namespace zedx::av::mpeg4 {
namespace {

constexpr int kExtendedAspect = 15;
constexpr int kGreyShape = 3;

// floor(log2(value)) + 1, at least 1: the bits a count below `resolution`
// needs, as FFmpeg computes them.
int bitsFor(std::uint32_t resolution) {
  int bits = 1;
  for (std::uint32_t rest = (resolution - 1) >> 1; rest != 0; rest >>= 1) {
    ++bits;
  }
  return bits;
}

// The user data as the C string FFmpeg makes of it: at most 255 bytes, up
// to the first zero byte.
std::string userText(const std::uint8_t* body, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size && i < 255 && body[i] != 0; ++i) {
    text.push_back(static_cast<char>(body[i]));
  }
  return text;
}

// Matches a decimal number as sscanf's %d does (spaces, a sign, digits).
bool skipNumber(const std::string& text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' ||
                              text[at] == '\n' || text[at] == '\r')) {
    ++at;
  }
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t digits = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at > digits;
}

bool skipWord(const std::string& text, std::size_t& at, const char* word) {
  const std::string expected(word);
  if (text.compare(at, expected.size(), expected) != 0) return false;
  at += expected.size();
  return true;
}

// "DivX<version><separator><build><last>": whether it matches, and the
// character after the build (0 when there is none).
bool matchDivx(const std::string& text, const char* separator, char& last) {
  std::size_t at = 0;
  if (!skipWord(text, at, "DivX") || !skipNumber(text, at) ||
      !skipWord(text, at, separator) || !skipNumber(text, at)) {
    return false;
  }
  last = at < text.size() ? text[at] : '\0';
  return true;
}

}  // namespace

std::optional<Layer> readLayer(const std::uint8_t* body, std::size_t size) {
  BitReader bits(body, size);
  bits.skip(1 + 8);  // random accessible, object type
  int version = 1;
  if (bits.flag()) {
    version = static_cast<int>(bits.bits(4));
    bits.skip(3);  // priority
  }
  if (bits.bits(4) == kExtendedAspect) bits.skip(8 + 8);
  if (bits.flag()) {    // control parameters
    bits.skip(2 + 1);   // chroma format, low delay
    if (bits.flag()) {  // VBV parameters, with their marker bits
      bits.skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);
    }
  }
  const auto shape = static_cast<int>(bits.bits(2));
  if (shape == kGreyShape && version != 1) bits.skip(4);
  bits.skip(1);  // marker
  const std::uint32_t resolution = bits.bits(16);
  if (!bits.ok() || resolution == 0) return std::nullopt;
  return Layer{resolution, bitsFor(resolution)};
}

Plane readPlane(const std::uint8_t* body, std::size_t size, int& timeBits) {
  BitReader bits(body, size);
  Plane plane;
  plane.codingType = static_cast<int>(bits.bits(2));
  // modulo_time_base: ones up to a zero (the reader gives zeros at the end).
  while (bits.flag()) ++plane.seconds;
  bits.skip(1);  // marker
  const auto markerAfter = [&bits](int width) {
    BitReader ahead = bits;
    return (ahead.bits(width + 1) & 1) != 0;
  };
  if (timeBits == 0 || !markerAfter(timeBits)) {
    const bool predicted =
        plane.codingType == kPredicted || plane.codingType == kSprite;
    for (timeBits = 1; timeBits < 16; ++timeBits) {
      BitReader ahead = bits;
      if (predicted ? (ahead.bits(timeBits + 6) & 0x37) == 0x30
                    : (ahead.bits(timeBits + 5) & 0x1F) == 0x18) {
        break;
      }
    }
  }
  plane.timeIncrement = bits.bits(timeBits);
  bits.skip(1);  // marker
  plane.coded = bits.flag();
  return plane;
}

Packing readPacking(const std::uint8_t* body, std::size_t size) {
  const std::string text = userText(body, size);
  char last = '\0';
  if (!matchDivx(text, "Build", last) && !matchDivx(text, "b", last)) {
    return Packing::NotStated;
  }
  return last == 'p' ? Packing::Packed : Packing::Unpacked;
}

}  // namespace zedx::av::mpeg4
