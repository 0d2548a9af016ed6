// The reader plug-in loaded the way a host loads it: the library opened at
// run time (dlopen, LoadLibrary on Windows), reached only through its
// exported factory and data items.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "lumbrixplugin/control.h"

namespace qfloader {

// The library cannot be found or loaded, or it is not a reader plug-in. The
// message names the path and the reason.
class PluginLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PluginModule {
 public:
  enum class Unload {
    // The destructor unloads the library.
    onDestroy,
    // The code stays mapped for the rest of the process, so that leak
    // reports at exit can still name the plug-in's functions.
    never,
  };

  // Loads the library at path; a path without a folder names a file in the
  // current folder, never one on the library search path. Throws
  // PluginLoadError when it cannot be loaded or exports no createPlugin.
  explicit PluginModule(const std::string& path,
                        Unload unload = Unload::onDestroy);
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;
  // Every controller and reader made through this library, and every
  // exception object it threw, must be gone first: their code lives in it.
  ~PluginModule();

  // A new controller from createPlugin, owned by the caller, or null when
  // the factory returned none. What the factory throws goes on to the
  // caller, while the library is still loaded.
  std::unique_ptr<lumbrixplugin::IControl> createController() const;

  // The address of an exported symbol, or null when it is not exported.
  void* symbol(const char* name) const;
  // The string an exported `const char*` data item points to, or null when
  // the item is not exported. Valid while this object lives.
  const char* exportedString(const char* name) const;
  const char* version() const;
  const char* buildDate() const;

  // As given to the constructor.
  const std::string& path() const { return libraryPath; }

 private:
  std::string libraryPath;
  Unload unloading;
  void* handle = nullptr;
  lumbrixplugin::CreatePluginFunction factory = nullptr;
};

}  // namespace qfloader
