// A whole file as bytes, for tests that damage or join sample files.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace qf_test {

// The file's bytes; empty when it cannot be read.
inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file with bytes; throws std::runtime_error when it cannot.
inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace qf_test
