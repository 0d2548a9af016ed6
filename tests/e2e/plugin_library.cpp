/*
 * Loads the plug-in through the dynamic loader and resolves its creation function once, so a
 * constructed object can create controllers and look up further exports through the same handle
 * until it is destroyed.
 */
#include "plugin_library.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace qf_e2e {

namespace {

std::string lastDlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}

}  // namespace

// RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_NODELETE keeps the
// code mapped after dlclose.
PluginLibrary::PluginLibrary(const std::string& path)
    : libraryPath(path),
      handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)),
      create(nullptr) {
  if (handle == nullptr) {
    throw std::runtime_error("cannot load the plug-in " + path + ": " +
                             lastDlError());
  }
  void* address = dlsym(handle, lumbrixplugin::kCreatePluginSymbol);
  if (address == nullptr) {
    // Read before dlclose, which may replace the loader's error text. The destructor does not run
    // when the constructor throws, hence the explicit close.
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
  // The symbol is the address of a pointer variable, not of the characters, hence the extra
  // dereference.
  return *static_cast<const char* const*>(address);
}

}  // namespace qf_e2e
