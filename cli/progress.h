// A progress line on standard error for reads and counts that take a while.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qfcli {

// Draws nothing unless standard error is a terminal, and nothing during the
// first second. A ticker thread redraws the line a few times a second, so it
// moves even while the main thread is blocked inside the plug-in; the line is
// erased when the object is destroyed. advance() may be called from the main
// thread at any time.
class Progress {
 public:
  // total < 0: unknown. countsFrames false: show only the elapsed time (a
  // count delivers nothing until it ends).
  Progress(std::string label, std::int64_t total, bool countsFrames);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  void advance(std::int64_t frames) { done.fetch_add(frames); }

 private:
  void run();
  std::string line(double seconds, int columns) const;

  const std::string label;
  const std::int64_t total;
  const bool countsFrames;
  const std::chrono::steady_clock::time_point start;
  std::atomic<std::int64_t> done{0};

  // Guarded by mutex.
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;

  std::thread ticker;  // last: starts after everything it reads is set
};

}  // namespace qfcli
