#include "e2e_environment.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#ifndef QF_PLUGIN_PATH
#error "QF_PLUGIN_PATH must name the plug-in library built beside the tests"
#endif

namespace qf_e2e {

namespace {

struct State {
  std::unique_ptr<PluginLibrary> library;
  std::string libraryError;
  std::unique_ptr<qf_test::SampleFolder> samples;
  std::string folder;
};

State& state() {
  static State instance;
  return instance;
}

// Files that must not open, or open with damage: cut to half their size.
const char* const kCutInHalf[] = {"avi_mpeg4_60f_b2_audio",
                                  "mpg_mpeg1video_60f_b2_audio",
                                  "wmv_wmv2_60f_audio"};

}  // namespace

std::vector<std::string> readableSampleNames() {
  // Rates differ between files, so a rate or duration taken from the wrong
  // place shows; gop 12 everywhere puts key frames at multiples of 12.
  return {"avi_mpeg4_60f_b2_audio",
          "avi_mjpeg_161x121_15fps_36f",
          "avi_mpeg4_160x120_ntsc_48f_repeat4",
          // Every other codec the sample maker writes into AVI, with and
          // without B-frames: decoders that hold pictures back (MPEG-1 and
          // MPEG-2 video always, H.264 with B-frames two), packets without
          // presentation times, repeats behind a decoder's delay.
          "avi_mpeg1video_160x120_48f",
          "avi_mpeg1video_192x144_30fps_50f_b2_audio",
          "avi_mpeg1video_160x120_24fps_45f_repeat5",
          "avi_mpeg2video_160x120_40f",
          "avi_mpeg2video_176x144_ntsc_50f_b2",
          "avi_h264_160x120_40f",
          "avi_h264_192x144_50f_b3_audio",
          "avi_wmv2_160x120_20fps_40f",
          "mpg_mpeg1video_60f_b2_audio",
          "wmv_wmv2_30fps_60f",
          "asf_wmv2_240x176_48f_audio",
          "asx_wmv2_160x120_40f"};
}

void E2eEnvironment::SetUp() {
  State& s = state();
  try {
    s.library = std::make_unique<PluginLibrary>(QF_PLUGIN_PATH);
  } catch (const std::exception& e) {
    s.libraryError = e.what();
  }
  // Written up front, so that no test changes FFmpeg's log level by writing
  // a sample while the plug-in runs.
  s.samples = std::make_unique<qf_test::SampleFolder>("qf_e2e_");
  s.folder = s.samples->path().string();
  for (const std::string& name : readableSampleNames()) s.samples->sample(name);
  s.samples->sample("avi_unknown_160x120_12f");
  for (const char* name : kCutInHalf) s.samples->cutCopy(name, 0.5);
}

void E2eEnvironment::TearDown() {
  State& s = state();
  s.samples.reset();
  s.library.reset();
}

const PluginLibrary* plugin() { return state().library.get(); }

const std::string& pluginError() { return state().libraryError; }

const Sample& sample(const std::string& name) {
  qf_test::SampleFolder* folder = state().samples.get();
  try {
    if (folder == nullptr) throw std::logic_error("outside the run");
    if (const Sample* written = folder->find(name)) return *written;
    return folder->sample(name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "no sample named %s: %s\n", name.c_str(), e.what());
    std::abort();
  }
}

const std::string& scratchFolder() { return state().folder; }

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
