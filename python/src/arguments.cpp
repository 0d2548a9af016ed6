/*
 * Turns the Python arguments of a call into C++ values. Each function checks the kind of the value
 * first and its range or spelling second, and builds its message through named(), so that an error
 * reads like "read(): first must be ...". Both work on Python objects, so the caller must hold the
 * GIL.
 */
#include "src/arguments.h"

#include <string>

namespace py = pybind11;

namespace qfpython {
namespace {

std::string typeName(const py::handle& value) {
  return Py_TYPE(value.ptr())->tp_name;
}

std::string named(const char* call, const char* name) {
  return std::string(call) + "(): " + name;
}

}  // namespace

std::int64_t frameNumber(const py::handle& value, const char* call,
                         const char* name) {
  // bool is an int to Python's own indexing; a float or a string is not.
  if (PyIndex_Check(value.ptr()) == 0) {
    throw py::type_error(named(call, name) +
                         " must be a whole number (an int), not " +
                         typeName(value));
  }
  // PyNumber_Index returns a new reference, which the object takes over. An exception raised
  // inside __index__ leaves it null and passes on unchanged.
  py::object number =
      py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  const long long result =
      PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  // -1 is also what a plain -1 converts to, so only a pending exception marks a failure; -1 itself
  // goes on to the range check.
  if (result == -1 && PyErr_Occurred() != nullptr) {
    throw py::error_already_set();
  }
  if (overflow > 0) {
    PyErr_SetString(PyExc_OverflowError,
                    (named(call, name) + " must be below 2**63, not " +
                     std::string(py::str(number)))
                        .c_str());
    throw py::error_already_set();
  }
  // Below -2**63 the overflow flag is -1, so -2**70 and -5 end in the same ValueError.
  if (overflow < 0 || result < 0) {
    throw py::value_error(named(call, name) +
                          " must be 0 or more (frame numbers start at 0), "
                          "not " +
                          std::string(py::str(number)));
  }
  return result;
}

Layout layoutOf(const py::handle& value, const char* call, Layout fallback) {
  if (value.is_none()) return fallback;
  if (!py::isinstance<py::str>(value)) {
    throw py::type_error(named(call, "layout") +
                         " must be 'nchw' or 'nhwc', not " + typeName(value));
  }
  const auto text = value.cast<std::string>();
  if (text == "nchw") return Layout::kPlanes;
  if (text == "nhwc") return Layout::kPixels;
  throw py::value_error(named(call, "layout") +
                        " must be 'nchw' or 'nhwc', not " +
                        std::string(py::repr(value)));
}

}  // namespace qfpython
