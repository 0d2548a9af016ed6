// How many threads and open descriptors this process has, as Linux lists
// them: for tests that check which calls start threads, and that nothing
// is left open.
#pragma once

#include <filesystem>

namespace qf_test {

inline int entriesIn(const char* folder) {
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++entries;
  }
  return entries;
}

inline int processThreads() { return entriesIn("/proc/self/task"); }

// The folder's own descriptor, open while it is listed, counts too.
inline int openDescriptors() { return entriesIn("/proc/self/fd"); }

}  // namespace qf_test
