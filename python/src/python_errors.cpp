#include "src/python_errors.h"

#include <new>
#include <stdexcept>

#include "src/host_error.h"
#include "src/plugin_library.h"

namespace py = pybind11;

namespace qfpython {
namespace {

// quarryflow.Error; kept for the life of the process, like the module.
PyObject* errorType = nullptr;

void setHostError(const HostError& error) {
  py::object value = py::reinterpret_borrow<py::object>(errorType)(
      hostText(error.identifier()), hostText(error.message()));
  PyErr_SetObject(errorType, value.ptr());
}

}  // namespace

py::str hostText(const std::string& bytes) {
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(
      bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

void registerErrors() {
  py::object type = py::module_::import("quarryflow._errors").attr("Error");
  errorType = type.release().ptr();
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
  try {
    std::rethrow_exception(failure);
  } catch (const HostError& error) {
    setHostError(error);
  } catch (const PluginLoadError& error) {
    PyErr_SetString(PyExc_OSError, error.what());
  } catch (py::error_already_set& error) {
    error.restore();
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
