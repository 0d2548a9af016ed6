/*
 * Counts a stream's index entries by walking the RIFF chunks of an AVI file without decoding
 * anything. The walk goes from the top level into the header list and the wanted stream's list,
 * noting an `indx` chunk there and an `idx1` chunk at the top. The OpenDML count is tried first,
 * and idx1 serves when it is absent or cannot be read. File checks each read against the file's
 * length, so a damaged offset or size ends in a failed read.
 */
#include "avi_index.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace zedx::av {
namespace {

std::uint32_t le32(const unsigned char* p) {
  // The top byte is widened before its shift; as an int, a value of 0x80 or more would run into
  // the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t le64(const unsigned char* p) {
  return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Opens at the end so that the position gives the length. If opening fails, the length stays 0 and
// every read returns false.
class File {
 public:
  explicit File(const std::string& path)
      : in(path, std::ios::binary | std::ios::ate) {
    if (in) size = static_cast<std::uint64_t>(in.tellg());
  }
  std::uint64_t length() const { return size; }
  bool read(std::uint64_t at, std::size_t count, unsigned char* out) {
    // Compared by subtraction, as at + count could wrap around for a huge offset taken from the
    // file.
    if (!in || at > size || count > size - at) return false;
    in.seekg(static_cast<std::streamoff>(at));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out),
                                     static_cast<std::streamsize>(count)));
  }

 private:
  std::ifstream in;
  std::uint64_t size = 0;
};

struct Chunk {
  char id[4];
  std::uint64_t data;  // position of the chunk's data
  // Length of the data alone, without the 8-byte header or the pad byte.
  std::uint32_t size;
  char type[4];  // a LIST's type
};

// The chunks between from and to, one level deep.
std::vector<Chunk> chunksIn(File& file, std::uint64_t from, std::uint64_t to) {
  std::vector<Chunk> chunks;
  // A truncated file may claim more than it holds.
  to = std::min(to, file.length());
  while (from + 8 <= to) {
    unsigned char header[12] = {};
    if (!file.read(from, 8, header)) break;
    Chunk chunk{};
    std::memcpy(chunk.id, header, 4);
    chunk.size = le32(header + 4);
    chunk.data = from + 8;
    if (std::memcmp(chunk.id, "LIST", 4) == 0 &&
        file.read(chunk.data, 4, header + 8)) {
      std::memcpy(chunk.type, header + 8, 4);
    }
    chunks.push_back(chunk);
    // Chunks start at even offsets: data at 100 with size 5 puts the next header at 106, not 105.
    from = chunk.data + chunk.size + (chunk.size & 1);
  }
  return chunks;
}

bool isList(const Chunk& chunk, const char* type) {
  return std::memcmp(chunk.id, "LIST", 4) == 0 &&
         std::memcmp(chunk.type, type, 4) == 0;
}

// OpenDML: the stream's super index names its standard indexes, each of
// which counts its entries.
std::optional<std::int64_t> openDmlEntries(File& file, const Chunk& indx) {
  unsigned char header[24] = {};
  if (indx.size < sizeof header ||
      !file.read(indx.data, sizeof header, header)) {
    return std::nullopt;
  }
  // Header layout: entry length in 4-byte units at bytes 0-1, index type at byte 3, entries in use
  // at bytes 4-7.
  const unsigned longsPerEntry = header[0] | (header[1] << 8);
  const unsigned indexType = header[3];
  const std::uint32_t inUse = le32(header + 4);
  if (inUse == 0) return std::nullopt;
  if (indexType == 1) return inUse;  // the entries themselves
  // A super index needs 16-byte entries that all fit in the chunk: a size of 56 leaves 32 bytes
  // after the header, so at most 2 entries.
  if (indexType != 0 || longsPerEntry != 4 ||
      inUse > (indx.size - sizeof header) / 16) {
    return std::nullopt;
  }
  std::int64_t entries = 0;
  for (std::uint32_t i = 0; i < inUse; ++i) {
    unsigned char entry[16] = {};
    if (!file.read(indx.data + sizeof header + 16 * std::uint64_t{i}, 16,
                   entry)) {
      return std::nullopt;
    }
    // The entry's offset leads to the standard index's own chunk header, hence 8 bytes before the
    // 24 of the index header. One bad index voids the whole count, so no partial sum is returned.
    unsigned char standard[8 + 24] = {};
    if (!file.read(le64(entry), sizeof standard, standard) ||
        std::memcmp(standard, "ix", 2) != 0 || standard[8 + 3] != 1) {
      return std::nullopt;
    }
    entries += le32(standard + 8 + 4);
  }
  return entries;
}

// idx1: one 16-byte entry per chunk of every stream; the first two
// characters of an entry's id name its stream. Palette changes ("##pc")
// are not frames.
std::optional<std::int64_t> idx1Entries(File& file, const Chunk& idx1,
                                        int stream) {
  // Stream 3 is looked up as "03"; two digits suffice because the caller limits the number to
  // 0-99.
  const char digits[2] = {static_cast<char>('0' + stream / 10),
                          static_cast<char>('0' + stream % 10)};
  std::int64_t entries = 0;
  std::vector<unsigned char> block(16 * 4096);
  // An incomplete entry at the end is ignored: 40 bytes give 2 entries.
  const std::uint64_t total = idx1.size / 16;
  for (std::uint64_t done = 0; done < total;) {
    const std::uint64_t count =
        std::min<std::uint64_t>(total - done, block.size() / 16);
    if (!file.read(idx1.data + 16 * done, 16 * count, block.data())) {
      return std::nullopt;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      const unsigned char* id = &block[16 * i];
      if (id[0] == digits[0] && id[1] == digits[1] &&
          !(id[2] == 'p' && id[3] == 'c')) {
        ++entries;
      }
    }
    done += count;
  }
  // Zero, not nullopt, when the index was read but names no chunk of this stream.
  return entries;
}

}  // namespace

std::optional<std::int64_t> aviIndexEntries(const std::string& path,
                                            int stream) {
  if (stream < 0 || stream > 99) return std::nullopt;
  File file(path);
  unsigned char riff[12] = {};
  if (!file.read(0, sizeof riff, riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "AVI ", 4) != 0) {
    return std::nullopt;
  }
  // The RIFF size counts from byte 8, after the id and the size field itself.
  const std::uint64_t end = 8 + std::uint64_t{le32(riff + 4)};
  std::optional<Chunk> idx1;
  std::optional<Chunk> indx;
  for (const Chunk& chunk : chunksIn(file, sizeof riff, end)) {
    if (std::memcmp(chunk.id, "idx1", 4) == 0) idx1 = chunk;
    if (!isList(chunk, "hdrl")) continue;
    int number = 0;
    // The 4 bytes skipped are the list's type, which precedes its chunks.
    for (const Chunk& list :
         chunksIn(file, chunk.data + 4, chunk.data + chunk.size)) {
      if (!isList(list, "strl")) continue;
      // Counts every stream list, so the number follows the order of the lists in the header.
      if (number++ != stream) continue;
      for (const Chunk& part :
           chunksIn(file, list.data + 4, list.data + list.size)) {
        if (std::memcmp(part.id, "indx", 4) == 0) indx = part;
      }
    }
  }
  if (indx) {
    if (std::optional<std::int64_t> entries = openDmlEntries(file, *indx)) {
      return entries;
    }
  }
  if (idx1) return idx1Entries(file, *idx1, stream);
  return std::nullopt;
}

}  // namespace zedx::av
