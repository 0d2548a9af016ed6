/*
 * Loads a shared library, resolves its factory function once on construction and keeps the handle
 * until destruction. On Windows the loader's calls are wrapped in functions with the POSIX names
 * and error reporting, so the class is written once for both platforms. Controllers come from the
 * stored factory pointer, while other exports are looked up by name on each call.
 */
#include "tests/support/plugin_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qf_test {

namespace {

#ifdef _WIN32
// The loader's calls under their POSIX names, so the rest reads the same.
constexpr int RTLD_NOW = 0;
constexpr int RTLD_LOCAL = 0;
constexpr int RTLD_NODELETE = 0;

// Set by each dlopen and dlsym here and cleared to 0 on success, so dlerror returns null unless
// the latest of those calls failed.
DWORD lastLoaderError = 0;

void* dlopen(const char* path, int /*flags*/) {
  HMODULE module = LoadLibraryA(path);
  lastLoaderError = module == nullptr ? GetLastError() : 0;
  return reinterpret_cast<void*>(module);
}

void* dlsym(void* handle, const char* name) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle), name);
  lastLoaderError = address == nullptr ? GetLastError() : 0;
  void* object = nullptr;
  static_assert(sizeof object == sizeof address);
  std::memcpy(&object, &address, sizeof object);
  return object;
}

// Like RTLD_NODELETE on Linux, the code stays mapped.
int dlclose(void* /*handle*/) { return 0; }

const char* dlerror() {
  static char text[64];
  if (lastLoaderError == 0) return nullptr;
  std::snprintf(text, sizeof text, "Windows error %lu",
                static_cast<unsigned long>(lastLoaderError));
  return text;
}
#endif

std::string lastDlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path, Code code)
    : libraryPath(path),
      handle(dlopen(path.c_str(),
                    RTLD_NOW | RTLD_LOCAL |
                        (code == Code::KeptMapped ? RTLD_NODELETE : 0))),
      create(nullptr) {
  if (handle == nullptr) {
    throw std::runtime_error("cannot load the plug-in " + path + ": " +
                             lastDlError());
  }
  void* address = dlsym(handle, lumbrixplugin::kCreatePluginSymbol);
  if (address == nullptr) {
    // The text is copied before dlclose, which can replace the loader's pending error. The handle
    // is closed by hand because the destructor does not run when the constructor throws.
    std::string reason = lastDlError();
    dlclose(handle);
    throw std::runtime_error(path + " exports no createPlugin: " + reason);
  }
  // An object pointer cannot be cast to a function pointer portably; copying
  // the bits is what dlsym's users are left with.
  static_assert(sizeof create == sizeof address);
  std::memcpy(&create, &address, sizeof create);
}

PluginLibrary::~PluginLibrary() { dlclose(handle); }

std::unique_ptr<lumbrixplugin::IControl> PluginLibrary::createPlugin() const {
  return std::unique_ptr<lumbrixplugin::IControl>(create());
}

void* PluginLibrary::symbol(const char* name) const {
  return dlsym(handle, name);
}

const char* PluginLibrary::exportedString(const char* name) const {
  void* address = symbol(name);
  if (address == nullptr) return nullptr;
  // The symbol's address is that of the pointer variable, not of the characters, so one
  // dereference gives the string.
  return *static_cast<const char* const*>(address);
}

}  // namespace qf_test
