// What every end-to-end test shares, set up once per run of the binary: the
// plug-in loaded with dlopen and the sample files, written by the sample
// maker into a fresh temporary folder that is removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin_library.h"
#include "tools/samples/sample_maker.h"

namespace qf_e2e {

// One file the tests read, as the sample maker is asked to write it.
struct SampleCase {
  const char* name;  // also the file's base name and the test name suffix
  SampleSpec spec;
  // When above 0, the file is cut to this fraction of its size after writing.
  double keepFraction = 0.0;
};

// Readable files, one or more per container and codec.
const std::vector<SampleCase>& readableSamples();
// Files that must not open, or open with damage.
const std::vector<SampleCase>& damagedSamples();

// Names of readableSamples(), for test instantiation.
std::vector<std::string> readableSampleNames();

struct Sample {
  std::string name;
  SampleSpec spec;
  std::string path;
  // Why the file could not be made; empty when it exists.
  std::string error;
};

class E2eEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// The loaded plug-in, or null when loading failed (see pluginError).
const PluginLibrary* plugin();
const std::string& pluginError();

// The sample of that name from either table; aborts the process for a name
// that is in neither (a typo in a test).
const Sample& sample(const std::string& name);

// The temporary folder of this run, for files a test writes itself.
const std::string& scratchFolder();

// Frames per second the sample was written with.
double frameRate(const SampleSpec& spec);

// A test fixture that fails at once when the plug-in is not loaded.
class PluginTest : public testing::Test {
 protected:
  void SetUp() override;
  // A new controller; valid after SetUp.
  std::unique_ptr<lumbrixplugin::IControl> newController() const;
};

// A fixture parameterised by sample name: fails at once when the plug-in or
// the sample is missing.
class SampleTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  std::unique_ptr<lumbrixplugin::IControl> newController() const;
  const Sample& file() const { return *current; }

 private:
  const Sample* current = nullptr;
};

// Test-name generator for SampleTest instantiations.
std::string sampleTestName(const testing::TestParamInfo<std::string>& info);

}  // namespace qf_e2e
