/*
 * Launches a program with posix_spawn, drains its two output streams and turns the way it ended
 * into an Outcome. The constructor makes the pipes or the terminal and starts the child.
 * waitForErr() and finish() both read through readSome(), which appends to the captured strings,
 * so text seen while waiting is still in the final result. hasEnded() may reap the child early and
 * leaves its status for finish(), which otherwise waits by itself. finish() moves the text out and
 * forgets the child, so it comes last.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qf_test::cli {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The error number is passed in because posix_spawn returns its error, while the other calls leave
// theirs in errno.
[[noreturn]] void fail(const char* what, int error) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

}  // namespace

std::vector<std::string> cliArgv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{QF_CLI_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Outcome runCli(const std::vector<std::string>& args) {
  return ChildProcess(cliArgv(args)).finish();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           ErrStream errStream) {
  int outPipe[2];
  // Close-on-exec keeps these descriptors out of the child. The copies that the dup2 actions make
  // there do not carry the flag, so its standard streams stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0) fail("pipe", errno);
  fds[0] = outPipe[0];
  // The child's end of standard error, closed here once the child has it.
  int errWrite = -1;
  if (errStream == ErrStream::Terminal) {
    fds[1] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fds[1] < 0 || grantpt(fds[1]) != 0 || unlockpt(fds[1]) != 0) {
      fail("posix_openpt", errno);
    }
    errWrite = open(ptsname(fds[1]), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (errWrite < 0) fail("open terminal", errno);
  } else {
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) fail("pipe", errno);
    fds[1] = errPipe[0];
    errWrite = errPipe[1];
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);

  // The child starts with SIGINT at its default, whatever the test runner's.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  // An ignored signal stays ignored across exec, so SIGPIPE is reset as well.
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> pointers;
  for (const std::string& arg : argv) {
    pointers.push_back(const_cast<char*>(arg.c_str()));
  }
  pointers.push_back(nullptr);
  int error = posix_spawn(&child, pointers[0], &actions, &attributes,
                          pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The write ends must be closed here, or the streams would never reach their end and readSome()
  // would block in poll() after the child has gone.
  close(outPipe[1]);
  closeFd(errWrite);
  if (error != 0) {
    child = -1;
    closeFd(fds[0]);
    closeFd(fds[1]);
    fail("posix_spawn", error);
  }
}

ChildProcess::~ChildProcess() {
  // A reaped process id may already belong to another process, so it must not be signalled.
  if (child > 0 && !reaped) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  closeFd(fds[0]);
  closeFd(fds[1]);
}

void ChildProcess::signal(int number) const {
  if (child > 0 && !reaped) kill(child, number);
}

bool ChildProcess::hasEnded() {
  if (child > 0 && !reaped && waitpid(child, &waitStatus, WNOHANG) == child) {
    reaped = true;
  }
  return reaped;
}

bool ChildProcess::readSome() {
  // poll() skips a negative descriptor and leaves its revents at 0, so one stream can end before
  // the other.
  pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
  if (fds[0] < 0 && fds[1] < 0) return false;
  if (poll(polled, 2, -1) < 0) {
    if (errno == EINTR) return true;
    fail("poll", errno);
  }
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    // Any event leads to a read, not just POLLIN: a hang-up with no data left can arrive alone,
    // and only read() tells that the stream has ended.
    if (fds[i] < 0 || polled[i].revents == 0) continue;
    ssize_t got = read(fds[i], buffer, sizeof buffer);
    if (got > 0) {
      captured[i].append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // A terminal whose last writer has gone reads as EIO: the end too.
      closeFd(fds[i]);
    }
  }
  return true;
}

bool ChildProcess::waitForErr(const std::string& text) {
  while (captured[1].find(text) == std::string::npos) {
    if (!readSome()) return false;
  }
  return true;
}

Outcome ChildProcess::finish() {
  // The output is drained before waiting, because a child blocked on a full pipe would never exit.
  while (readSome()) {
  }
  Outcome outcome;
  outcome.out = std::move(captured[0]);
  outcome.err = std::move(captured[1]);
  // If hasEnded() has reaped the child, its status is here and the wait below is skipped.
  int status = waitStatus;
  while (!reaped && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  child = -1;
  reaped = false;
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace qf_test::cli
