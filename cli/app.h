// The command line: parsing, dispatch to the commands, and how failures are
// shown (exit status 0 success, 1 failure, 2 wrong usage, 130 second Ctrl-C).
#pragma once

namespace qfcli {

int runProgram(int argc, char** argv);

}  // namespace qfcli
