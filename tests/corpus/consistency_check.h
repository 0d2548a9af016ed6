// For damaged files, where no oracle says what each frame must be: the
// plug-in must agree with itself. Every frame n is the same picture read
// alone after a seek, in a sequential read from frame 0 and after a count,
// or the read refuses with a host error; a count equals the frames a whole
// read delivers, or is refused; and nothing stalls until the read times
// out.
#pragma once

#include <cstdint>
#include <string>

#include "lumbrixplugin/control.h"
#include "report.h"

namespace qf_test::corpus {

struct ConsistencyPlan {
  // Frames a sequential read may deliver before it is stopped as reading
  // frames that cannot be there.
  std::int64_t frameLimit = 0;
  // Fresh readers that each read the five short ranges.
  int rangeRepeats = 1;
  std::uint32_t seed = 0;
};

void checkConsistency(lumbrixplugin::IControl& control, const std::string& path,
                      const ConsistencyPlan& plan, FileReport& report);

// A file that must be refused when opened or at its first read, never
// read: the host errors are refusals, a frame delivered is wrong.
void checkRefused(lumbrixplugin::IControl& control, const std::string& path,
                  FileReport& report);

}  // namespace qf_test::corpus
