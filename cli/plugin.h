// The reader plug-in as the program uses it: the library loaded through
// the shared loader, and its controller.
#pragma once

#include <memory>
#include <string>

#include "loader/plugin_module.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"

namespace qfcli {

class Plugin {
 public:
  // Loads the library at path (empty: the loader's default, see
  // loader/find_plugin.h) and creates its controller. Throws CliError when
  // the library cannot be found or loaded or lacks the factory, PluginError
  // when the factory fails or returns no controller.
  static std::unique_ptr<Plugin> load(const std::string& path);

  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  // Destroys the controller, then unloads the library. Every reader opened
  // through this object, and every exception object thrown by the plug-in,
  // must be gone before: their code lives in the library.
  ~Plugin();

  lumbrixplugin::IControl& controller() { return *control; }

  // A new reader for file; the plug-in's host error leaves this call when
  // the file cannot be opened (any other exception of the plug-in's as a
  // PluginError). The reader must not outlive this object.
  std::unique_ptr<lumbrixcore::IFileReader> openReader(const std::string& file);

  // The plug-in's exported version and build-date strings, or null when the
  // library does not export them. Valid while this object lives.
  const char* version() const { return library->version(); }
  const char* buildDate() const { return library->buildDate(); }
  const std::string& path() const { return library->path(); }

 private:
  Plugin() = default;

  // Declared before the controller so that it is released after it.
  std::unique_ptr<qfloader::PluginModule> library;
  std::unique_ptr<lumbrixplugin::IControl> control;
};

}  // namespace qfcli
