#include "loader/plugin_module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>

namespace qfloader {
namespace {

#ifdef _WIN32
// The loader's calls under their POSIX names, so the rest reads the same.
constexpr int RTLD_NOW = 0;
constexpr int RTLD_LOCAL = 0;
constexpr int RTLD_NODELETE = 0;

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

constexpr char kFolderSeparators[] = "/\\";
#else
constexpr char kFolderSeparators[] = "/";
#endif

}  // namespace

PluginModule::PluginModule(const std::string& path, Unload unload)
    : libraryPath(path), unloading(unload) {
  // A bare file name would make the loader search the library path; the
  // caller means a file.
  const std::string openPath =
      path.find_first_of(kFolderSeparators) == std::string::npos ? "./" + path
                                                                 : path;
  int flags = RTLD_NOW | RTLD_LOCAL;
  if (unload == Unload::never) flags |= RTLD_NODELETE;
  dlerror();
  handle = dlopen(openPath.c_str(), flags);
  if (handle == nullptr) {
    const char* error = dlerror();
    std::string reason = error != nullptr ? error : "unknown reason";
    // dlerror repeats the path in front of the reason.
    if (reason.rfind(openPath + ": ", 0) == 0) {
      reason.erase(0, openPath.size() + 2);
    }
    throw PluginLoadError("cannot load the plug-in " + path + ": " + reason);
  }
  void* address = symbol(lumbrixplugin::kCreatePluginSymbol);
  if (address == nullptr) {
    dlclose(handle);
    throw PluginLoadError(path + " is not a reader plug-in: it exports no " +
                          lumbrixplugin::kCreatePluginSymbol);
  }
  // An object pointer converts to a function pointer only by its bits.
  static_assert(sizeof factory == sizeof address);
  std::memcpy(&factory, &address, sizeof factory);
}

PluginModule::~PluginModule() {
#ifdef _WIN32
  // Windows has no RTLD_NODELETE: the library is simply never freed.
  if (unloading == Unload::never) return;
#endif
  dlclose(handle);
}

std::unique_ptr<lumbrixplugin::IControl> PluginModule::createController()
    const {
  return std::unique_ptr<lumbrixplugin::IControl>(factory());
}

void* PluginModule::symbol(const char* name) const {
  return dlsym(handle, name);
}

const char* PluginModule::exportedString(const char* name) const {
  // The data items are `const char*` variables: the symbol is their address.
  const auto* item = static_cast<const char* const*>(symbol(name));
  return item != nullptr ? *item : nullptr;
}

const char* PluginModule::version() const {
  return exportedString(lumbrixplugin::kVersionSymbol);
}

const char* PluginModule::buildDate() const {
  return exportedString(lumbrixplugin::kBuildDateSymbol);
}

}  // namespace qfloader
