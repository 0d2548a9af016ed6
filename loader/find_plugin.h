// Where a host finds the reader plug-in when it is not told a path: the
// same rule for the build tree, an installed tree, the Python wheel and the
// Debian package, which all put the plug-in beside the host kit libraries.
#pragma once

#include <string>
#include <vector>

namespace qfloader {

// The environment variable that names the plug-in to load by default.
inline constexpr const char* kPluginVariable = "QUARRYFLOW_PLUGIN";

// libquarryflow.so (quarryflow.dll on Windows).
const char* pluginFileName();

// The places looked at when kPluginVariable is unset, in order and without
// repeats: the plug-in's file in the folder of the host kit library
// (korvutil) this process loaded, then in the folder of the host this
// loader is linked into (the program, or a library such as the Python
// module). A place may not exist.
std::vector<std::string> pluginCandidates();

// The plug-in to load by default: kPluginVariable when set and not empty
// (whether or not the file exists: loading it says why it cannot), else the
// first candidate that exists. Throws PluginLoadError naming the places
// looked at when none does.
std::string findPlugin();

}  // namespace qfloader
