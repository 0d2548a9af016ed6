// Loads the plug-in through the shared loader, as a host does, and opens
// readers through its controller.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "korvbridge/kv_general_exception.h"
#include "loader/plugin_module.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"

namespace qfbench {

class PluginHost {
 public:
  // Loads the library and creates its controller; throws std::runtime_error
  // with the loader's reason when the library or createPlugin is missing.
  explicit PluginHost(const std::string& libraryPath);
  // Destroys the controller. The library stays loaded for the rest of the
  // process, as in a host: its FFmpeg threads and static objects are never
  // unmapped under anyone's feet.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // A new reader owned by the caller; must be destroyed before this host.
  // Host errors are turned into std::runtime_error "IDENTIFIER: message".
  std::unique_ptr<lumbrixcore::IFileReader> open(const std::string& file);

  // Version and build date the library exports, or "?" when it does not.
  std::string version() const;
  std::string buildDate() const;

 private:
  qfloader::PluginModule library;
  std::unique_ptr<lumbrixplugin::IControl> control;
};

// Runs body and turns a host error it throws into std::runtime_error
// "IDENTIFIER: message", so the benchmark reports it like any other failure.
template <typename Body>
auto hostCall(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const korvbridge::KvGeneralException& error) {
    throw std::runtime_error(std::string(error.getIdentifier()) + ": " +
                             error.getMessage());
  }
}

}  // namespace qfbench
