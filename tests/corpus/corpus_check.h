// Reads one corpus file through the plug-in in the patterns hosts use and
// judges every delivered frame against FFmpeg's sequential decode.
#pragma once

#include <cstdint>
#include <string>

#include "host_reads.h"
#include "lumbrixplugin/control.h"
#include "oracle.h"
#include "report.h"

namespace qf_test::corpus {

// Each pattern runs on a fresh reader from control; seed picks the random
// frames. On a corpus file every host error counts against it, except a
// count refused.
void checkAgainstOracle(lumbrixplugin::IControl& control,
                        const std::string& path, const Oracle& oracle,
                        std::uint32_t seed, FileReport& report);

enum class Allowed {
  // Exactly the frames the file holds in the range; any host error is one.
  Exact,
  // For a file that shrank under the reader: fewer frames, or a refusal
  // (any host error but a time-out).
  FewerOrRefusal,
};

// Judges one delivery of frames first..last against the oracle: each frame
// delivered must be the oracle's. pattern names the call in findings.
void judgeDelivery(const std::string& pattern, const Delivery& d,
                   const Oracle& oracle, FileReport& report,
                   Allowed allowed = Allowed::Exact);

}  // namespace qf_test::corpus
