/*
 * Brings the plug-in library into this process and passes calls on to it. The constructor loads
 * the library, looks up its entry function and keeps the controller that function returns; open()
 * then asks the controller for readers, and the text getters look up exported data in the same
 * library.
 */
#include "bench/plugin_host.h"

#include <dlfcn.h>

#include <stdexcept>

namespace qfbench {

PluginHost::PluginHost(const std::string& libraryPath) {
  // RTLD_NOW resolves undefined symbols here, so a missing one fails at load and not in
  // mid-benchmark. RTLD_LOCAL keeps the plug-in's symbols out of the lookup for libraries loaded
  // later.
  library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    throw std::runtime_error("cannot load the plug-in " + libraryPath + ": " +
                             ::dlerror());
  void* entry = ::dlsym(library, lumbrixplugin::kCreatePluginSymbol);
  if (entry == nullptr)
    throw std::runtime_error(libraryPath + " exports no createPlugin");
  const auto create =
      reinterpret_cast<lumbrixplugin::CreatePluginFunction>(entry);
  control.reset(hostCall([&] { return create(); }));
  if (!control) throw std::runtime_error("createPlugin returned nothing");
}

PluginHost::~PluginHost() = default;

std::unique_ptr<lumbrixcore::IFileReader> PluginHost::open(
    const std::string& file) {
  return std::unique_ptr<lumbrixcore::IFileReader>(
      hostCall([&] { return control->createReader(file); }));
}

std::string PluginHost::exportedText(const char* symbol) const {
  // Exported data: a pointer to a terminated string.
  const auto* pointer =
      static_cast<const char* const*>(::dlsym(library, symbol));
  return pointer != nullptr && *pointer != nullptr ? *pointer : "?";
}

std::string PluginHost::version() const {
  return exportedText(lumbrixplugin::kVersionSymbol);
}

std::string PluginHost::buildDate() const {
  return exportedText(lumbrixplugin::kBuildDateSymbol);
}

}  // namespace qfbench
