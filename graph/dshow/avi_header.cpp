/*
 * Walks the RIFF chunks of an AVI file through the caller's read function to answer two questions
 * about its first video stream. Both answers start from at most 64 KiB at the front of the file
 * and are empty when that is no AVI header. The codec name comes from this buffer alone. The empty
 * frames take the stream's number from it, then need a second walk over the top-level chunks of
 * the whole file, reading only their heads until the index is found.
 */
#include "avi_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zedx::dshow {

namespace {

// The header lists sit near the start; a file whose first stream header
// lies beyond this is not looked at.
constexpr std::int64_t kHeaderBytes = 1 << 16;

// RIFF numbers are little-endian; joining single bytes works at unaligned addresses too.
std::uint32_t le32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) |
         static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 |
         static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool isTag(const std::uint8_t* bytes, const char* tag) {
  return std::memcmp(bytes, tag, 4) == 0;
}

// One byte outside printable ASCII rejects the whole code, so a numeric compression such as 0
// gives no name. Padding spaces go: "DIB " becomes "DIB".
std::string printable(const std::uint8_t* code) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    if (code[i] < 0x20 || code[i] > 0x7E) return "";
    name.push_back(static_cast<char>(code[i]));
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The number of the first video stream among the header's streams, or -1.
int videoStreamNumber(const std::vector<std::uint8_t>& data) {
  // Counts the strh chunks passed so far: an audio header before the video one makes the result 1.
  int stream = 0;
  std::size_t at = 12;
  const std::size_t end = data.size();
  while (at + 8 <= end) {
    const std::uint8_t* chunk = &data[at];
    const std::uint32_t size = le32(chunk + 4);
    if (isTag(chunk, "LIST")) {
      if (at + 12 > end || isTag(chunk + 8, "movi")) break;
      // Steps over the list's head only, so that the chunks inside it come next and nested lists
      // need no recursion.
      at += 12;
      continue;
    }
    if (isTag(chunk, "strh") && at + 12 <= end) {
      if (isTag(chunk + 8, "vids")) return stream;
      ++stream;
    }
    at += 8 + size + (size & 1);
  }
  return -1;
}

}  // namespace

std::vector<std::int64_t> aviEmptyVideoFrames(
    std::int64_t size,
    const std::function<bool(std::int64_t, std::int32_t, std::uint8_t*)>&
        read) {
  std::vector<std::int64_t> empty;
  const auto length =
      static_cast<std::int32_t>(size < kHeaderBytes ? size : kHeaderBytes);
  // The tag at byte 8 can be compared only if 12 bytes are there.
  if (length < 12) return empty;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
  if (!read(0, length, data.data()) || !isTag(&data[0], "RIFF") ||
      !isTag(&data[8], "AVI ")) {
    return empty;
  }
  const int stream = videoStreamNumber(data);
  // Chunk ids have two decimal digits for the stream, so 99 is the highest; stream 1 is looked up
  // as "01".
  if (stream < 0 || stream > 99) return empty;
  const char id[2] = {static_cast<char>('0' + stream / 10),
                      static_cast<char>('0' + stream % 10)};
  // The top-level chunks after the header: movi is skipped by its size, the
  // index follows it.
  std::int64_t at = 12;
  std::uint8_t header[8];
  while (at + 8 <= size && read(at, 8, header)) {
    const std::int64_t chunkSize = le32(header + 4);
    if (isTag(header, "idx1")) {
      // Entries of 16 bytes: chunk id, flags, offset, size.
      const std::int64_t entries = std::min(chunkSize, size - at - 8) / 16;
      std::vector<std::uint8_t> index(static_cast<std::size_t>(entries * 16));
      if (entries <= 0 || entries * 16 > (std::int64_t{1} << 30) ||
          !read(at + 8, static_cast<std::int32_t>(entries * 16),
                index.data())) {
        return empty;
      }
      std::int64_t frame = 0;
      for (std::int64_t i = 0; i < entries; ++i) {
        const std::uint8_t* entry = &index[static_cast<std::size_t>(i * 16)];
        // The third letter d takes both dc and db chunks. Sound (wb) and palette changes (pc) are
        // passed over without counting as frames.
        if (entry[0] != id[0] || entry[1] != id[1] ||
            (entry[2] != 'd' && entry[2] != 'D')) {
          continue;
        }
        // Index sizes of 900, 0 and 700 give the single frame number 1.
        if (le32(entry + 12) == 0) empty.push_back(frame);
        ++frame;
      }
      return empty;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 14 bytes. The 64-bit sum cannot
    // wrap.
    at += 8 + chunkSize + (chunkSize & 1);
  }
  return empty;
}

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
      // Set anew by each stream header, so that the strf of a sound stream is not taken for a
      // picture format.
      video = isTag(chunk + 8, "vids");
    } else if (isTag(chunk, "strf") && video && at + 8 + 20 <= end) {
      return printable(chunk + 8 + 16);
    }
    at += 8 + size + (size & 1);
  }
  return "";
}

}  // namespace zedx::dshow
