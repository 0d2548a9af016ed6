#include "e2e_environment.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

extern "C" {
#include <libavutil/log.h>
}

#ifndef QF_PLUGIN_PATH
#error "QF_PLUGIN_PATH must name the plug-in library built beside the tests"
#endif

namespace qf_e2e {

namespace {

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

struct State {
  std::unique_ptr<PluginLibrary> library;
  std::string libraryError;
  std::string folder;
  std::map<std::string, Sample> samples;
};

State& state() {
  static State instance;
  return instance;
}

std::string makeTemporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
      "/qf_e2e_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder from " +
                             pattern);
  }
  return buffer.data();
}

Sample writeOne(const SampleCase& c, const std::string& folder) {
  Sample s{c.name, c.spec,
           folder + "/" + c.name + fileExtension(c.spec.container), ""};
  try {
    writeSample(c.spec, s.path);
    if (c.keepFraction > 0.0) {
      auto size = std::filesystem::file_size(s.path);
      std::filesystem::resize_file(
          s.path, static_cast<std::uintmax_t>(static_cast<double>(size) *
                                              c.keepFraction));
    }
  } catch (const std::exception& e) {
    s.error = e.what();
  }
  return s;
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
      // Every other codec the sample maker writes into AVI, with and without
      // B-frames: decoders that hold pictures back (MPEG-1 and MPEG-2 video
      // always, H.264 with B-frames two), packets without presentation
      // times, repeats behind a decoder's delay.
      {"AviMpeg1",
       sampleOf(C::Avi, V::Mpeg1Video, 160, 120, 25, 1, 48, 0, false)},
      {"AviMpeg1BFrames",
       sampleOf(C::Avi, V::Mpeg1Video, 192, 144, 30, 1, 50, 2, true)},
      {"AviMpeg1Repeat",
       sampleOf(C::Avi, V::Mpeg1Video, 160, 120, 24, 1, 45, 0, false, 5)},
      {"AviMpeg2",
       sampleOf(C::Avi, V::Mpeg2Video, 160, 120, 25, 1, 40, 0, false)},
      {"AviMpeg2BFrames",
       sampleOf(C::Avi, V::Mpeg2Video, 176, 144, 30000, 1001, 50, 2, false)},
      {"AviH264", sampleOf(C::Avi, V::H264, 160, 120, 25, 1, 40, 0, false)},
      {"AviH264BFrames",
       sampleOf(C::Avi, V::H264, 192, 144, 25, 1, 50, 3, true)},
      {"AviWmv2", sampleOf(C::Avi, V::Wmv2, 160, 120, 20, 1, 40, 0, false)},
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

void E2eEnvironment::SetUp() {
  State& s = state();
  try {
    s.library = std::make_unique<PluginLibrary>(QF_PLUGIN_PATH);
  } catch (const std::exception& e) {
    s.libraryError = e.what();
  }
  s.folder = makeTemporaryFolder();
  // The encoders' warnings are noise here; the plug-in's own silence is
  // tested with the log as the process had it.
  const int logLevel = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  for (const auto* table : {&readableSamples(), &damagedSamples()}) {
    for (const auto& c : *table) s.samples[c.name] = writeOne(c, s.folder);
  }
  av_log_set_level(logLevel);
}

void E2eEnvironment::TearDown() {
  State& s = state();
  std::error_code ignored;
  if (!s.folder.empty()) std::filesystem::remove_all(s.folder, ignored);
  s.library.reset();
}

const PluginLibrary* plugin() { return state().library.get(); }

const std::string& pluginError() { return state().libraryError; }

const Sample& sample(const std::string& name) {
  auto found = state().samples.find(name);
  if (found == state().samples.end()) {
    std::fprintf(stderr, "no sample named %s\n", name.c_str());
    std::abort();
  }
  return found->second;
}

const std::string& scratchFolder() { return state().folder; }

double frameRate(const SampleSpec& spec) {
  return static_cast<double>(spec.rateNum) / spec.rateDen;
}

void PluginTest::SetUp() { ASSERT_NE(plugin(), nullptr) << pluginError(); }

std::unique_ptr<lumbrixplugin::IControl> PluginTest::newController() const {
  return plugin()->createPlugin();
}

void SampleTest::SetUp() {
  ASSERT_NE(plugin(), nullptr) << pluginError();
  current = &sample(GetParam());
  ASSERT_TRUE(current->error.empty())
      << "the sample maker could not write " << current->name << ": "
      << current->error;
}

std::unique_ptr<lumbrixplugin::IControl> SampleTest::newController() const {
  return plugin()->createPlugin();
}

std::string sampleTestName(const testing::TestParamInfo<std::string>& info) {
  return info.param;
}

}  // namespace qf_e2e
