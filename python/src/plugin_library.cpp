/*
 * Loads the plug-in module, takes one controller from it, and uses that controller to open readers
 * and list file formats, passing those calls through translatingHostErrors.
 */
#include "src/plugin_library.h"

#include "loader/find_plugin.h"
#include "src/host_error.h"

namespace qfpython {

// The constructor is private, so std::make_shared could not reach it.
std::shared_ptr<PluginLibrary> PluginLibrary::load(const std::string& path) {
  return std::shared_ptr<PluginLibrary>(new PluginLibrary(path));
}

PluginLibrary::PluginLibrary(const std::string& path) {
  try {
    library = std::make_unique<qfloader::PluginModule>(path);
  } catch (const PluginLoadError& error) {
    throw PluginLoadError(std::string(error.what()) + " (set " +
                          qfloader::kPluginVariable + " to the path of " +
                          qfloader::pluginFileName() + ")");
  }
  control = translatingHostErrors([&] { return library->createController(); });
  // The destructor does not run when a constructor throws, but the finished library member is
  // still released.
  if (!control) {
    throw PluginLoadError("the plug-in " + path + " returned no controller");
  }
}

PluginLibrary::~PluginLibrary() { control.reset(); }

std::unique_ptr<lumbrixcore::IFileReader> PluginLibrary::createReader(
    const std::string& file) {
  const korvutil::KvString name(file);
  return translatingHostErrors([&] {
    return std::unique_ptr<lumbrixcore::IFileReader>(
        control->createReader(name));
  });
}

std::vector<FileFormat> PluginLibrary::formats() const {
  return translatingHostErrors([&] {
    std::vector<FileFormat> result;
    for (const lumbrixplugin::FileFormatInfo& format :
         control->getFileFormats()) {
      // FileFormat owns its strings, so the list does not depend on the plug-in's objects.
      result.push_back({format.getExtension(), format.getDescription()});
    }
    return result;
  });
}

}  // namespace qfpython
