/*
 * Builds failure messages from errno values through the standard generic category.
 */
#include "cli/cli_error.h"

#include <system_error>

namespace qfcli {

std::string systemMessage(const std::string& what, int errnum) {
  return what + ": " + std::generic_category().message(errnum);
}

}  // namespace qfcli
