// The ffmpeg program, for tests that write files the way users make them.
// POSIX only.
#pragma once

#include <string>
#include <vector>

namespace qf_test {

// Runs `ffmpeg -nostdin -hide_banner -loglevel error -y ARGUMENTS...` (the
// program found on PATH) to its end. Throws std::runtime_error with what it
// said when it cannot start or fails.
void runFfmpeg(const std::vector<std::string>& arguments);

}  // namespace qf_test
