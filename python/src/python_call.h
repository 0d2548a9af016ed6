// Blocking plug-in calls from Python: run with the GIL released, so that
// other threads go on meanwhile, and with Ctrl-C routed to the host kit's
// interrupt while the main thread waits in one.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <pybind11/pybind11.h>

#include "src/sigint_redirect.h"

namespace qfpython {

// Notes the interpreter's main thread. Once, at import.
void rememberMainThread();

// True on the main thread while Python's SIGINT handler is a Python callable
// (by default the one that raises KeyboardInterrupt). Elsewhere, and when
// SIGINT is ignored or left to the system, a call leaves SIGINT alone.
bool shouldRedirectSigint();

// After a call during which SIGINT arrived: runs Python's handler as if the
// signal had just come. When it raises (KeyboardInterrupt), throws
// py::error_already_set with the call's own failure, if any, as the
// exception's __context__; otherwise returns.
void deliverSigint(const std::exception_ptr& failure);

// Runs call with the GIL released and returns its result. The GIL is held
// again when a failure leaves it.
template <typename Call>
auto callBlocking(Call&& call) -> decltype(call()) {
  SigintRedirect redirect(shouldRedirectSigint());
  std::optional<decltype(call())> result;
  std::exception_ptr failure;
  {
    pybind11::gil_scoped_release release;
    try {
      result.emplace(call());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (redirect.end()) deliverSigint(failure);
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace qfpython
