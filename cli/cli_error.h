// The program's own failures, apart from the plug-in's host errors.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "korvbridge/kv_general_exception.h"

namespace qfcli {

// A failure the user can act on (the plug-in cannot be loaded, a file cannot
// be written). Shown as "Error: <what>" with exit status 1.
class CliError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure of the plug-in, shown as "Error (IDENTIFIER): MESSAGE" with exit
// status 1 like the host errors it stands for: a host error copied out of
// the plug-in (so that it outlives the library whose code threw it), or an
// answer of the plug-in that is not a host error, under an identifier of the
// program's ("quarryflow:plugin:...").
class PluginError : public std::runtime_error {
 public:
  PluginError(std::string identifier, const std::string& message)
      : std::runtime_error(message), id(std::move(identifier)) {}
  const std::string& identifier() const { return id; }

 private:
  std::string id;
};

// The user's Ctrl-C, noticed by the program itself rather than answered by
// the plug-in (which cannot interrupt opening a file, for one). Shown as
// "Error: <what>" with exit status 130.
class CanceledError : public CliError {
 public:
  using CliError::CliError;
};

// Runs call, a call into the plug-in described by what ("readFrames"), and
// lets its host errors pass; any other exception leaving the plug-in becomes
// a PluginError. A PluginError or CliError from the program's own code
// inside call passes unchanged.
template <typename Call>
auto callPlugin(const char* what, Call&& call) -> decltype(call());

// Arguments that parse but make no sense together (an odd number of range
// bounds, LAST below FIRST). Shown with the command's usage, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what>: <strerror(errnum)>", for failures of system calls.
std::string systemMessage(const std::string& what, int errnum);

template <typename Call>
auto callPlugin(const char* what, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const korvbridge::KvGeneralException&) {
    throw;
  } catch (const PluginError&) {
    throw;
  } catch (const CliError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw PluginError("quarryflow:plugin:outOfMemory",
                      std::string("the plug-in ran out of memory in ") + what);
  } catch (const std::exception& error) {
    throw PluginError("quarryflow:plugin:unexpectedException",
                      std::string("the plug-in failed in ") + what +
                          " without a host error: " + error.what());
  } catch (...) {
    throw PluginError("quarryflow:plugin:unexpectedException",
                      std::string("the plug-in failed in ") + what +
                          " with an exception of unknown type");
  }
}

}  // namespace qfcli
