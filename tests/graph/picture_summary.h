// A coded picture's record as a test shows it: the kind ("I", "P", "B",
// "N" for not coded, "?" for not parsed), then "*" for a key and "-" for a
// picture the decoder does not return.
#pragma once

#include <string>

#include "coded_picture.h"

namespace qf_test::graph {

inline std::string summary(const zedx::av::CodedPicture& picture) {
  const char* kinds = "?IPBN";
  std::string text(1, kinds[static_cast<int>(picture.kind)]);
  if (picture.key) text += "*";
  if (picture.dropped) text += "-";
  return text;
}

}  // namespace qf_test::graph
