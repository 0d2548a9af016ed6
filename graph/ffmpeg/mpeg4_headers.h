// The headers of MPEG-4 part 2 video that decide a picture's kind: the
// video object layer (VOL: how many bits a VOP's time increment has), the
// video object plane (VOP: its coding type, whether it is coded at all) and
// the user data by which DivX marks streams with packed B-frames. Each
// reader takes the bytes after a start code (00 00 01 xx).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zedx::av::mpeg4 {

// The byte after a start code prefix.
enum StartCode : std::uint8_t {
  kFirstLayer = 0x20,
  kLastLayer = 0x2F,
  kSequence = 0xB0,
  kUserData = 0xB2,
  kGroup = 0xB3,
  kPlane = 0xB6,
};

// vop_coding_type.
enum CodingType : int {
  kIntra = 0,
  kPredicted = 1,
  kBidirectional = 2,
  kSprite = 3
};

struct Layer {
  std::uint32_t timeResolution = 0;  // vop_time_increment_resolution
  int timeBits = 0;                  // of vop_time_increment
};

// Nothing when the header is not whole or states a time increment
// resolution of 0.
std::optional<Layer> readLayer(const std::uint8_t* body, std::size_t size);

struct Plane {
  int codingType = kIntra;
  std::uint32_t seconds = 0;  // modulo_time_base: whole seconds on
  std::uint32_t timeIncrement = 0;
  bool coded = true;
};

// Reads a VOP header as FFmpeg's decoder does: bits beyond the data read as
// zeros (its padding), and a time increment whose marker bit is not where
// `timeBits` puts it makes it guess the width from the bits that follow (it
// then keeps the guess, and so does `timeBits`).
Plane readPlane(const std::uint8_t* body, std::size_t size, int& timeBits);

// What user data says of packed B-frames: DivX writes "DivX503b1393p", the
// final "p" for packed.
enum class Packing { NotStated, Unpacked, Packed };
Packing readPacking(const std::uint8_t* body, std::size_t size);

}  // namespace zedx::av::mpeg4
