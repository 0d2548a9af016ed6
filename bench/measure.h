// Timing, statistics and child processes for the benchmark.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qfbench {

class Stopwatch {
 public:
  Stopwatch() : start(Clock::now()) {}
  double seconds() const {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start;
};

// All of these take the values by copy because they sort; none accepts an
// empty list (they return 0.0 for it).
double median(std::vector<double> values);
double mean(const std::vector<double>& values);
// Nearest-rank percentile, p in (0, 100].
double percentile(std::vector<double> values, double p);
// Half the range over the median, as a fraction: a quick noise figure.
double halfSpread(const std::vector<double>& values);

// No memory figure here on purpose: a spawned child's ru_maxrss includes the
// parent's resident size at the moment of exec (Linux keeps the pre-exec
// high-water mark), so children report their own peakRssKiB instead.
struct ProcessResult {
  int exitStatus = -1;        // exit code, or 128 + signal number
  double seconds = 0.0;       // wall time from spawn to reaped
  double cpuSeconds = 0.0;    // user + system time of the process, all threads
  std::string output;         // its standard output, when captured
  std::size_t sunkBytes = 0;  // bytes of standard output into the sink
};

// Runs argv[0] (looked up in PATH when it has no slash) with the given
// arguments and waits for it. Standard input is /dev/null; standard output is
// captured or discarded; standard error is inherited or discarded. Throws
// std::runtime_error when the process cannot be started.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         bool captureOutput, bool keepStderr);
// The same, standard output read into sink from its start (it grows when
// the output is larger): size it, and touch it, before, so that taking the
// output costs the same for every program measured.
ProcessResult runProcessInto(const std::vector<std::string>& argv,
                             std::vector<std::uint8_t>& sink);

// CPU time of this process so far, every thread, user and system.
double processCpuSeconds();
// CPUs this process may run on (its affinity mask).
int allowedCpus();

// True when the program can be found (absolute path, or in PATH).
bool programExists(const std::string& program);

// Resident set size of this process from /proc/self/status, in KiB: now
// (VmRSS) and its high-water mark since exec (VmHWM).
long currentRssKiB();
long peakRssKiB();
// Bytes the allocator has handed out and not had back, in all arenas and in
// mmap'd blocks.
std::int64_t heapInUseBytes();

}  // namespace qfbench
