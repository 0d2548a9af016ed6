/*
 * Writes one sample file, cuts it if the case asks for that, and hands back any std::exception as
 * text in the result instead of throwing it.
 */
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "sample_table.h"

namespace qf_e2e {

Sample writeSampleCase(const SampleCase& c, const std::string& folder) {
  Sample s{c.name, c.spec, samplePath(c, folder), ""};
  try {
    writeSample(c.spec, s.path);
    if (c.keepFraction > 0.0) {
      // The product is rounded down: 1001 bytes at 0.5 leave 500.
      auto size = std::filesystem::file_size(s.path);
      std::filesystem::resize_file(
          s.path, static_cast<std::uintmax_t>(static_cast<double>(size) *
                                              c.keepFraction));
    }
  } catch (const std::exception& e) {
    s.error = e.what();
  }
  return s;
}

}  // namespace qf_e2e
