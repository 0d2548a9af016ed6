/*
 * Brings the plug-in up in two stages, library then controller, translating loader and host errors
 * into the program's own types, and opens readers through that controller. The controller's code
 * lives in the library, so teardown runs backwards.
 */
#include "cli/plugin.h"

#include "cli/cli_error.h"
#include "loader/find_plugin.h"

namespace qfcli {

std::unique_ptr<Plugin> Plugin::load(const std::string& path) {
  // The constructor is private, so make_unique cannot reach it. A throw further down still runs
  // the destructor, where resetting a null member does nothing.
  std::unique_ptr<Plugin> plugin(new Plugin());
  try {
    plugin->library = std::make_unique<qfloader::PluginModule>(
        path.empty() ? qfloader::findPlugin() : path);
  } catch (const qfloader::PluginLoadError& error) {
    throw CliError(std::string(error.what()) +
                   " (choose one with --plugin PATH)");
  }
  try {
    plugin->control = callPlugin(
        "createPlugin", [&] { return plugin->library->createController(); });
  } catch (const korvbridge::KvGeneralException& error) {
    // Unwinding unloads the library, and the exception's code with it.
    throw PluginError(error.getIdentifier(), error.getMessage());
  }
  if (!plugin->control) {
    throw PluginError(
        "quarryflow:plugin:noController",
        "the plug-in " + plugin->path() + " returned no controller");
  }
  return plugin;
}

Plugin::~Plugin() {
  control.reset();
  library.reset();
}

std::unique_ptr<lumbrixcore::IFileReader> Plugin::openReader(
    const std::string& file) {
  // The lambda captures this by reference, so it must live until createReader returns.
  korvutil::KvString name(file);
  return std::unique_ptr<lumbrixcore::IFileReader>(
      callPlugin("createReader", [&] { return control->createReader(name); }));
}

}  // namespace qfcli
