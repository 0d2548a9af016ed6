/*
 * Tells the host which file formats the plug-in offers, as pairs of extension and description, and
 * reports the plug-in as available unconditionally.
 */
#include "plugin/controller.h"

namespace quarryflow {

Controller::Controller() = default;

Controller::~Controller() = default;

std::vector<lumbrixplugin::FileFormatInfo> Controller::getFileFormats() const {
  std::vector<lumbrixplugin::FileFormatInfo> formats;
  // Matches the five entries below, so the vector allocates once.
  formats.reserve(5);
  formats.emplace_back("avi", "AVI File");
  formats.emplace_back("mpg", "MPEG-1");
  formats.emplace_back("wmv", "Windows Media Video");
  formats.emplace_back("asf", "ASF File");
  formats.emplace_back("asx", "ASX File");
  return formats;
}

bool Controller::isAvailable() const { return true; }

}  // namespace quarryflow
