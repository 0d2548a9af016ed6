#include "cli/plugin.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"

namespace qfcli {
namespace {

const char* exportedString(void* library, const char* symbol) {
  // The data items are `const char*` variables: the symbol is their address.
  auto* item = static_cast<const char* const*>(dlsym(library, symbol));
  return item != nullptr ? *item : nullptr;
}

}  // namespace

void Plugin::LibraryCloser::operator()(void* handle) const { dlclose(handle); }

std::string Plugin::defaultPath() {
  std::error_code error;
  std::filesystem::path self =
      std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw CliError("cannot find the folder of this program (" +
                   error.message() + "); give the plug-in with --plugin PATH");
  }
  return (self.parent_path() / "libquarryflow.so").string();
}

std::unique_ptr<Plugin> Plugin::load(const std::string& path) {
  std::unique_ptr<Plugin> plugin(new Plugin());
  plugin->libraryPath = path;
  // A path without a slash would make dlopen search the library path; the
  // user means a file.
  std::string openPath =
      path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  plugin->library.reset(dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!plugin->library) {
    const char* error = dlerror();
    std::string reason = error != nullptr ? error : "unknown reason";
    // dlerror repeats the path in front of the reason.
    if (reason.rfind(openPath + ": ", 0) == 0) {
      reason.erase(0, openPath.size() + 2);
    }
    throw CliError("cannot load the plug-in " + path + ": " + reason +
                   " (choose one with --plugin PATH)");
  }
  void* factory =
      dlsym(plugin->library.get(), lumbrixplugin::kCreatePluginSymbol);
  if (factory == nullptr) {
    throw CliError(path + " is not a reader plug-in: it exports no " +
                   lumbrixplugin::kCreatePluginSymbol);
  }
  auto create = reinterpret_cast<lumbrixplugin::CreatePluginFunction>(factory);
  try {
    plugin->control.reset(callPlugin("createPlugin", create));
  } catch (const korvbridge::KvGeneralException& error) {
    // Unwinding unloads the library, and the exception's code with it.
    throw PluginError(error.getIdentifier(), error.getMessage());
  }
  if (!plugin->control) {
    throw PluginError("quarryflow:plugin:noController",
                      "the plug-in " + path + " returned no controller");
  }
  plugin->versionText =
      exportedString(plugin->library.get(), lumbrixplugin::kVersionSymbol);
  plugin->buildDateText =
      exportedString(plugin->library.get(), lumbrixplugin::kBuildDateSymbol);
  return plugin;
}

Plugin::~Plugin() {
  control.reset();
  library.reset();
}

std::unique_ptr<lumbrixcore::IFileReader> Plugin::openReader(
    const std::string& file) {
  korvutil::KvString name(file);
  return std::unique_ptr<lumbrixcore::IFileReader>(
      callPlugin("createReader", [&] { return control->createReader(name); }));
}

}  // namespace qfcli
