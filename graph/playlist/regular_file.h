// A local file opened for reading only when it is a regular file. A folder,
// a pipe, a device or a socket is refused before anything opens it: opening
// a pipe for reading blocks until a writer comes, and a device may never
// end. The open itself does not block either, and the descriptor is checked
// again afterwards, so a name swapped for a pipe in between is refused too.
//
// Threads: read and seek move the one file position and belong to one
// thread at a time; readAt and size leave it alone, and any number of
// threads may call them at once (on POSIX; elsewhere they take turns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#ifdef _WIN32
#include <mutex>
#endif
#include <optional>
#include <string>

#include "platform/hresult.h"

namespace zedx::av {

class RegularFile {
 public:
  // S_OK and the open file in `file`; otherwise VFW_E_NOT_FOUND when nothing
  // is at path, ZEDX_E_NOT_REGULAR_FILE for anything but a regular file,
  // ZEDX_E_READ_FAILED when it cannot be opened (permissions).
  static HRESULT open(const std::string& path,
                      std::unique_ptr<RegularFile>& file);
  // The same verdict without opening anything.
  static HRESULT check(const std::string& path);

  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // Up to size bytes from the current position: the count read, 0 at the
  // end of the file, -1 on an error (errno says which).
  std::int64_t read(void* buffer, std::size_t size);
  // Up to size bytes from offset, without moving the file position: the
  // count read (short only at the end of the file), 0 at or past the end,
  // -1 on an error (errno says which).
  std::int64_t readAt(std::int64_t offset, void* buffer, std::size_t size);
  // lseek: the new position, or -1 on an error.
  std::int64_t seek(std::int64_t offset, int whence);
  // The file's size now, or -1.
  std::int64_t size() const;

 private:
  explicit RegularFile(int descriptor) : descriptor(descriptor) {}

  int descriptor;
#ifdef _WIN32
  // Windows has no positional read: readAt seeks, reads and seeks back.
  std::mutex positioned;
#endif
};

// The first bytes of a regular file: up to limit + 1 of them, so that a
// caller can tell a file longer than limit. Empty when the file cannot be
// opened as a regular file or read.
std::optional<std::string> readFileStart(const std::string& path,
                                         std::size_t limit);

}  // namespace zedx::av
