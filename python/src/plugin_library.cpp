#include "src/plugin_library.h"

#include <dlfcn.h>

#include "src/host_error.h"

namespace qfpython {
namespace {

// A path without a slash would make dlopen search the library path; the
// caller means a file.
std::string asFilePath(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

}  // namespace

LibraryHandle::LibraryHandle(const std::string& path) {
  const std::string openPath = asFilePath(path);
  dlerror();
  handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    std::string reason = error != nullptr ? error : "unknown reason";
    // dlerror repeats the path in front of the reason.
    if (reason.rfind(openPath + ": ", 0) == 0) {
      reason.erase(0, openPath.size() + 2);
    }
    throw PluginLoadError("cannot load the plug-in " + path + ": " + reason +
                          " (set QUARRYFLOW_PLUGIN to the path of "
                          "libquarryflow.so)");
  }
}

LibraryHandle::~LibraryHandle() { dlclose(handle); }

void* LibraryHandle::symbol(const char* name) const {
  return dlsym(handle, name);
}

std::shared_ptr<PluginLibrary> PluginLibrary::load(const std::string& path) {
  return std::shared_ptr<PluginLibrary>(new PluginLibrary(path));
}

PluginLibrary::PluginLibrary(const std::string& path)
    : libraryPath(path), library(path) {
  void* factory = library.symbol(lumbrixplugin::kCreatePluginSymbol);
  if (factory == nullptr) {
    throw PluginLoadError(path + " is not a reader plug-in: it exports no " +
                          lumbrixplugin::kCreatePluginSymbol);
  }
  auto create = reinterpret_cast<lumbrixplugin::CreatePluginFunction>(factory);
  control.reset(translatingHostErrors(create));
  if (!control) {
    throw PluginLoadError("the plug-in " + path + " returned no controller");
  }
  // The data items are `const char*` variables: the symbol is their address.
  auto exported = [this](const char* name) -> const char* {
    auto* item = static_cast<const char* const*>(library.symbol(name));
    return item != nullptr ? *item : nullptr;
  };
  versionText = exported(lumbrixplugin::kVersionSymbol);
  buildDateText = exported(lumbrixplugin::kBuildDateSymbol);
}

PluginLibrary::~PluginLibrary() { control.reset(); }

std::unique_ptr<lumbrixcore::IFileReader> PluginLibrary::createReader(
    const std::string& file) {
  const korvutil::KvString name(file);
  return translatingHostErrors([&] {
    return std::unique_ptr<lumbrixcore::IFileReader>(
        control->createReader(name));
  });
}

std::vector<FileFormat> PluginLibrary::formats() const {
  return translatingHostErrors([&] {
    std::vector<FileFormat> result;
    for (const lumbrixplugin::FileFormatInfo& format :
         control->getFileFormats()) {
      result.push_back({format.getExtension(), format.getDescription()});
    }
    return result;
  });
}

}  // namespace qfpython
