#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv) {
  // The sample encoders' warnings are noise here.
  av_log_set_level(AV_LOG_ERROR);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
