/*
 * Runs a child process to its end and gathers its output and exit status. One pipe carries both
 * standard output and standard error, and it is drained before the child is waited for, so a child
 * that prints more than the pipe holds is not left blocked. The ffmpeg wrapper builds on this and
 * turns a nonzero status into an exception carrying the command and its output.
 */
#include "tests/support/ffmpeg_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qf_test {

ProgramOutcome runProgram(const std::vector<std::string>& argv) {
  int pipeFds[2];
  // Close-on-exec keeps the raw pipe ends out of the child; the copies that adddup2 makes on 1 and
  // 2 stay open there.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = -1;
  const int error =
      posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the loop, or read would never report end of file.
  close(pipeFds[1]);
  if (error != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " +
                             std::strerror(error));
  }
  ProgramOutcome outcome;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
    if (got > 0) {
      outcome.output.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal leaves status at -1, which runFfmpeg also takes as failure.
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

void runFfmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"ffmpeg",    "-nostdin", "-hide_banner",
                                   "-loglevel", "error",    "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramOutcome outcome = runProgram(argv);
  if (outcome.status != 0) {
    std::string command;
    for (const std::string& arg : argv) command += " " + arg;
    throw std::runtime_error("ffmpeg failed (" +
                             std::to_string(outcome.status) + "):" + command +
                             "\n" + outcome.output);
  }
}

}  // namespace qf_test
