/*
 * Decides whether a blocking call may take over SIGINT, and replays the interrupt to Python once
 * the call is over. The decision compares the current thread with the recorded one, so
 * rememberMainThread must run first. These functions call into Python and need the GIL.
 */
#include "src/python_call.h"

#include <csignal>

#include "src/python_errors.h"

namespace py = pybind11;

namespace qfpython {
namespace {

unsigned long mainThread = 0;

// The pending exception, fetched and normalized; its reference is owned.
struct PendingError {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;

  static PendingError fetch() {
    PendingError error;
    PyErr_Fetch(&error.type, &error.value, &error.traceback);
    PyErr_NormalizeException(&error.type, &error.value, &error.traceback);
    // Only the value survives when this becomes another exception's context, so it must carry its
    // own traceback.
    if (error.traceback != nullptr) {
      PyException_SetTraceback(error.value, error.traceback);
    }
    return error;
  }
  void restore() { PyErr_Restore(type, value, traceback); }
};

}  // namespace

void rememberMainThread() {
  mainThread = py::module_::import("threading")
                   .attr("main_thread")()
                   .attr("ident")
                   .cast<unsigned long>();
}

bool shouldRedirectSigint() {
  if (PyThread_get_thread_ident() != mainThread) return false;
  // getsignal returns a value that is not callable for SIG_DFL and SIG_IGN.
  py::object handler = py::module_::import("signal").attr("getsignal")(SIGINT);
  return PyCallable_Check(handler.ptr()) != 0;
}

void deliverSigint(const std::exception_ptr& failure) {
  PyErr_SetInterruptEx(SIGINT);
  if (PyErr_CheckSignals() == 0) return;
  if (failure) {
    // Takes the interrupt out of the error indicator, which setPythonError is about to overwrite.
    PendingError interrupt = PendingError::fetch();
    setPythonError(failure);
    PendingError cause = PendingError::fetch();
    // Steals the reference to the cause's value.
    PyException_SetContext(interrupt.value, cause.value);
    Py_XDECREF(cause.type);
    Py_XDECREF(cause.traceback);
    interrupt.restore();
  }
  throw py::error_already_set();
}

}  // namespace qfpython
