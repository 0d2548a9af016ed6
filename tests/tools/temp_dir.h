// A fresh directory for one test's files, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qf_tools_test {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qf-tools-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so pattern must be a writable string
    // and holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a directory like " + pattern);
    }
    path = pattern;
  }
  ~TempDir() {
    // The overload with an error code does not throw for a failed removal, which matters inside a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // A copy would delete the same directory a second time.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const {
    return (path / name).string();
  }

 private:
  std::filesystem::path path;
};

}  // namespace qf_tools_test
