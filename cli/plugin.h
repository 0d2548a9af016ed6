// Loading the reader plug-in the way a host does: dlopen, then the exported
// factory and data items by name.
#pragma once

#include <memory>
#include <string>

#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"

namespace qfcli {

class Plugin {
 public:
  // Loads the library at path and creates its controller. Throws CliError
  // when the library cannot be loaded or lacks the factory, PluginError when
  // the factory fails or returns no controller.
  static std::unique_ptr<Plugin> load(const std::string& path);

  // The plug-in's file name on this system: libquarryflow.so, or
  // quarryflow.dll on Windows.
  static const char* fileName();
  // That file in the folder of the running executable.
  static std::string defaultPath();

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
  const char* version() const { return versionText; }
  const char* buildDate() const { return buildDateText; }
  const std::string& path() const { return libraryPath; }

 private:
  struct LibraryCloser {
    void operator()(void* handle) const;
  };

  Plugin() = default;

  std::string libraryPath;
  // Declared before the controller so that it is released after it.
  std::unique_ptr<void, LibraryCloser> library;
  std::unique_ptr<lumbrixplugin::IControl> control;
  const char* versionText = nullptr;
  const char* buildDateText = nullptr;
};

}  // namespace qfcli
