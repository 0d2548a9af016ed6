// How the module's C++ failures appear in Python.
//
//   HostError              quarryflow.Error (identifier, message, file), or
//                          quarryflow.FileNotFoundError for a missing file
//   PluginLoadError        OSError
//   std::invalid_argument  ValueError
//   std::bad_alloc         MemoryError
//   other std::exception   RuntimeError
#pragma once

#include <exception>
#include <string>

#include <pybind11/pybind11.h>

namespace qfpython {

// Finds quarryflow.Error and registers the translation of HostError and
// PluginLoadError. Once, at import.
void registerErrors();

// Sets Python's error indicator for failure, which must not be null.
void setPythonError(const std::exception_ptr& failure);

// Text from the plug-in (file names, codec names, messages), which need not
// be UTF-8: decoded as file names are, so that no byte is lost.
pybind11::str hostText(const std::string& bytes);

}  // namespace qfpython
