// The child side of the unload test: `corpus_tests --unload-cycles N PATH`
// loads and unloads the plug-in at PATH N times and prints
// "descriptors BEFORE AFTER": the process's open descriptors after the
// first cycle and after the last.
#pragma once

namespace qf_test::corpus {

inline const char* const kUnloadCyclesFlag = "--unload-cycles";

// argv as main received it, from the flag on; returns the exit status.
int runUnloadCycles(int argc, char** argv);

}  // namespace qf_test::corpus
