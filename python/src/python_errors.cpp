/*
 * Turns C++ failures into Python exceptions by two routes. pybind11 calls the registered
 * translator when an exception leaves a bound function, while setPythonError serves callers that
 * need the error indicator set directly, as deliverSigint does. Both build host errors in
 * setHostError, which needs the classes found by registerErrors.
 */
#include "src/python_errors.h"

#include <new>
#include <stdexcept>

#include "src/host_error.h"
#include "src/plugin_library.h"

namespace py = pybind11;

namespace qfpython {
namespace {

// quarryflow.Error and quarryflow.FileNotFoundError; kept for the life of
// the process, like the module.
PyObject* errorType = nullptr;
PyObject* fileNotFoundType = nullptr;

void setHostError(const HostError& error) {
  PyObject* type = error.fileMissing() ? fileNotFoundType : errorType;
  py::object file =
      error.file().empty() ? py::object(py::none()) : hostText(error.file());
  py::object value = py::reinterpret_borrow<py::object>(type)(
      hostText(error.identifier()), hostText(error.message()), file);
  PyErr_SetObject(type, value.ptr());
}

}  // namespace

// Undecodable bytes become lone surrogates: under UTF-8, byte 0xff turns into U+DCFF, which
// encoding as a file name turns back.
py::str hostText(const std::string& bytes) {
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(
      bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

void registerErrors() {
  py::module_ errors = py::module_::import("quarryflow._errors");
  // release() gives up ownership, so no destructor drops the reference at process exit.
  errorType = py::object(errors.attr("Error")).release().ptr();
  fileNotFoundType =
      py::object(errors.attr("FileNotFoundError")).release().ptr();
  // Types not caught here leave the lambda, and pybind11 passes them to its other translators.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const HostError& error) {
      setHostError(error);
    } catch (const PluginLoadError& error) {
      PyErr_SetString(PyExc_OSError, error.what());
    }
  });
}

void setPythonError(const std::exception_ptr& failure) {
  // The first matching clause wins, so std::exception must stay below the classes derived from it.
  try {
    std::rethrow_exception(failure);
  } catch (const HostError& error) {
    setHostError(error);
  } catch (const PluginLoadError& error) {
    PyErr_SetString(PyExc_OSError, error.what());
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const py::builtin_exception& error) {
    error.set_error();
  } catch (const std::invalid_argument& error) {
    PyErr_SetString(PyExc_ValueError, error.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError,
                    "the plug-in failed with an unknown exception");
  }
}

}  // namespace qfpython
