/*
 * Gives the fuzz targets a private folder, whole-file writes and a way to stop on a finding. The
 * folder is made by the first privateFolder call, which also registers its removal at exit.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace qffuzz {
namespace {

std::string makeFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
      "/qf_fuzz_XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return buffer.data();
}

void removeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(privateFolder(), ignored);
}

}  // namespace

const std::string& privateFolder() {
  static const std::string folder = makeFolder();
  // Registered after folder is built, so removeFolder runs before that string is destroyed.
  static const bool registered = std::atexit(removeFolder) == 0;
  (void)registered;
  return folder;
}

void writeWhole(const std::string& path, const std::uint8_t* data,
                std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // With size 0 fwrite is skipped, so data may be null.
  if (file == nullptr ||
      (size > 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

void finding(const std::string& what) {
  std::fprintf(stderr, "quarryflow fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace qffuzz
