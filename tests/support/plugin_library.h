// The plug-in as a host sees it: a shared library opened with dlopen, reached
// only through its exported symbols.
#pragma once

#include <memory>
#include <string>

#include "lumbrixplugin/control.h"

namespace qf_test {

class PluginLibrary {
 public:
  // Whether the code goes when the library is destroyed.
  enum class Code {
    // Stays mapped (RTLD_NODELETE), so leak reports at exit can still name
    // the plug-in's functions.
    KeptMapped,
    // Unloaded with the libraries it alone brought in, as a host that
    // unloads plug-ins does (on Windows it stays loaded).
    Unloaded,
  };

  // Opens the library at path; throws std::runtime_error with dlerror's text
  // when it cannot be loaded or has no createPlugin.
  explicit PluginLibrary(const std::string& path, Code code = Code::KeptMapped);
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  // Every controller and reader made through this library must be destroyed
  // first.
  ~PluginLibrary();

  // A new controller from createPlugin, owned by the caller.
  std::unique_ptr<lumbrixplugin::IControl> createPlugin() const;

  // The address of an exported symbol, or null when it is not exported.
  void* symbol(const char* name) const;

  // The string an exported `const char*` variable points to, or null when the
  // variable is not exported.
  const char* exportedString(const char* name) const;

  const std::string& path() const { return libraryPath; }

 private:
  std::string libraryPath;
  void* handle;
  lumbrixplugin::CreatePluginFunction create;
};

}  // namespace qf_test
