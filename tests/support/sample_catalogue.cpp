#include "tests/support/sample_catalogue.h"

#include <cmath>
#include <iterator>
#include <set>
#include <stdexcept>

namespace qf_test {
namespace {

struct Entry {
  const char* name;
  SampleSpec sample;
};

constexpr SampleBuilder avi(VideoCodec codec) {
  return SampleBuilder(Container::Avi, codec);
}
constexpr SampleBuilder mpg() {
  return SampleBuilder(Container::Mpeg1, VideoCodec::Mpeg1Video);
}
constexpr SampleBuilder asf(Container container) {
  return SampleBuilder(container, VideoCodec::Wmv2);
}

using V = VideoCodec;
using C = Container;

// Sizes, rates and lengths differ between files so that one taken from the
// wrong place shows. Each file is small, except the two that must take
// seconds to read or count.
constexpr Entry kSamples[] = {
    // AVI: the container states its frame count.
    {"avi_mpeg4_30f", avi(V::Mpeg4).frames(30)},
    {"avi_mpeg4_60f_b2_audio", avi(V::Mpeg4).frames(60).bframes(2).audio()},
    {"avi_mpeg4_160x120_30f_b2",
     avi(V::Mpeg4).size(160, 120).frames(30).bframes(2)},
    {"avi_mpeg4_160x120_30f_b2_audio",
     avi(V::Mpeg4).size(160, 120).frames(30).bframes(2).audio()},
    {"avi_mpeg4_160x120_ntsc_20f_audio",
     avi(V::Mpeg4).size(160, 120).rate(30000, 1001).frames(20).audio()},
    {"avi_mpeg4_321x241_20f", avi(V::Mpeg4).size(321, 241).frames(20)},
    // The smallest readable stamp at the worst quality.
    {"avi_mpeg4_64x48_30f_g30_b3_q31",
     avi(V::Mpeg4).size(64, 48).frames(30).gop(30).bframes(3).quality(31)},
    // Long enough to interrupt a read of it (several seconds).
    {"avi_mpeg4_640x360_3000f_g50_q10",
     avi(V::Mpeg4).size(640, 360).frames(3000).gop(50).quality(10)},
    // Frames 3, 7, 11, ... are index entries without data; the last frame
    // (59) is one of them.
    {"avi_mpeg4_60f_repeat4", avi(V::Mpeg4).frames(60).repeatEvery(4)},
    {"avi_mpeg4_160x120_ntsc_48f_repeat4",
     avi(V::Mpeg4).size(160, 120).rate(30000, 1001).frames(48).repeatEvery(4)},
    // The last of the 12 frames is a repeat entry.
    {"avi_mpeg4_160x120_12f_audio_repeat4",
     avi(V::Mpeg4).size(160, 120).frames(12).audio().repeatEvery(4)},
    {"avi_mpeg4_64x48_21f_g5_repeat2",
     avi(V::Mpeg4).size(64, 48).frames(21).gop(5).repeatEvery(2)},
    {"avi_mjpeg_40f", avi(V::Mjpeg).frames(40)},
    // MJPEG is the codec that takes any size.
    {"avi_mjpeg_321x241_30f", avi(V::Mjpeg).size(321, 241).frames(30)},
    {"avi_mjpeg_321x241_20f_audio",
     avi(V::Mjpeg).size(321, 241).frames(20).audio()},
    {"avi_mjpeg_161x121_15fps_36f",
     avi(V::Mjpeg).size(161, 121).rate(15).frames(36)},
    {"avi_mjpeg_64x48_10f", avi(V::Mjpeg).size(64, 48).frames(10)},
    {"avi_mjpeg_160x120_20f_repeat3",
     avi(V::Mjpeg).size(160, 120).frames(20).repeatEvery(3)},
    {"avi_mpeg1video_160x120_20f_b1",
     avi(V::Mpeg1Video).size(160, 120).frames(20).bframes(1)},
    {"avi_mpeg2video_160x120_20f_b2",
     avi(V::Mpeg2Video).size(160, 120).frames(20).bframes(2)},
    {"avi_h264_160x120_20f", avi(V::H264).size(160, 120).frames(20)},
    {"avi_h264_30f_b3_audio", avi(V::H264).frames(30).bframes(3).audio()},
    {"avi_mjpeg_160x120_10f_from100",
     avi(V::Mjpeg).size(160, 120).frames(10).firstIndex(100)},
    {"avi_wmv2_160x120_20f", avi(V::Wmv2).size(160, 120).frames(20)},
    // Decoders that hold pictures back, packets without presentation times,
    // repeats behind a decoder's delay.
    {"avi_mpeg1video_160x120_48f",
     avi(V::Mpeg1Video).size(160, 120).frames(48)},
    {"avi_mpeg1video_192x144_30fps_50f_b2_audio",
     avi(V::Mpeg1Video).size(192, 144).rate(30).frames(50).bframes(2).audio()},
    {"avi_mpeg1video_160x120_24fps_45f_repeat5",
     avi(V::Mpeg1Video).size(160, 120).rate(24).frames(45).repeatEvery(5)},
    {"avi_mpeg2video_160x120_40f",
     avi(V::Mpeg2Video).size(160, 120).frames(40)},
    {"avi_mpeg2video_176x144_ntsc_50f_b2",
     avi(V::Mpeg2Video).size(176, 144).rate(30000, 1001).frames(50).bframes(2)},
    {"avi_h264_160x120_40f", avi(V::H264).size(160, 120).frames(40)},
    {"avi_h264_192x144_50f_b3_audio",
     avi(V::H264).size(192, 144).frames(50).bframes(3).audio()},
    {"avi_wmv2_160x120_20fps_40f",
     avi(V::Wmv2).size(160, 120).rate(20).frames(40)},
    // The tag names no codec FFmpeg knows.
    {"avi_unknown_160x120_10f", avi(V::UnknownTag).size(160, 120).frames(10)},
    {"avi_unknown_160x120_12f", avi(V::UnknownTag).size(160, 120).frames(12)},

    // MPEG-1 system streams: counted by playing them.
    {"mpg_mpeg1video_30f_b2_audio", mpg().frames(30).bframes(2).audio()},
    {"mpg_mpeg1video_60f_b2_audio", mpg().frames(60).bframes(2).audio()},
    {"mpg_mpeg1video_160x120_30f_b2_audio",
     mpg().size(160, 120).frames(30).bframes(2).audio()},
    {"mpg_mpeg1video_160x120_ntsc_20f_b2",
     mpg().size(160, 120).rate(30000, 1001).frames(20).bframes(2)},
    {"mpg_mpeg1video_321x241_15f", mpg().size(321, 241).frames(15)},
    {"mpg_mpeg1video_64x48_20f", mpg().size(64, 48).frames(20)},
    // Key frames at scene cuts between the regular ones.
    {"mpg_mpeg1video_60f_g24_cuts",
     mpg().frames(60).gop(24).sceneCuts({9, 17, 31, 43})},
    // Long enough that counting it takes seconds: its B-frames make the
    // count decode every picture.
    {"mpg_mpeg1video_160x120_60000f_g50_b2_q10",
     mpg().size(160, 120).frames(60000).gop(50).bframes(2).quality(10)},

    // ASF under its three names.
    {"wmv_wmv2_30f_audio", asf(C::Wmv).frames(30).audio()},
    {"wmv_wmv2_60f_audio", asf(C::Wmv).frames(60).audio()},
    {"wmv_wmv2_30fps_60f", asf(C::Wmv).rate(30).frames(60)},
    // Long enough that a count without decoding is still scanning when a
    // stop comes right after the start.
    {"wmv_wmv2_64x48_30fps_20000f", asf(C::Wmv).size(64, 48).rate(30).frames(20000)},
    {"wmv_wmv2_322x241_15f", asf(C::Wmv).size(322, 241).frames(15)},
    {"asf_wmv2_ntsc_50f", asf(C::Asf).rate(30000, 1001).frames(50)},
    {"asf_wmv2_240x176_48f_audio",
     asf(C::Asf).size(240, 176).frames(48).audio()},
    {"asf_wmv2_160x120_15fps_20f_audio",
     asf(C::Asf).size(160, 120).rate(15).frames(20).audio()},
    // Playlists, each naming the WMV written beside it.
    {"asx_wmv2_40f", asf(C::Asx).frames(40)},
    {"asx_wmv2_160x120_10f", asf(C::Asx).size(160, 120).frames(10)},
    {"asx_wmv2_160x120_40f", asf(C::Asx).size(160, 120).frames(40)},
};

// Throws when a name breaks the rule or is there twice, so that a name can
// be trusted to say what its file is.
bool checkNames() {
  std::set<std::string> seen;
  for (const Entry& entry : kSamples) {
    const std::string wanted = describe(entry.sample);
    if (entry.name != wanted) {
      throw std::logic_error(std::string("the sample catalogue names ") +
                             entry.name + " what the naming rule calls " +
                             wanted);
    }
    if (!seen.insert(entry.name).second) {
      throw std::logic_error(std::string("the sample catalogue has ") +
                             entry.name + " twice");
    }
  }
  return true;
}

std::string rateName(int num, int den) {
  if (num == 30000 && den == 1001) return "ntsc";
  if (den == 1) return std::to_string(num) + "fps";
  return std::to_string(num) + "_" + std::to_string(den) + "fps";
}

}  // namespace

const SampleSpec& catalogueSample(const std::string& name) {
  static const bool checked = checkNames();
  (void)checked;
  for (const Entry& entry : kSamples) {
    if (name == entry.name) return entry.sample;
  }
  throw std::invalid_argument("the sample catalogue has no sample named " +
                              name);
}

std::vector<std::string> catalogueNames() {
  static const bool checked = checkNames();
  (void)checked;
  std::vector<std::string> names;
  for (const Entry& entry : kSamples) names.emplace_back(entry.name);
  return names;
}

std::string describe(const SampleSpec& sample) {
  const SampleSpec plain;
  std::string name =
      std::string(qf_samples::formatOf(sample.container).option) + "_" +
      qf_samples::formatOf(sample.codec).option;
  if (sample.width != plain.width || sample.height != plain.height) {
    name += "_" + std::to_string(sample.width) + "x" +
            std::to_string(sample.height);
  }
  if (sample.rateNum != plain.rateNum || sample.rateDen != plain.rateDen) {
    name += "_" + rateName(sample.rateNum, sample.rateDen);
  }
  name += "_" + std::to_string(sample.frames) + "f";
  if (sample.gop != plain.gop) name += "_g" + std::to_string(sample.gop);
  if (sample.bframes != plain.bframes) {
    name += "_b" + std::to_string(sample.bframes);
  }
  if (sample.audio) name += "_audio";
  if (sample.repeatEvery != plain.repeatEvery) {
    name += "_repeat" + std::to_string(sample.repeatEvery);
  }
  if (sample.quality != plain.quality) {
    name += "_q" + std::to_string(sample.quality);
  }
  if (sample.firstIndex != plain.firstIndex) {
    name += "_from" + std::to_string(sample.firstIndex);
  }
  if (sample.sceneCuts != plain.sceneCuts) name += "_cuts";
  return name;
}

double frameRate(const SampleSpec& sample) {
  return static_cast<double>(sample.rateNum) / sample.rateDen;
}

std::string sampleFileName(const std::string& name, const SampleSpec& sample) {
  return name + fileExtension(sample.container);
}

std::string cutCopyName(const std::string& name, double keepFraction) {
  return name + "_cut" + std::to_string(std::lround(keepFraction * 100));
}

}  // namespace qf_test
