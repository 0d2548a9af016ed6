/*
 * Keeps one contiguous stretch of a file in a fixed buffer, so that a load starting inside it
 * reads only what is missing behind.
 */
#include "file_window.h"

#include <algorithm>
#include <cstring>

namespace zedx::av {

FileWindow::FileWindow(RegularFile& file, std::size_t capacity,
                       std::size_t fill)
    : file(file),
      size(capacity),
      fill(fill == 0 ? capacity : std::min(fill, capacity)),
      bytes(new std::uint8_t[capacity]) {}

void FileWindow::forget() {
  held = 0;
  reachedEnd = false;
}

std::int64_t FileWindow::load(std::int64_t pos, std::size_t want) {
  want = std::min(want, size);
  const bool inside = pos >= start && pos <= end();
  if (inside) {
    const auto have = static_cast<std::size_t>(end() - pos);
    // Once the file's end was reached, a short count is the answer and nothing is read again.
    if (have >= want || reachedEnd) return static_cast<std::int64_t>(have);
    std::memmove(bytes.get(), bytes.get() + (pos - start), have);
    held = have;
  } else {
    held = 0;
  }
  start = pos;
  reachedEnd = false;
  // With bytes 0 to 63 held and fill 64, load(60, 20) keeps 4 and asks for 60; held is 0 or below
  // want here, so this cannot wrap.
  const std::size_t asked = std::max(want, fill) - held;
  const std::int64_t count = file.readAt(end(), bytes.get() + held, asked);
  if (count < 0) {
    held = 0;
    return -1;
  }
  held += static_cast<std::size_t>(count);
  // readAt is short only at the end of the file.
  reachedEnd = static_cast<std::size_t>(count) < asked;
  return static_cast<std::int64_t>(held);
}

}  // namespace zedx::av
