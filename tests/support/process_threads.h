// How many threads this process has, as Linux lists them: for tests that
// check which calls start threads.
#pragma once

#include <filesystem>

namespace qf_test {

inline int processThreads() {
  int threads = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++threads;
  }
  return threads;
}

}  // namespace qf_test
