#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cli/cli_error.h"
#include "cli/interrupt.h"

namespace qfcli {
namespace {

#ifdef _WIN32
// Bytes as they are, and no handle for child processes.
constexpr int kOpenFlags = O_BINARY | O_NOINHERIT;

// rename does not replace an existing file on Windows.
int replaceFile(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return 0;
  }
  return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
}
#else
constexpr int kOpenFlags = O_CLOEXEC;

int replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

mode_t creationMode() {
  // mkstemp creates 0600; finished files get the usual 0666 less the umask.
  static const mode_t mask = [] {
    mode_t current = umask(0);
    umask(current);
    return current;
  }();
  return static_cast<mode_t>(0666 & ~mask);
}
#endif

// Through a symbolic link the rename must replace the file the link names
// (which may not exist yet), not the link itself.
std::string resolveLinks(const std::string& path) {
  std::filesystem::path resolved(path);
  std::error_code error;
  for (int depth = 0; depth < 40; ++depth) {
    if (!std::filesystem::is_symlink(resolved, error)) break;
    std::filesystem::path next = std::filesystem::read_symlink(resolved, error);
    if (error) break;
    resolved = next.is_absolute() ? next : resolved.parent_path() / next;
  }
  return resolved.string();
}

}  // namespace

int writeAll(int fd, const void* data, std::size_t size) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

OutputFile::OutputFile(std::string finalPath) : target(std::move(finalPath)) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    // A device, pipe or socket (/dev/null, a FIFO): renaming a temporary
    // over it would replace it with a regular file, so write to it directly.
    fd = ::open(target.c_str(), O_WRONLY | kOpenFlags);
    if (fd < 0) throw CliError(systemMessage("cannot open " + target, errno));
    return;
  }
  renameTarget = resolveLinks(target);
  std::filesystem::path path(renameTarget);
  std::filesystem::path folder = path.parent_path();
  std::string name = path.filename().string();
  if (name.empty()) throw CliError("not a file name: " + target);
  std::string pattern = (folder / ("." + name + ".XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd = mkstemp(buffer.data());
  if (fd < 0) throw CliError(systemMessage("cannot create " + target, errno));
  temporary = buffer.data();
  cleanupSlot = registerTemporary(temporary.c_str());
#ifndef _WIN32
  fchmod(fd, creationMode());
#endif
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  if (!temporary.empty()) {
    ::unlink(temporary.c_str());
    temporary.clear();
  }
  releaseTemporary(cleanupSlot);
  cleanupSlot = -1;
}

void OutputFile::write(const void* data, std::size_t size) {
  if (int error = writeAll(fd, data, size)) {
    throw CliError(systemMessage("cannot write " + target, error));
  }
}

void OutputFile::commit() {
  int error = ::close(fd) == 0 ? 0 : errno;
  fd = -1;
  if (error == 0 && !temporary.empty()) {
    error = replaceFile(temporary, renameTarget);
  }
  if (error != 0) {
    discard();
    throw CliError(systemMessage("cannot write " + target, error));
  }
  temporary.clear();
  releaseTemporary(cleanupSlot);
  cleanupSlot = -1;
}

}  // namespace qfcli
