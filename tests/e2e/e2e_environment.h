// What every end-to-end test shares, set up once per run of the binary: the
// plug-in loaded as a host loads it and the catalogue's sample files,
// written by the sample maker into a fresh temporary folder that is removed
// at the end (in the Windows build: written beforehand by the Linux build's
// qf_e2e_samples, and only found here).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e2e_samples.h"
#include "loader/plugin_module.h"
#include "tests/support/no_dangling.h"
#include "tests/support/sample_catalogue.h"
#include "tests/support/sample_folder.h"

namespace qf_test::e2e {

// A catalogue sample as written for this run (see
// tests/support/sample_catalogue.h).
using Sample = qf_test::WrittenSample;

class E2eEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// The loaded plug-in, or null when loading failed (see pluginError).
const qfloader::PluginModule* plugin();
const std::string& pluginError();

// The catalogue sample of that name, written by E2eEnvironment or, for one
// it does not write, on the first request; also the damaged files it writes:
// the unknown-codec AVI and the cut copies <name>_cut50. Aborts the process
// for a name the catalogue lacks (a typo in a test). The Windows build has
// only the files qf_e2e_samples wrote (see e2e_samples.h).
QF_NO_DANGLING const Sample& sample(const std::string& name);

// The temporary folder of this run, for files a test writes itself.
const std::string& scratchFolder();

using qf_test::frameRate;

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

}  // namespace qf_test::e2e
