/*
 * Creates the controller for the host and exposes the version and build date as C strings.
 */
#include "plugin/entry_points.h"

#include "plugin/controller.h"

#ifndef QUARRYFLOW_VERSION
#error "QUARRYFLOW_VERSION must be set by the build"
#endif

extern "C" {

lumbrixplugin::IControl* createPlugin() { return new quarryflow::Controller; }

const char* quarryflow_version = QUARRYFLOW_VERSION;
const char* quarryflow_build_date = __DATE__;

}  // extern "C"
