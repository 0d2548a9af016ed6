// Other programs run from tests: the ffmpeg program, for tests that write
// files the way users make them, and any other (a test's own binary, for a
// check that needs a process of its own). POSIX only.
#pragma once

#include <string>
#include <vector>

namespace qf_test {

struct ProgramOutcome {
  int status = -1;     // the exit status; -1 when it did not exit normally
  std::string output;  // standard output and error, as they came
};

// Runs argv (argv[0] a path, or a name looked up on PATH) to its end,
// standard input from /dev/null. Throws std::runtime_error when it cannot
// start.
ProgramOutcome runProgram(const std::vector<std::string>& argv);

// Runs `ffmpeg -nostdin -hide_banner -loglevel error -y ARGUMENTS...` (the
// program found on PATH) to its end. Throws std::runtime_error with what it
// said when it cannot start or fails.
void runFfmpeg(const std::vector<std::string>& arguments);

}  // namespace qf_test
