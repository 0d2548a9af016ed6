/*
 * Provides the numbers behind the tables: statistics over repeated timings, the time and output of
 * child processes, and the CPU time and memory of this process. Both ways of running a child lead
 * to one function that wires its descriptors, empties its pipe and only then waits for it. The
 * statistics answer 0 for an empty list, so callers need no special case. The memory figures come
 * from the kernel's status file and from the C library's allocator.
 */
#include "bench/measure.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <stdexcept>

// POSIX leaves this declaration to the program. It is handed to the spawn call so that children
// inherit the environment.
extern char** environ;

namespace qfbench {

// Takes a copy because it sorts. {3, 1, 2} gives 2; {1, 2, 3, 10} gives the mean of the middle
// two, 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid]
                                : 0.5 * (values[mid - 1] + values[mid]);
}

double mean(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  return std::accumulate(values.begin(), values.end(), 0.0) /
         static_cast<double>(values.size());
}

// Nearest rank, so the result is a measured value and not an interpolation. With 10 values, p = 50
// gives rank 5 and p = 95 gives ceil(9.5) = 10, the largest. The clamp lifts rank 0, from p = 0,
// to the smallest value.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(
      std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Half the range as a share of the median: {9, 10, 12} gives 3 / 2 / 10 = 0.15. The early return
// keeps an empty list from being dereferenced and a zero median from being divided by.
double halfSpread(const std::vector<double>& values) {
  const double mid = median(values);
  if (values.empty() || mid == 0.0) return 0.0;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  return (*hi - *lo) / 2.0 / mid;
}

namespace {

// Ties the action list to a scope, so it is also destroyed when the spawn fails and throws.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions; }

 private:
  posix_spawn_file_actions_t actions;
};

// Closes on scope exit; -1 means nothing to close.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd; }
  // Setting -1 makes a second call harmless: the parent closes its write end early and the
  // destructor still runs later.
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

 private:
  int fd;
};

}  // namespace

namespace {

// User plus system time in seconds: 1.5 s user and 0.25 s system give 1.75.
double cpuOf(const struct rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec +
                                    usage.ru_stime.tv_usec);
}

// Captures standard output into text (capture), into sink, or nowhere.
ProcessResult spawnAndWait(const std::vector<std::string>& argv, bool capture,
                           bool keepStderr, std::vector<std::uint8_t>* sink) {
  if (argv.empty()) throw std::invalid_argument("runProcess: empty argv");
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which must stay unchanged until the spawn. The cast
  // is there because the spawn call takes char* without const; the null pointer after the loop
  // marks the end of the list.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const bool piped = capture || sink != nullptr;
  int pipeFds[2] = {-1, -1};
  if (piped && ::pipe2(pipeFds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  Fd readEnd(pipeFds[0]);
  Fd writeEnd(pipeFds[1]);
  // Fewer wake-ups for a program that writes whole pictures.
  if (sink != nullptr) ::fcntl(readEnd.get(), F_SETPIPE_SZ, 1 << 20);

  FileActions actions;
  // An empty standard input, so a child that reads it sees the end at once instead of waiting for
  // the terminal.
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (piped)
    posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1);
  else
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY,
                                     0);
  if (!keepStderr)
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY,
                                     0);

  ProcessResult result;
  // Started right before the spawn, so the time covers program start, reading the output and the
  // exit.
  const Stopwatch clock;
  pid_t pid = -1;
  // Reports an error through its return value, not errno, and searches PATH when the name has no
  // slash.
  const int rc = ::posix_spawnp(&pid, args[0], actions.get(), nullptr,
                                args.data(), environ);
  if (rc != 0)
    throw std::runtime_error("cannot start " + argv[0] + ": " +
                             std::strerror(rc));
  // The parent must drop its write end: a pipe reports its end only when no writer is left, so the
  // loops below would otherwise wait for ever.
  writeEnd.reset();
  if (sink != nullptr) {
    for (;;) {
      // Grows by 1 MiB only when full. Without it read would be asked for 0 bytes and return 0,
      // which looks like the end of the output. The sink is filled from its start and never
      // shrunk, so sunkBytes, not its size, tells how much is data.
      if (result.sunkBytes == sink->size())
        sink->resize(sink->size() + (std::size_t{1} << 20));
      const ssize_t n = ::read(readEnd.get(), sink->data() + result.sunkBytes,
                               sink->size() - result.sunkBytes);
      if (n > 0) {
        result.sunkBytes += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  } else if (capture) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(readEnd.get(), chunk, sizeof chunk);
      if (n > 0) {
        result.output.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  int status = 0;
  struct rusage usage {};
  // Waiting comes after the pipe is emptied, because a child blocked on a full pipe would never
  // exit. wait4 gives the usage of this one child, where RUSAGE_CHILDREN would add up all those
  // waited for so far.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.seconds = clock.seconds();
  result.cpuSeconds = cpuOf(usage);
  // Follows the shell's convention: a child killed by signal 9 gives 137.
  result.exitStatus = WIFEXITED(status)     ? WEXITSTATUS(status)
                      : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                            : -1;
  return result;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv,
                         bool captureOutput, bool keepStderr) {
  return spawnAndWait(argv, captureOutput, keepStderr, nullptr);
}

ProcessResult runProcessInto(const std::vector<std::string>& argv,
                             std::vector<std::uint8_t>& sink) {
  return spawnAndWait(argv, false, false, &sink);
}

// Covers all threads of the process, FFmpeg's decoding threads included; the difference of two
// calls is the cost of the work between them.
double processCpuSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpuOf(usage);
}

// Counts the CPUs in the affinity mask, not the machine's: under taskset with two CPUs it returns
// 2. Falls back to 1 when the mask cannot be read.
int allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// A name with a slash is tested as a path; any other is looked for in each folder of PATH. For
// "/a:/b" begin takes the values 0 and 3, then 6, which is past the size 5 and ends the loop.
bool programExists(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs(path);
  std::size_t begin = 0;
  while (begin <= dirs.size()) {
    std::size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate =
        dirs.substr(begin, end - begin) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    begin = end + 1;
  }
  return false;
}

namespace {

// Finds the line that starts with the field name and colon; atol skips the blanks after it and
// stops at the unit. A missing field gives 0.
long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0)
      return std::atol(line.c_str() + prefix.size());
  }
  return 0;
}

}  // namespace

long currentRssKiB() { return statusKiB("VmRSS"); }
// The kernel keeps this high-water mark for the whole life of the process, so the peak of a single
// job needs a process of its own.
long peakRssKiB() { return statusKiB("VmHWM"); }

// Adds the blocks malloc maps separately to those in its arenas, as large buffers are usually
// among the former. Unlike the resident size, this leaves out memory that was freed but is still
// held by the allocator.
std::int64_t heapInUseBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

}  // namespace qfbench
