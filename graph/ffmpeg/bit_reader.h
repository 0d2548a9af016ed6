// Reading the headers of coded pictures bit by bit, most significant bit
// first, as the video standards write them. Headers come from files that
// may be damaged or hostile: a reader never reads past the bytes it was
// given; a read beyond them gives zeros and marks the reader exhausted, and
// a caller checks ok() before it believes what it read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zedx::av {

class BitReader {
 public:
  // With `unescape`, the bytes are a NAL unit of H.264: an emulation
  // prevention byte (0x03 after two zero bytes) is skipped, not read.
  BitReader(const std::uint8_t* data, std::size_t size, bool unescape = false)
      : data(data), size(size), unescape(unescape) {}

  // The next `count` bits (at most 32) as an unsigned number.
  std::uint32_t bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | bit();
    return value;
  }

  bool flag() { return bit() != 0; }

  void skip(std::size_t count) {
    for (std::size_t i = 0; i < count && !exhausted; ++i) bit();
  }

  // An unsigned Exp-Golomb code (H.264's ue(v)). A code longer than 32
  // bits is damage: the reader is then exhausted.
  std::uint32_t ue() {
    int zeros = 0;
    while (bit() == 0) {
      if (exhausted || ++zeros > 31) {
        exhausted = true;
        return 0;
      }
    }
    const std::uint64_t value = (std::uint64_t{1} << zeros) - 1 + bits(zeros);
    return static_cast<std::uint32_t>(value);
  }

  // A signed Exp-Golomb code (H.264's se(v)).
  std::int32_t se() {
    const std::uint32_t code = ue();
    const auto magnitude = static_cast<std::int64_t>((code + 1ull) / 2);
    return static_cast<std::int32_t>((code & 1) != 0 ? magnitude : -magnitude);
  }

  // Every bit read so far was there (and every code was well formed).
  bool ok() const { return !exhausted; }

  // Bits read so far, emulation prevention bytes not counted.
  std::size_t position() const { return bitsRead; }

 private:
  std::uint32_t bit() {
    if (bitsLeft == 0 && !load()) {
      exhausted = true;
      return 0;
    }
    --bitsLeft;
    ++bitsRead;
    return (current >> bitsLeft) & 1u;
  }

  bool load() {
    if (next >= size) return false;
    std::uint8_t byte = data[next++];
    if (unescape && zeros >= 2 && byte == 0x03) {
      zeros = 0;
      if (next >= size) return false;
      byte = data[next++];
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    current = byte;
    bitsLeft = 8;
    return true;
  }

  const std::uint8_t* data;
  std::size_t size;
  bool unescape;
  std::size_t next = 0;  // the next byte to load
  std::uint8_t current = 0;
  int bitsLeft = 0;  // of current
  int zeros = 0;     // zero bytes just loaded, for unescaping
  std::size_t bitsRead = 0;
  bool exhausted = false;
};

// The offset of the first start code prefix (bytes 00 00 01) at or after
// `from`, or `size` when there is none.
inline std::size_t findStartCode(const std::uint8_t* data, std::size_t size,
                                 std::size_t from) {
  std::size_t i = from;
  while (i + 2 < size) {
    if (data[i + 2] > 1) {
      // No prefix can begin at i, i + 1 or i + 2.
      i += 3;
    } else if (data[i + 2] == 1) {
      if (data[i] == 0 && data[i + 1] == 0) return i;
      i += 3;
    } else {
      ++i;
    }
  }
  return size;
}

}  // namespace zedx::av
