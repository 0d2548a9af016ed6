// A window of a shared open file: one buffer of fixed capacity, refilled with
// RegularFile::readAt, so that a reader walking the file in small steps reads
// it in large blocks and never moves the file's own position.
//
// Threads: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "regular_file.h"

namespace zedx::av {

class FileWindow {
 public:
  // A refill reads at least `fill` bytes (all of the capacity by default).
  FileWindow(RegularFile& file, std::size_t capacity, std::size_t fill = 0);

  std::size_t capacity() const { return size; }

  // Makes the bytes from pos on present, at least min(want, capacity()) of
  // them unless the file ends sooner; bytes already held are kept (moved to
  // the front) rather than read again. Returns how many bytes from pos the
  // window holds (0 at or past the end of the file), or -1 on a read error.
  std::int64_t load(std::int64_t pos, std::size_t want);
  // Drops what the window holds: the next load reads the file again.
  void forget();

  // The byte at pos, which the last load made present.
  const std::uint8_t* at(std::int64_t pos) const {
    return bytes.get() + (pos - start);
  }
  // The file position just past the bytes held.
  std::int64_t end() const { return start + static_cast<std::int64_t>(held); }
  // The last read stopped at the end of the file: end() is the file's end.
  bool atFileEnd() const { return reachedEnd; }

 private:
  RegularFile& file;
  std::size_t size;
  std::size_t fill;
  std::unique_ptr<std::uint8_t[]> bytes;
  std::int64_t start = 0;
  std::size_t held = 0;
  bool reachedEnd = false;
};

}  // namespace zedx::av
