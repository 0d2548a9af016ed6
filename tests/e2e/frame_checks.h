// How the tests drive a reader and judge what it delivers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "e2e_environment.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"
#include "tests/support/host_calls.h"

namespace qf_test::e2e {

// Opens path through control into reader; on failure says which host error
// (or other exception) came back.
testing::AssertionResult openReader(
    lumbrixplugin::IControl& control, const std::string& path,
    std::unique_ptr<lumbrixcore::IFileReader>& reader);

// How many of the frames first..last a file of total frames holds.
std::int64_t framesInside(std::int64_t first, std::int64_t last,
                          std::int64_t total);

struct ReadCheck {
  // Also require the colour area of every delivered frame to be within
  // tolerance of the colour written.
  bool colour = false;
  int tolerance = 0;
};

// Reads first..last into memory filled with a sentinel and requires: no host
// error; exactly the frames the file holds in that range; on each delivered
// frame the index the sample maker stamped for that frame number; nothing
// written past the delivered frames.
testing::AssertionResult readAndCheck(lumbrixcore::IFileReader& reader,
                                      const Sample& sample, std::int64_t first,
                                      std::int64_t last,
                                      const ReadCheck& check = {});

// For damaged files, where the count is not known beforehand: reads
// first..last and returns in delivered the number of frames written. Requires
// no host error, no more frames than asked for, nothing written past them,
// and the right index on every frame except the last key frame interval
// delivered (next to the damage a decoder drops what it cannot decode, and
// the frames after it are numbered on).
testing::AssertionResult readWithoutCount(lumbrixcore::IFileReader& reader,
                                          const Sample& sample,
                                          std::int64_t first, std::int64_t last,
                                          std::int64_t& delivered);

}  // namespace qf_test::e2e
