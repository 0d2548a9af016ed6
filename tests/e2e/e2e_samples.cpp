#include "e2e_samples.h"

namespace qf_test::e2e {

std::vector<std::string> readableSampleNames() {
  // Rates differ between files, so a rate or duration taken from the wrong
  // place shows; gop 12 everywhere puts key frames at multiples of 12.
  return {
      "avi_mpeg4_60f_b2_audio", "avi_mjpeg_161x121_15fps_36f",
      "avi_mpeg4_160x120_ntsc_48f_repeat4",
      // Every other codec the sample maker writes into AVI, with and
      // without B-frames: decoders that hold pictures back (MPEG-1 and
      // MPEG-2 video always, H.264 with B-frames two), packets without
      // presentation times, repeats behind a decoder's delay.
      "avi_mpeg1video_160x120_48f", "avi_mpeg1video_192x144_30fps_50f_b2_audio",
      "avi_mpeg1video_160x120_24fps_45f_repeat5", "avi_mpeg2video_160x120_40f",
      "avi_mpeg2video_176x144_ntsc_50f_b2", "avi_h264_160x120_40f",
      "avi_h264_192x144_50f_b3_audio", "avi_wmv2_160x120_20fps_40f",
      "mpg_mpeg1video_60f_b2_audio", "wmv_wmv2_30fps_60f",
      "asf_wmv2_240x176_48f_audio", "asx_wmv2_160x120_40f"};
}

std::vector<std::string> cutSampleNames() {
  return {"avi_mpeg4_60f_b2_audio", "mpg_mpeg1video_60f_b2_audio",
          "wmv_wmv2_60f_audio"};
}

}  // namespace qf_test::e2e
