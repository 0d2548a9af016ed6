// MPEG start codes: the prefix 00 00 01 and the code byte after it, as the
// program stream's packets and the video stream's headers are marked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zedx::av::mpeg {

// Codes of the video elementary stream.
constexpr std::uint8_t kPictureCode = 0x00;
constexpr std::uint8_t kLastSliceCode = 0xAF;
constexpr std::uint8_t kUserDataCode = 0xB2;
constexpr std::uint8_t kSequenceHeaderCode = 0xB3;
constexpr std::uint8_t kExtensionCode = 0xB5;
constexpr std::uint8_t kSequenceEndCode = 0xB7;
constexpr std::uint8_t kGroupCode = 0xB8;
// Codes of the program stream (system layer).
constexpr std::uint8_t kProgramEndCode = 0xB9;
constexpr std::uint8_t kPackCode = 0xBA;
constexpr std::uint8_t kSystemHeaderCode = 0xBB;
constexpr std::uint8_t kStreamMapCode = 0xBC;
constexpr std::uint8_t kPrivateStream1 = 0xBD;
constexpr std::uint8_t kPaddingStream = 0xBE;
constexpr std::uint8_t kPrivateStream2 = 0xBF;
constexpr std::uint8_t kExtendedStream = 0xFD;

inline bool isSliceCode(std::uint8_t code) {
  return code >= 0x01 && code <= kLastSliceCode;
}

// The first prefix 00 00 01 that lies wholly in [begin, end), or end.
inline const std::uint8_t* findPrefix(const std::uint8_t* begin,
                                      const std::uint8_t* end) {
  if (end - begin < 3) return end;
  const std::uint8_t* one = begin + 2;
  while (one < end) {
    one = static_cast<const std::uint8_t*>(
        std::memchr(one, 1, static_cast<std::size_t>(end - one)));
    if (one == nullptr) return end;
    if (one[-1] == 0 && one[-2] == 0) return one - 2;
    // The 01 just seen is no zero: the next prefix ends three bytes on at
    // the earliest.
    one += 3;
  }
  return end;
}

}  // namespace zedx::av::mpeg
