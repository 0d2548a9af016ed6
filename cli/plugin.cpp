#include "cli/plugin.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"

namespace qfcli {
namespace {

#ifdef _WIN32
// The loader's calls under their POSIX names, so the rest reads the same.
constexpr int RTLD_NOW = 0;
constexpr int RTLD_LOCAL = 0;
constexpr char kLibraryName[] = "quarryflow.dll";

DWORD lastLoaderError = 0;

void* dlopen(const char* path, int /*flags*/) {
  HMODULE module = LoadLibraryA(path);
  lastLoaderError = module == nullptr ? GetLastError() : 0;
  return reinterpret_cast<void*>(module);
}

void* dlsym(void* handle, const char* name) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), name);
  void* object = nullptr;
  static_assert(sizeof object == sizeof address);
  std::memcpy(&object, &address, sizeof object);
  return object;
}

int dlclose(void* handle) {
  return FreeLibrary(static_cast<HMODULE>(handle)) ? 0 : -1;
}

const char* dlerror() {
  static char text[256];
  if (lastLoaderError == 0) return nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, lastLoaderError, 0, text, sizeof text, nullptr);
  if (length == 0) {
    std::snprintf(text, sizeof text, "Windows error %lu",
                  static_cast<unsigned long>(lastLoaderError));
  }
  // The system's text ends with a line break.
  for (DWORD end = length;
       end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'); --end) {
    text[end - 1] = '\0';
  }
  lastLoaderError = 0;
  return text;
}

std::filesystem::path selfPath(std::error_code& error) {
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (length == 0 || length == sizeof buffer) {
    error = std::error_code(static_cast<int>(GetLastError()),
                            std::system_category());
    return {};
  }
  return std::filesystem::path(std::string(buffer, length));
}
#else
constexpr char kLibraryName[] = "libquarryflow.so";

std::filesystem::path selfPath(std::error_code& error) {
  return std::filesystem::read_symlink("/proc/self/exe", error);
}
#endif

const char* exportedString(void* library, const char* symbol) {
  // The data items are `const char*` variables: the symbol is their address.
  auto* item = static_cast<const char* const*>(dlsym(library, symbol));
  return item != nullptr ? *item : nullptr;
}

}  // namespace

void Plugin::LibraryCloser::operator()(void* handle) const { dlclose(handle); }

const char* Plugin::fileName() { return kLibraryName; }

std::string Plugin::defaultPath() {
  std::error_code error;
  std::filesystem::path self = selfPath(error);
  if (error) {
    throw CliError("cannot find the folder of this program (" +
                   error.message() + "); give the plug-in with --plugin PATH");
  }
  return (self.parent_path() / kLibraryName).string();
}

std::unique_ptr<Plugin> Plugin::load(const std::string& path) {
  std::unique_ptr<Plugin> plugin(new Plugin());
  plugin->libraryPath = path;
  // A path without a slash would make dlopen search the library path; the
  // user means a file.
  std::string openPath =
      path.find_first_of("/\\") == std::string::npos ? "./" + path : path;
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
