#include <gtest/gtest.h>

#include "e2e_environment.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The environment's destructor runs in RUN_ALL_TESTS's teardown; gtest
  // owns it from here.
  testing::AddGlobalTestEnvironment(new qf_test::e2e::E2eEnvironment);
  return RUN_ALL_TESTS();
}
