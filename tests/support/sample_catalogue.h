// The one table of the sample files the tests read, by name, and the builder
// that writes a SampleSpec field by field.
//
// A catalogue name says what the file is, so that a test reading
// sample("avi_mpeg4_160x120_30f_b2") needs no look-up to know it:
//   <container>_<codec>[_<W>x<H>][_<rate>]_<N>f[_g<N>][_b<N>][_audio]
//       [_repeat<N>][_q<N>][_from<N>][_cuts]
// with the sample maker's option names for container and codec, a part left
// out where the file has SampleSpec's default (320x240, 25 fps, key frame
// every 12 frames, no B-frames, no audio, no repeat entries, quality 4,
// stamps from 0, no scene-cut key frames), and
// the rate as "ntsc" for 30000/1001, "<N>fps" for a whole number, otherwise
// "<num>_<den>fps". The frame count is always there. The names use only
// letters, digits and '_', so that they serve as test-name suffixes too.
// The table checks its names against this rule when first read.
//
// Everything here may be called from any thread.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/support/no_dangling.h"
#include "tools/samples/sample_maker.h"

namespace qf_test {

// A SampleSpec named field by field, as with designated initialisers:
//   SampleSpec s = SampleBuilder(Container::Avi, VideoCodec::Mjpeg)
//                      .size(64, 48)
//                      .frames(10);
// Every field not named keeps SampleSpec's default, or the base's.
class SampleBuilder {
 public:
  constexpr SampleBuilder() = default;
  constexpr SampleBuilder(Container container, VideoCodec codec)
      : SampleBuilder(SampleBuilder().container(container).codec(codec)) {}
  constexpr explicit SampleBuilder(const SampleSpec& base) : value(base) {}

  constexpr SampleBuilder container(Container v) const {
    return with(&SampleSpec::container, v);
  }
  constexpr SampleBuilder codec(VideoCodec v) const {
    return with(&SampleSpec::codec, v);
  }
  constexpr SampleBuilder size(int width, int height) const {
    return with(&SampleSpec::width, width).with(&SampleSpec::height, height);
  }
  constexpr SampleBuilder rate(int num, int den = 1) const {
    return with(&SampleSpec::rateNum, num).with(&SampleSpec::rateDen, den);
  }
  constexpr SampleBuilder frames(int v) const {
    return with(&SampleSpec::frames, v);
  }
  constexpr SampleBuilder gop(int v) const { return with(&SampleSpec::gop, v); }
  constexpr SampleBuilder bframes(int v) const {
    return with(&SampleSpec::bframes, v);
  }
  constexpr SampleBuilder audio(bool v = true) const {
    return with(&SampleSpec::audio, v);
  }
  constexpr SampleBuilder repeatEvery(int v) const {
    return with(&SampleSpec::repeatEvery, v);
  }
  constexpr SampleBuilder quality(int v) const {
    return with(&SampleSpec::quality, v);
  }
  constexpr SampleBuilder firstIndex(int v) const {
    return with(&SampleSpec::firstIndex, v);
  }
  constexpr SampleBuilder sceneCuts(std::array<int, 4> v) const {
    return with(&SampleSpec::sceneCuts, v);
  }

  constexpr operator SampleSpec() const { return value; }

 private:
  template <typename T>
  constexpr SampleBuilder with(T SampleSpec::*field, T v) const {
    SampleBuilder changed = *this;
    changed.value.*field = v;
    return changed;
  }

  SampleSpec value;
};

// The catalogue's sample of that name. Throws std::invalid_argument for a
// name the catalogue lacks, and std::logic_error when the table itself
// breaks the naming rule above.
QF_NO_DANGLING const SampleSpec& catalogueSample(const std::string& name);

// Every name in the catalogue, in the table's order.
std::vector<std::string> catalogueNames();

// That sample, to change for a one-off variant:
//   like("avi_mjpeg_64x48_10f").frames(4)
inline SampleBuilder like(const std::string& name) {
  return SampleBuilder(catalogueSample(name));
}

// The name the rule above gives a sample.
std::string describe(const SampleSpec& sample);

// Frames per second the sample is written with.
double frameRate(const SampleSpec& sample);

// The file name SampleFolder gives the sample `name` of that SampleSpec:
// <name><extension>. One place, so that a build reading samples another
// build wrote (Windows) looks for the same names.
std::string sampleFileName(const std::string& name, const SampleSpec& sample);

// The name of the copy of `name` cut to its first keepFraction (0 .. 1):
// <name>_cut<percent kept>, e.g. avi_mpeg4_30f_cut50.
std::string cutCopyName(const std::string& name, double keepFraction);

}  // namespace qf_test
