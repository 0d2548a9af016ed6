/*
 * Walks the RIFF chunks recursively into one flat list, then finds in that list the first video
 * stream and the entries of the first idx1 chunk. readAviLayout checks the signature before it
 * walks, while find and videoEntries query the finished layout. Sizes stated in the file are
 * clamped to the bytes present, so a file cut short still yields what is left of it.
 */
#include "avi_layout.h"

#include <cstdio>
#include <stdexcept>

namespace qf_test::corpus {
namespace {

bool isList(const std::string& id) { return id == "RIFF" || id == "LIST"; }

void walk(const std::string& bytes, std::size_t from, std::size_t end,
          AviLayout& layout) {
  std::size_t at = from;
  while (at + 8 <= end) {
    RiffChunk chunk{bytes.substr(at, 4), at, readLe32(bytes, at + 4)};
    // Odd sizes carry a pad byte: a chunk at 100 of size 5 puts the next header at 114. next is at
    // least at + 8, so even a zero size moves the loop on.
    const std::size_t next =
        std::min<std::size_t>(end, at + 8 + chunk.size + (chunk.size & 1));
    if (isList(chunk.id) && at + 12 <= end) {
      // The list type replaces "LIST" or "RIFF" as the id, which is what lets find("movi") work;
      // at and size stay those of the list's own header.
      chunk.id = bytes.substr(at + 8, 4);
      layout.chunks.push_back(chunk);
      walk(bytes, at + 12, next, layout);
    } else {
      layout.chunks.push_back(chunk);
    }
    at = next;
  }
}

}  // namespace

std::uint32_t readLe32(const std::string& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::runtime_error("read past the end");
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    // The cast stops bytes above 0x7F from being sign-extended over the higher ones.
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

void writeLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
  if (at + 4 > bytes.size()) throw std::runtime_error("write past the end");
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

const RiffChunk& AviLayout::find(const std::string& id,
                                 std::size_t from) const {
  for (const RiffChunk& chunk : chunks) {
    if (chunk.id == id && chunk.at >= from) return chunk;
  }
  throw std::runtime_error("no " + id + " chunk");
}

std::vector<IndexEntry> AviLayout::videoEntries() const {
  char prefix[3];
  std::snprintf(prefix, sizeof prefix, "%02d", videoStream);
  std::vector<IndexEntry> video;
  for (const IndexEntry& entry : index) {
    if (entry.id.compare(0, 2, prefix) == 0 &&
        (entry.id.compare(2, 2, "dc") == 0 ||
         entry.id.compare(2, 2, "db") == 0)) {
      video.push_back(entry);
    }
  }
  return video;
}

AviLayout readAviLayout(const std::string& bytes) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 ||
      bytes.compare(8, 4, "AVI ") != 0) {
    throw std::runtime_error("not an AVI file");
  }
  AviLayout layout;
  walk(bytes, 0, bytes.size(), layout);
  int stream = 0;
  // A stream's number is its strh chunk's position among the headers: after one audio header,
  // video is stream 1 and its entries start with "01".
  for (const RiffChunk& chunk : layout.chunks) {
    if (chunk.id != "strh" || chunk.data() + 4 > bytes.size()) continue;
    if (bytes.compare(chunk.data(), 4, "vids") == 0) {
      layout.videoStream = stream;
      layout.videoHeader = chunk.at;
      break;
    }
    ++stream;
  }
  if (layout.videoStream < 0) throw std::runtime_error("no video stream");
  for (const RiffChunk& chunk : layout.chunks) {
    if (chunk.id != "idx1") continue;
    const std::size_t end =
        std::min<std::size_t>(bytes.size(), chunk.data() + chunk.size);
    // An incomplete last entry is dropped: 40 bytes give two entries.
    for (std::size_t at = chunk.data(); at + 16 <= end; at += 16) {
      layout.index.push_back({bytes.substr(at, 4), readLe32(bytes, at + 4),
                              readLe32(bytes, at + 8), readLe32(bytes, at + 12),
                              at});
    }
    break;
  }
  return layout;
}

}  // namespace qf_test::corpus
