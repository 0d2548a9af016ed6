/*
 * Opens files by name and lets only regular files through, over one set of small system-call
 * wrappers per platform. Opening asks for the type by name, opens, then puts the same question to
 * the descriptor, and hands out an object only when both answers pass. That object owns the
 * descriptor until its destruction. Failures travel through errno, so each result is examined
 * before another call can overwrite it. The bounded prefix reader at the end is built on the same
 * open and read.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "zedx/status.h"

namespace zedx::av {
namespace {

#ifdef _WIN32
using Status = struct _stat64;
int statPath(const std::string& path, Status& status) {
  return _stat64(path.c_str(), &status);
}
int statDescriptor(int descriptor, Status& status) {
  return _fstat64(descriptor, &status);
}
int openForReading(const std::string& path) {
  return _open(path.c_str(), _O_RDONLY | _O_BINARY);
}
int closeDescriptor(int descriptor) { return _close(descriptor); }
// A request above 1 GiB is cut to 1 GiB, which also keeps the count within the int that _read
// returns. A 3 GiB request therefore yields at most 1 GiB, and callers that need more must loop.
std::int64_t readDescriptor(int descriptor, void* buffer, std::size_t size) {
  // _read takes an unsigned int count.
  const unsigned int chunk =
      size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
  return _read(descriptor, buffer, chunk);
}
std::int64_t seekDescriptor(int descriptor, std::int64_t offset, int whence) {
  return _lseeki64(descriptor, offset, whence);
}
#else
using Status = struct stat;
int statPath(const std::string& path, Status& status) {
  return ::stat(path.c_str(), &status);
}
int statDescriptor(int descriptor, Status& status) {
  return ::fstat(descriptor, &status);
}
int openForReading(const std::string& path) {
  // O_NONBLOCK: should the name have become a pipe since it was looked at,
  // the open returns at once instead of waiting for a writer. It changes
  // nothing for a regular file.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
int closeDescriptor(int descriptor) { return ::close(descriptor); }
std::int64_t readDescriptor(int descriptor, void* buffer, std::size_t size) {
  return ::read(descriptor, buffer, size);
}
std::int64_t seekDescriptor(int descriptor, std::int64_t offset, int whence) {
  return ::lseek(descriptor, static_cast<off_t>(offset), whence);
}
#endif

// Reads errno when result is not zero, so it must directly follow the stat call. ENOTDIR counts as
// not found: for a/b where a is a plain file, nothing can exist at that path.
HRESULT verdict(int result, const Status& status) {
  if (result != 0) {
    return errno == ENOENT || errno == ENOTDIR ? VFW_E_NOT_FOUND
                                               : ZEDX_E_READ_FAILED;
  }
  return S_ISREG(status.st_mode) ? S_OK : ZEDX_E_NOT_REGULAR_FILE;
}

}  // namespace

HRESULT RegularFile::check(const std::string& path) {
  if (path.empty()) return VFW_E_NOT_FOUND;
  Status status{};
  const int result = statPath(path, status);
  return verdict(result, status);
}

HRESULT RegularFile::open(const std::string& path,
                          std::unique_ptr<RegularFile>& file) {
  // Cleared first, so every failure leaves file null; a file the caller still held there is closed
  // even if the new open fails.
  file.reset();
  HRESULT named = check(path);
  if (FAILED(named)) return named;
  const int descriptor = openForReading(path);
  if (descriptor < 0) {
    return errno == ENOENT ? VFW_E_NOT_FOUND : ZEDX_E_READ_FAILED;
  }
  // From here the object owns the descriptor, so the early return below closes it through the
  // destructor. The constructor is private, which rules out std::make_unique.
  std::unique_ptr<RegularFile> opened(new RegularFile(descriptor));
  Status status{};
  const int result = statDescriptor(descriptor, status);
  HRESULT held = verdict(result, status);
  if (FAILED(held)) return held;
  file = std::move(opened);
  return S_OK;
}

RegularFile::~RegularFile() { closeDescriptor(descriptor); }

std::int64_t RegularFile::read(void* buffer, std::size_t size) {
  // Only an interruption by a signal is retried; a short count goes back as it is, so callers
  // wanting a full buffer must loop.
  for (;;) {
    const std::int64_t count = readDescriptor(descriptor, buffer, size);
    if (count >= 0 || errno != EINTR) return count;
  }
}

std::int64_t RegularFile::readAt(std::int64_t offset, void* buffer,
                                 std::size_t size) {
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t filled = 0;
#ifdef _WIN32
  // Held across the seek, the reads and the seek back, because concurrent readAt calls share one
  // file position.
  std::lock_guard<std::mutex> lock(positioned);
  const std::int64_t before = seekDescriptor(descriptor, 0, SEEK_CUR);
  if (before < 0 || seekDescriptor(descriptor, offset, SEEK_SET) < 0) return -1;
  while (filled < size) {
    const std::int64_t count =
        readDescriptor(descriptor, bytes + filled, size - filled);
    if (count < 0) {
      seekDescriptor(descriptor, before, SEEK_SET);
      return -1;
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  seekDescriptor(descriptor, before, SEEK_SET);
#else
  // One pread may deliver less than asked. With offset 100 and size 50, a first count of 20 makes
  // the next call ask for 30 bytes at 120.
  while (filled < size) {
    const ssize_t count =
        ::pread(descriptor, bytes + filled, size - filled,
                static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
    if (count < 0 && errno == EINTR) continue;
    // An error after some bytes have arrived still gives -1, so the buffer may be partly
    // overwritten.
    if (count < 0) return -1;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
#endif
  return static_cast<std::int64_t>(filled);
}

std::int64_t RegularFile::seek(std::int64_t offset, int whence) {
  return seekDescriptor(descriptor, offset, whence);
}

// Asks the descriptor rather than the name, so the answer concerns the open file even after a
// rename.
std::int64_t RegularFile::size() const {
  Status status{};
  if (statDescriptor(descriptor, status) != 0) return -1;
  return static_cast<std::int64_t>(status.st_size);
}

std::optional<std::string> readFileStart(const std::string& path,
                                         std::size_t limit) {
  std::unique_ptr<RegularFile> file;
  if (FAILED(RegularFile::open(path, file))) return std::nullopt;
  // Allocates the full limit + 1 bytes up front, so limit must be below the largest size_t. With
  // limit 4, a 4-byte file returns 4 bytes and any longer one returns 5.
  std::string data(limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < data.size()) {
    const std::int64_t count =
        file->read(data.data() + filled, data.size() - filled);
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  data.resize(filled);
  return data;
}

}  // namespace zedx::av
