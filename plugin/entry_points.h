// The library's exported entry points, looked up by name by the host.
#pragma once

#include "lumbrixplugin/control.h"

#ifdef _WIN32
// Exported by name from plugin/quarryflow.def.
#define QUARRYFLOW_EXPORT
#else
#define QUARRYFLOW_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// A new controller, owned by the caller (destroy through IControl).
QUARRYFLOW_EXPORT lumbrixplugin::IControl* createPlugin();

// Four decimal numbers separated by dots; valid while the library is loaded.
QUARRYFLOW_EXPORT extern const char* quarryflow_version;
// "Mmm dd yyyy", eleven characters; valid while the library is loaded.
QUARRYFLOW_EXPORT extern const char* quarryflow_build_date;

}  // extern "C"
