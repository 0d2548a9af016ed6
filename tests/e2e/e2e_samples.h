// The catalogue samples the end-to-end tests read, by name. No FFmpeg and
// no test framework here: the Linux build's qf_e2e_samples writes the same
// files for the Windows build's run of the tests.
#pragma once

#include <string>
#include <vector>

namespace qf_test::e2e {

// Readable files, one or more per container and codec, for test
// instantiation.
std::vector<std::string> readableSampleNames();

// The file whose codec tag no decoder knows.
inline constexpr const char* kUnknownCodecSample = "avi_unknown_160x120_12f";

// Files that must not open, or open with damage: these cut to
// kCutFraction of their size (qf_test::cutCopyName names the copies).
std::vector<std::string> cutSampleNames();
inline constexpr double kCutFraction = 0.5;

}  // namespace qf_test::e2e
