#include "loader/find_plugin.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "loader/plugin_module.h"

namespace qfloader {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kPluginFile[] = "quarryflow.dll";
constexpr char kHostKitLibrary[] = "korvutil.dll";

fs::path modulePath(HMODULE module) {
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
  if (length == 0 || length == sizeof buffer) return {};
  return fs::path(std::string(buffer, length));
}

fs::path hostKitPath() {
  HMODULE module = GetModuleHandleA(kHostKitLibrary);
  return module != nullptr ? modulePath(module) : fs::path();
}

// The program or library this loader is linked into.
fs::path hostPath() {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                      GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&hostPath),
                          &module)) {
    return {};
  }
  return modulePath(module);
}
#else
constexpr char kPluginFile[] = "libquarryflow.so";
constexpr char kHostKitLibrary[] = "libkorvutil.so";

// The file the dynamic linker loaded the host kit from, found by its name
// among the libraries already loaded (wherever the RPATH or the system
// found it); empty when this process has not loaded it.
fs::path hostKitPath() {
  void* handle = dlopen(kHostKitLibrary, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return {};
  fs::path found;
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
      map->l_name != nullptr) {
    found = map->l_name;
  }
  dlclose(handle);
  return found;
}

// The program or library this loader is linked into (a Python extension
// module, say). For the main program dladdr may give only the name it was
// started by, so that one comes from /proc.
fs::path hostPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&hostPath), &info) != 0 &&
      info.dli_fname != nullptr && info.dli_fname[0] == '/') {
    return info.dli_fname;
  }
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self;
}
#endif

}  // namespace

const char* pluginFileName() { return kPluginFile; }

std::vector<std::string> pluginCandidates() {
  std::vector<std::string> candidates;
  for (const fs::path& beside : {hostKitPath(), hostPath()}) {
    if (!beside.is_absolute()) continue;
    const std::string candidate =
        (beside.parent_path() / kPluginFile).lexically_normal().string();
    if (std::find(candidates.begin(), candidates.end(), candidate) ==
        candidates.end()) {
      candidates.push_back(candidate);
    }
  }
  return candidates;
}

std::string findPlugin() {
  const char* chosen = std::getenv(kPluginVariable);
  if (chosen != nullptr && *chosen != '\0') return chosen;
  const std::vector<std::string> candidates = pluginCandidates();
  std::string looked;
  for (const std::string& candidate : candidates) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
    looked += (looked.empty() ? "" : ", ") + candidate;
  }
  throw PluginLoadError(std::string("cannot find the plug-in ") + kPluginFile +
                        (looked.empty() ? "" : "; looked at " + looked) +
                        ". Set " + kPluginVariable + " to its path.");
}

}  // namespace qfloader
