// How frames are laid out in the arrays handed out.
#pragma once

namespace qfpython {

// (n, 3, height, width), the plug-in's planes, or (n, height, width, 3),
// pixels as R, G, B triples.
enum class Layout { kPlanes, kPixels };

inline const char* layoutName(Layout layout) {
  return layout == Layout::kPlanes ? "nchw" : "nhwc";
}

}  // namespace qfpython
