#include <string>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/interrupt.h"

namespace qfcli {

std::unique_ptr<lumbrixcore::IFileReader> openUnlessCanceled(
    Plugin& plugin, const std::string& file) {
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  try {
    reader = plugin.openReader(file);
  } catch (...) {
    // Whatever opening came to, the user asked to stop first.
    if (!interruptRequested()) throw;
  }
  if (interruptRequested()) {
    throw CanceledError("canceled by the user while opening " + file);
  }
  return reader;
}

}  // namespace qfcli
