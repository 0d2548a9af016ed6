/*
 * Runs the corpus tests, or, when the first argument is the unload flag, only the load and unload
 * cycles, before gtest sees the arguments.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "corpus_run.h"
#include "unload_cycles.h"

int main(int argc, char** argv) {
  if (argc > 1 &&
      std::strcmp(argv[1], qf_test::corpus::kUnloadCyclesFlag) == 0) {
    return qf_test::corpus::runUnloadCycles(argc - 1, argv + 1);
  }
  testing::InitGoogleTest(&argc, argv);
  // gtest owns the environment from here.
  testing::AddGlobalTestEnvironment(new qf_test::corpus::CorpusEnvironment);
  return RUN_ALL_TESTS();
}
