/*
 * Holds what the tests of one run share: the loaded plug-in, the samples by name and a temporary
 * folder. E2eEnvironment::SetUp fills a single State, the accessors and both fixtures read from
 * it, and TearDown empties it, so tests must do their work between those two calls. A plug-in that
 * fails to load does not end the run: the reason is stored as text, and each fixture's SetUp
 * reports it as a test failure. QF_E2E_SAMPLE_DIR decides whether samples are looked up on disk or
 * written here.
 */
#include "e2e_environment.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#ifdef QF_E2E_SAMPLE_DIR
#include <filesystem>
#include <map>
#include <random>
#include <system_error>
#endif

#include "loader/find_plugin.h"

namespace qf_test::e2e {

namespace {

// A null library is the sign that loading failed; libraryError then holds the reason.
struct State {
  std::unique_ptr<qfloader::PluginModule> library;
  std::string libraryError;
#ifdef QF_E2E_SAMPLE_DIR
  // Inserting into a std::map leaves its other elements in place, so the references sample() hands
  // out stay valid until TearDown clears the map.
  std::map<std::string, Sample> samples;
#else
  std::unique_ptr<qf_test::SampleFolder> samples;
#endif
  std::string folder;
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
    // For a folder that already exists this returns false without an error, so a folder left by
    // another run is not taken over and the next random name is tried.
    if (std::filesystem::create_directory(folder, error)) {
      return folder.generic_string();
    }
  }
  throw std::runtime_error("cannot create a temporary folder in " +
                           base.string());
}

// The file qf_e2e_samples wrote before this run, under the name SampleFolder
// gives it; a missing one says how to make it.
Sample findSample(const std::string& name, const SampleSpec& what) {
  Sample s{name, what,
           std::string(QF_E2E_SAMPLE_DIR) + "/" +
               qf_test::sampleFileName(name, what),
           ""};
  std::error_code error;
  // With the error_code overload a lookup that fails counts as a missing file instead of throwing.
  // The text in s.error then fails the tests that use this sample, and the others still run.
  if (!std::filesystem::exists(s.path, error)) {
    s.error = "no sample at " + s.path +
              " (the Linux build's qf_e2e_samples writes them: run "
              "scripts/test-windows.sh)";
  }
  return s;
}
#endif

}  // namespace

void E2eEnvironment::SetUp() {
  State& s = state();
  try {
#ifdef QF_PLUGIN_PATH
    const std::string path = QF_PLUGIN_PATH;
#else
    // The Windows build: found as a host finds it, beside the host kit.
    const std::string path = qfloader::findPlugin();
#endif
    // The code stays mapped, so that leak reports at exit can still name
    // the plug-in's functions.
    s.library = std::make_unique<qfloader::PluginModule>(
        path, qfloader::PluginModule::Unload::never);
  } catch (const std::exception& e) {
    s.libraryError = e.what();
  }
#ifdef QF_E2E_SAMPLE_DIR
  s.folder = makeTemporaryFolder();
  std::vector<std::string> names = readableSampleNames();
  names.emplace_back(kUnknownCodecSample);
  for (const std::string& name : names) {
    s.samples[name] = findSample(name, qf_test::catalogueSample(name));
  }
  for (const std::string& name : cutSampleNames()) {
    const std::string cut = qf_test::cutCopyName(name, kCutFraction);
    // The cut copy carries the spec of the whole sample, so its spec.frames is the number of
    // frames before the cut.
    s.samples[cut] = findSample(cut, qf_test::catalogueSample(name));
  }
#else
  // Written up front, so that no test changes FFmpeg's log level by writing
  // a sample while the plug-in runs.
  s.samples = std::make_unique<qf_test::SampleFolder>("qf_e2e_");
  s.folder = s.samples->path().string();
  for (const std::string& name : readableSampleNames()) s.samples->sample(name);
  s.samples->sample(kUnknownCodecSample);
  for (const std::string& name : cutSampleNames()) {
    s.samples->cutCopy(name, kCutFraction);
  }
#endif
}

void E2eEnvironment::TearDown() {
  State& s = state();
#ifdef QF_E2E_SAMPLE_DIR
  std::error_code ignored;
  // The folder name is still empty if SetUp threw before making one. Errors while removing are
  // dropped, so a file still in use does not fail the run.
  if (!s.folder.empty()) std::filesystem::remove_all(s.folder, ignored);
  s.samples.clear();
#else
  s.samples.reset();
#endif
  s.library.reset();
}

const qfloader::PluginModule* plugin() { return state().library.get(); }

const std::string& pluginError() { return state().libraryError; }

const Sample& sample(const std::string& name) {
  try {
#ifdef QF_E2E_SAMPLE_DIR
    const auto found = state().samples.find(name);
    if (found == state().samples.end()) {
      throw std::invalid_argument("qf_e2e_samples does not write it");
    }
    return found->second;
#else
    qf_test::SampleFolder* folder = state().samples.get();
    if (folder == nullptr) throw std::logic_error("outside the run");
    if (const Sample* written = folder->find(name)) return *written;
    return folder->sample(name);
#endif
  } catch (const std::exception& e) {
    std::fprintf(stderr, "no sample named %s: %s\n", name.c_str(), e.what());
    // The function returns a reference and has nothing to refer to for an unknown name, so the
    // process ends here.
    std::abort();
  }
}

const std::string& scratchFolder() { return state().folder; }

// GoogleTest skips the test body after a fatal failure in SetUp, which is why newController can
// use plugin() without a null check.
void PluginTest::SetUp() { ASSERT_NE(plugin(), nullptr) << pluginError(); }

std::unique_ptr<lumbrixplugin::IControl> PluginTest::newController() const {
  return plugin()->createController();
}

void SampleTest::SetUp() {
  ASSERT_NE(plugin(), nullptr) << pluginError();
  current = &sample(GetParam());
  ASSERT_TRUE(current->error.empty())
      << "the sample maker could not write " << current->name << ": "
      << current->error;
}

std::unique_ptr<lumbrixplugin::IControl> SampleTest::newController() const {
  return plugin()->createController();
}

// The sample name is used unchanged, so it must suit GoogleTest: letters, digits and underscores,
// with no duplicate within one instantiation.
std::string sampleTestName(const testing::TestParamInfo<std::string>& info) {
  return info.param;
}

}  // namespace qf_test::e2e
