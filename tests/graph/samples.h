// The sample files the graph tests read, written once per run of the test
// binary by the sample maker into a fresh temporary folder that is removed
// at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/samples/sample_maker.h"

namespace zedx_test {

struct SampleCase {
  const char* name;  // also the file's base name and the test name suffix
  SampleSpec sampleSpec;
};

struct Sample {
  std::string name;
  SampleSpec sampleSpec;
  std::string path;
  std::string error;  // why the file could not be made; empty when it exists
};

// The readable files: every container, with and without B-frames, audio,
// repeat chunks and odd sizes.
const std::vector<SampleCase>& sampleCases();
std::vector<std::string> sampleNames();

// The written sample of that name; a test fails at once when it is missing.
const Sample& sample(const std::string& name);

// The temporary folder of this run, for files a test writes itself.
const std::string& scratchFolder();
// A path in scratchFolder() with that file name.
std::string scratchPath(const std::string& fileName);
// Writes text to path, replacing the file.
void writeText(const std::string& path, const std::string& text);
// Copies the first `fraction` of from's bytes to to.
void writeTruncatedCopy(const std::string& from, const std::string& to,
                        double fraction);

double frameRate(const SampleSpec& sampleSpec);

class SamplesEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace zedx_test
