// A fresh folder of its own under the system's temporary folder, removed with
// everything in it when the object goes. Not shared between threads.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qf_test {

class TempDir {
 public:
  // Creates <temporary folder>/<prefix>XXXXXX; throws std::runtime_error
  // when it cannot.
  explicit TempDir(const std::string& prefix = "qf-test-");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return dir; }
  // The path of `name` in the folder ("" gives the folder with a slash).
  std::string file(const std::string& name) const {
    return (dir / name).string();
  }
  // Names of the entries in the folder, hidden ones included, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path dir;
};

}  // namespace qf_test
