// Runs another program and collects what it says: the `ffmpeg` program that
// makes the corpus, and this test program itself where a check needs a
// process of its own.
#pragma once

#include <string>
#include <vector>

namespace qf_test::corpus {

struct ProgramOutcome {
  bool exitedZero = false;
  std::string output;  // standard output and standard error, as they came
};

// Runs argv (argv[0] is a path), standard input from /dev/null.
ProgramOutcome runProgram(const std::vector<std::string>& argv);

// Runs the `ffmpeg` program with these arguments (after -nostdin -y and a
// quiet log level). Throws std::runtime_error with what it said when it
// fails.
void runFfmpeg(const std::vector<std::string>& arguments);

}  // namespace qf_test::corpus
