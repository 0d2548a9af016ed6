// Where the parts of an AVI file lie, found by walking its RIFF chunks: for
// the oracle (which index entries hold pictures) and for the tests that
// damage files at chosen places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qf_test::corpus {

struct RiffChunk {
  std::string id;          // "strh", "movi" for a LIST or RIFF, its list type
  std::size_t at = 0;      // offset of the chunk's header
  std::uint32_t size = 0;  // as its header states
  std::size_t data() const { return at + 8; }
};

struct IndexEntry {
  std::string id;  // "00dc", "01wb"
  std::uint32_t flags = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::size_t at = 0;  // offset of the entry in the file
};

struct AviLayout {
  // Every chunk and list, in file order, nested ones included.
  std::vector<RiffChunk> chunks;
  // The legacy index's entries, in file order.
  std::vector<IndexEntry> index;
  // The video stream's number ("00" in "00dc") and its stream header.
  int videoStream = -1;
  std::size_t videoHeader = 0;  // offset of the strh chunk's header

  // The first chunk with this id (a list's type for lists) at or after
  // from; throws std::runtime_error when there is none.
  const RiffChunk& find(const std::string& id, std::size_t from = 0) const;
  // The index entries of the video stream, in order.
  std::vector<IndexEntry> videoEntries() const;
};

// Throws std::runtime_error when bytes are not an AVI file.
AviLayout readAviLayout(const std::string& bytes);

std::uint32_t readLe32(const std::string& bytes, std::size_t at);
void writeLe32(std::string& bytes, std::size_t at, std::uint32_t value);

}  // namespace qf_test::corpus
