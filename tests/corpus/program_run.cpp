/*
 * Starts a child process with its standard output and standard error joined in one pipe, reads
 * that to the end and then collects the exit status. runProgram leaves a failed exit to its
 * caller, while runFfmpeg turns it into an exception that holds the command and its output.
 */
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifndef QF_FFMPEG_PROGRAM
#error "QF_FFMPEG_PROGRAM must name the ffmpeg program"
#endif

extern char** environ;

namespace qf_test::corpus {
namespace {

// Closes a descriptor when it goes.
struct Descriptor {
  int fd = -1;
  ~Descriptor() { release(); }
  // Resetting fd lets the destructor run after an early release without closing the same number
  // twice, which by then may belong to another file.
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      // Data ends at 0, when no process holds the write end any more. A read interrupted by a
      // signal is tried again; another error ends the text with what has come so far.
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return text;
    }
  }
}

}  // namespace

ProgramOutcome runProgram(const std::vector<std::string>& argv) {
  // posix_spawn wants pointers to non-const characters and a null after the last, hence the
  // copies, which must outlive the call.
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);

  // Close-on-exec, so that a program started by another thread at the same
  // time does not hold this pipe open.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  Descriptor readEnd{pipeFds[0]};
  Descriptor writeEnd{pipeFds[1]};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The duplicates at 1 and 2 do not inherit close-on-exec, so they survive into the program while
  // the pipe's original descriptors close.
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 2);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, pointers[0], &actions, nullptr,
                                  pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (spawned != 0) {
    throw std::runtime_error("cannot run " + argv[0] + ": " +
                             std::strerror(spawned));
  }
  // Our own copy of the write end must go first, or readAll would wait for an end that never
  // comes.
  writeEnd.release();
  ProgramOutcome outcome;
  // Reading comes before waiting: a child that fills the pipe blocks until someone empties it, and
  // would never exit.
  outcome.output = readAll(readEnd.fd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal has no exit status and counts as failed.
  outcome.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

void runFfmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {QF_FFMPEG_PROGRAM, "-nostdin",
                                   "-hide_banner",    "-loglevel",
                                   "error",           "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramOutcome outcome = runProgram(argv);
  if (!outcome.exitedZero) {
    std::string command = "ffmpeg";
    for (const std::string& word : arguments) command += " " + word;
    throw std::runtime_error(command + " failed: " + outcome.output);
  }
}

}  // namespace qf_test::corpus
