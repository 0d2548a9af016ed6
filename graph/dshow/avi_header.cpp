#include "avi_header.h"

#include <cstring>
#include <vector>

namespace zedx::dshow {

namespace {

// The header lists sit near the start; a file whose first stream header
// lies beyond this is not looked at.
constexpr std::int64_t kHeaderBytes = 1 << 16;

std::uint32_t le32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) |
         static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 |
         static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool isTag(const std::uint8_t* bytes, const char* tag) {
  return std::memcmp(bytes, tag, 4) == 0;
}

std::string printable(const std::uint8_t* code) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    if (code[i] < 0x20 || code[i] > 0x7E) return "";
    name.push_back(static_cast<char>(code[i]));
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

std::string aviVideoCodec(std::int64_t size,
                          const std::function<bool(std::int64_t, std::int32_t,
                                                   std::uint8_t*)>& read) {
  const auto length =
      static_cast<std::int32_t>(size < kHeaderBytes ? size : kHeaderBytes);
  if (length < 12) return "";
  std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
  if (!read(0, length, data.data())) return "";
  if (!isTag(&data[0], "RIFF") || !isTag(&data[8], "AVI ")) {
    return "";
  }
  // Chunks and lists in order; lists are entered, other chunks skipped. A
  // strf after a video strh holds the BITMAPINFOHEADER (biCompression at
  // byte 16).
  bool video = false;
  std::size_t at = 12;
  const std::size_t end = static_cast<std::size_t>(length);
  while (at + 8 <= end) {
    const std::uint8_t* chunk = &data[at];
    const std::uint32_t size = le32(chunk + 4);
    if (isTag(chunk, "LIST")) {
      if (at + 12 > end) break;
      if (isTag(chunk + 8, "movi")) break;
      at += 12;
      continue;
    }
    if (isTag(chunk, "strh") && at + 12 <= end) {
      video = isTag(chunk + 8, "vids");
    } else if (isTag(chunk, "strf") && video && at + 8 + 20 <= end) {
      return printable(chunk + 8 + 16);
    }
    at += 8 + size + (size & 1);
  }
  return "";
}

}  // namespace zedx::dshow
