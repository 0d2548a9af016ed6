// The sample files the end-to-end tests read, as the sample maker is asked
// to write them. No FFmpeg and no test framework here: the Linux build's
// qf_e2e_samples writes the same files for the Windows build's tests.
#pragma once

#include <string>
#include <vector>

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

// Where the file of case c lives in folder.
std::string samplePath(const SampleCase& c, const std::string& folder);

// Writes the file of case c into folder (cut as the case says); the
// returned sample's error says why it could not be written. Defined in
// sample_writing.cpp, which only the FFmpeg build has.
Sample writeSampleCase(const SampleCase& c, const std::string& folder);

}  // namespace qf_e2e
