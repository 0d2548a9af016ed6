// The sample files the graph tests read: catalogue samples (see
// tests/support/sample_catalogue.h), written once per run of the test binary
// into a fresh temporary folder that is removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/no_dangling.h"
#include "tests/support/sample_catalogue.h"
#include "tests/support/sample_folder.h"

namespace qf_test::graph {

using qf_test::frameRate;
using qf_test::writeTruncatedCopy;

struct Sample {
  std::string name;  // the catalogue's name
  SampleSpec sampleSpec;
  std::string path;
  std::string error;  // why the file could not be made; empty when it exists
};

// The samples every parameterised test runs on: every container, with and
// without B-frames, audio, repeat chunks and odd sizes.
std::vector<std::string> sampleNames();

// The catalogue sample of that name, written by SamplesEnvironment or, for
// one outside sampleNames(), on the first request. A name the catalogue
// lacks fails the test and ends the run.
QF_NO_DANGLING const Sample& sample(const std::string& name);

// The temporary folder of this run, for files a test writes itself.
const std::string& scratchFolder();
// A path in scratchFolder() with that file name.
std::string scratchPath(const std::string& fileName);
// Writes text to path, replacing the file.
void writeText(const std::string& path, const std::string& text);

class SamplesEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace qf_test::graph
