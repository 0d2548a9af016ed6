/*
 * Loads a plug-in library, creates its one controller and opens readers through it, with host
 * errors passed through hostCall so that callers see std::runtime_error.
 */
#include "bench/plugin_host.h"

#include <stdexcept>

namespace qfbench {
namespace {

std::string orUnknown(const char* text) { return text != nullptr ? text : "?"; }

}  // namespace

PluginHost::PluginHost(const std::string& libraryPath)
    : library(libraryPath, qfloader::PluginModule::Unload::never) {
  control = hostCall([&] { return library.createController(); });
  // hostCall translates only thrown errors, so a null controller needs its own check; open uses
  // control without testing it.
  if (!control) throw std::runtime_error("createPlugin returned nothing");
}

PluginHost::~PluginHost() = default;

std::unique_ptr<lumbrixcore::IFileReader> PluginHost::open(
    const std::string& file) {
  return std::unique_ptr<lumbrixcore::IFileReader>(
      hostCall([&] { return control->createReader(file); }));
}

std::string PluginHost::version() const { return orUnknown(library.version()); }

std::string PluginHost::buildDate() const {
  return orUnknown(library.buildDate());
}

}  // namespace qfbench
