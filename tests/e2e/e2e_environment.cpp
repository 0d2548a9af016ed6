#include "e2e_environment.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#ifdef QF_E2E_SAMPLE_DIR
#include <random>
#else
extern "C" {
#include <libavutil/log.h>
}
#endif

#ifndef QF_PLUGIN_PATH
#error "QF_PLUGIN_PATH must name the plug-in library built beside the tests"
#endif

namespace qf_e2e {

namespace {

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

#ifdef QF_E2E_SAMPLE_DIR
// No mkdtemp on Windows: a random name, tried until one is new.
std::string makeTemporaryFolder() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder =
        base / ("qf_e2e_" + std::to_string(seed()));
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) {
      return folder.generic_string();
    }
  }
  throw std::runtime_error("cannot create a temporary folder in " +
                           base.string());
}

// The files qf_e2e_samples wrote before this run; a missing one says how
// to make it.
Sample findSample(const SampleCase& c) {
  Sample s{c.name, c.spec, samplePath(c, QF_E2E_SAMPLE_DIR), ""};
  std::error_code error;
  if (!std::filesystem::exists(s.path, error)) {
    s.error = "no sample at " + s.path +
              " (the Linux build's qf_e2e_samples writes them: run "
              "scripts/test-windows.sh)";
  }
  return s;
}
#else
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
#endif

}  // namespace

void E2eEnvironment::SetUp() {
  State& s = state();
  try {
    s.library = std::make_unique<PluginLibrary>(QF_PLUGIN_PATH);
  } catch (const std::exception& e) {
    s.libraryError = e.what();
  }
  s.folder = makeTemporaryFolder();
#ifdef QF_E2E_SAMPLE_DIR
  for (const auto* table : {&readableSamples(), &damagedSamples()}) {
    for (const auto& c : *table) s.samples[c.name] = findSample(c);
  }
#else
  // The encoders' warnings are noise here; the plug-in's own silence is
  // tested with the log as the process had it.
  const int logLevel = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  for (const auto* table : {&readableSamples(), &damagedSamples()}) {
    for (const auto& c : *table) {
      s.samples[c.name] = writeSampleCase(c, s.folder);
    }
  }
  av_log_set_level(logLevel);
#endif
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
