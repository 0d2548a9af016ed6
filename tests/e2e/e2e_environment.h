// What every end-to-end test shares, set up once per run of the binary: the
// plug-in loaded as a host loads it and the sample files, written by the
// sample maker into a fresh temporary folder that is removed at the end (in
// the Windows build: written beforehand by the Linux build's
// qf_e2e_samples, and only found here).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin_library.h"
#include "sample_table.h"
#include "tools/samples/sample_maker.h"

namespace qf_e2e {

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
