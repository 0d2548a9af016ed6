#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv) {
  // FFmpeg's warnings (buffer sizes, deprecated formats) are noise here; a
  // real failure shows as a return code the tests check.
  av_log_set_level(AV_LOG_ERROR);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
