// The reader plug-in loaded through the shared loader, as a host loads it,
// and its controller.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "loader/plugin_module.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"

namespace qfpython {

// The library cannot be found or loaded, or it is not a reader plug-in.
using PluginLoadError = qfloader::PluginLoadError;

struct FileFormat {
  std::string extension;
  std::string description;
};

// The loaded library and its controller. Readers hold a shared reference, so
// the library is unloaded only after the last of them is gone.
class PluginLibrary {
 public:
  // Throws PluginLoadError.
  static std::shared_ptr<PluginLibrary> load(const std::string& path);

  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  // The controller first: its code lives in the library.
  ~PluginLibrary();

  // A new, opened reader; throws HostError when the file cannot be opened.
  // Any thread.
  std::unique_ptr<lumbrixcore::IFileReader> createReader(
      const std::string& file);
  std::vector<FileFormat> formats() const;

  const std::string& path() const { return library->path(); }
  // The exported strings, or null when the library does not export them.
  const char* version() const { return library->version(); }
  const char* buildDate() const { return library->buildDate(); }

 private:
  explicit PluginLibrary(const std::string& path);

  // Declared before the controller so that it is released after it.
  std::unique_ptr<qfloader::PluginModule> library;
  std::unique_ptr<lumbrixplugin::IControl> control;
};

}  // namespace qfpython
