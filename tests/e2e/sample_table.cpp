/*
 * Holds the fixed lists of sample files as plain data and derives names and paths from them;
 * nothing is written to disk here. Each list is a static built on its first call and returned by
 * reference, so callers may keep references to its entries. A case's name serves both as test name
 * and as file base name, so two cases written to one folder need different names.
 */
#include "sample_table.h"

namespace qf_e2e {

namespace {

// The key frame interval is set here and not passed in, so a case cannot choose its own. Only a
// repeating sample needs the last argument.
SampleSpec sampleOf(Container container, VideoCodec codec, int width,
                    int height, int rateNum, int rateDen, int frames,
                    int bframes, bool audio, int repeatEvery = 0) {
  SampleSpec spec;
  spec.container = container;
  spec.codec = codec;
  spec.width = width;
  spec.height = height;
  spec.rateNum = rateNum;
  spec.rateDen = rateDen;
  spec.frames = frames;
  spec.gop = 12;
  spec.bframes = bframes;
  spec.audio = audio;
  spec.repeatEvery = repeatEvery;
  return spec;
}

}  // namespace

const std::vector<SampleCase>& readableSamples() {
  using C = Container;
  using V = VideoCodec;
  // Rates differ between files, so a rate or duration taken from the wrong
  // place shows; gop 12 everywhere puts key frames at multiples of 12.
  static const std::vector<SampleCase> table = {
      {"AviMpeg4", sampleOf(C::Avi, V::Mpeg4, 320, 240, 25, 1, 60, 2, true)},
      // Odd width and height: MJPEG is the codec that takes any size.
      {"AviMjpegOdd",
       sampleOf(C::Avi, V::Mjpeg, 161, 121, 15, 1, 36, 0, false)},
      {"AviRepeat",
       sampleOf(C::Avi, V::Mpeg4, 160, 120, 30000, 1001, 48, 0, false, 4)},
      {"Mpeg1",
       sampleOf(C::Mpeg1, V::Mpeg1Video, 320, 240, 25, 1, 60, 2, true)},
      {"Wmv", sampleOf(C::Wmv, V::Wmv2, 320, 240, 30, 1, 60, 0, false)},
      {"Asf", sampleOf(C::Asf, V::Wmv2, 240, 176, 25, 1, 48, 0, true)},
      {"AsxToWmv", sampleOf(C::Asx, V::Wmv2, 160, 120, 25, 1, 40, 0, false)},
  };
  return table;
}

const std::vector<SampleCase>& damagedSamples() {
  using C = Container;
  using V = VideoCodec;
  // The value after a spec is keepFraction: 0.5 cuts the file to half its size. UnknownCodec
  // leaves it at 0.0 and stays whole.
  static const std::vector<SampleCase> table = {
      {"UnknownCodec",
       sampleOf(C::Avi, V::UnknownTag, 160, 120, 25, 1, 12, 0, false)},
      {"TruncatedAvi", sampleOf(C::Avi, V::Mpeg4, 320, 240, 25, 1, 60, 2, true),
       0.5},
      {"TruncatedMpeg1",
       sampleOf(C::Mpeg1, V::Mpeg1Video, 320, 240, 25, 1, 60, 2, true), 0.5},
      {"TruncatedWmv", sampleOf(C::Wmv, V::Wmv2, 320, 240, 25, 1, 60, 0, true),
       0.5},
  };
  return table;
}

std::vector<std::string> readableSampleNames() {
  std::vector<std::string> names;
  for (const auto& c : readableSamples()) names.emplace_back(c.name);
  return names;
}

std::string samplePath(const SampleCase& c, const std::string& folder) {
  return folder + "/" + c.name + fileExtension(c.spec.container);
}

}  // namespace qf_e2e
