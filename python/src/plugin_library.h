// The reader plug-in loaded the way a host loads it: dlopen, then the
// exported factory and data items by name.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"

namespace qfpython {

// The library cannot be loaded, or it is not a reader plug-in.
class PluginLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FileFormat {
  std::string extension;
  std::string description;
};

// An open dlopen handle, closed when the object goes.
class LibraryHandle {
 public:
  // Throws PluginLoadError with dlerror's reason.
  explicit LibraryHandle(const std::string& path);
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;
  ~LibraryHandle();

  // The address of symbol, or null when the library does not export it.
  void* symbol(const char* name) const;

 private:
  void* handle;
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

  const std::string& path() const { return libraryPath; }
  // The exported strings, or null when the library does not export them.
  const char* version() const { return versionText; }
  const char* buildDate() const { return buildDateText; }

 private:
  explicit PluginLibrary(const std::string& path);

  std::string libraryPath;
  // Declared before the controller so that it is released after it.
  LibraryHandle library;
  std::unique_ptr<lumbrixplugin::IControl> control;
  const char* versionText = nullptr;
  const char* buildDateText = nullptr;
};

}  // namespace qfpython
