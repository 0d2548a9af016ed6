// A file that appears under its name only when it is complete.
#pragma once

#include <cstddef>
#include <string>

namespace qfcli {

// Writes go to a hidden temporary file in the destination's folder; commit()
// renames it to the final name. A destination that exists and is not a
// regular file (a device such as /dev/null, a FIFO) is written directly. An
// object destroyed without commit (an error, a cancel) removes the temporary,
// so no partial file is ever left behind. Failures throw CliError naming the
// file.
class OutputFile {
 public:
  explicit OutputFile(std::string finalPath);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void write(const void* data, std::size_t size);
  void commit();

  const std::string& finalPath() const { return target; }

 private:
  void discard() noexcept;

  std::string target;
  // Where the temporary is renamed to: target, or the file a link names.
  std::string renameTarget;
  std::string temporary;
  int fd = -1;
  int cleanupSlot = -1;
};

// Writes the whole buffer to an open descriptor, retrying short writes.
// Returns 0 or the errno of the failure.
int writeAll(int fd, const void* data, std::size_t size) noexcept;

}  // namespace qfcli
