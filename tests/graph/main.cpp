#include <gtest/gtest.h>

#include "samples.h"

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The sample maker's encoders would otherwise talk on stderr.
  av_log_set_level(AV_LOG_QUIET);
  testing::AddGlobalTestEnvironment(new qf_test::graph::SamplesEnvironment);
  return RUN_ALL_TESTS();
}
