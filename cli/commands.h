// The program's commands. Each runs against a loaded plug-in, writes its
// results to standard output and returns the exit status; failures leave as
// exceptions (host errors from the plug-in, CliError from the program).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/plugin.h"

namespace qfcli {

// Opens file for a command, under the command's InterruptHandler. The
// plug-in cannot interrupt opening; a Ctrl-C meanwhile raises CanceledError
// once opening has returned, whatever it came to.
std::unique_ptr<lumbrixcore::IFileReader> openUnlessCanceled(
    Plugin& plugin, const std::string& file);

// "quarryflow formats": one line a format, extension and description.
int runFormats(Plugin& plugin);

// "quarryflow info": every property of the reader, as aligned text or JSON.
int runInfo(Plugin& plugin, const std::string& file, bool json);

// "quarryflow count": the number of frames, alone on a line.
int runCount(Plugin& plugin, const std::string& file);

struct FrameRange {
  std::int64_t first = 0;
  std::int64_t last = 0;  // inclusive
};

struct ReadOptions {
  std::string file;
  std::vector<FrameRange> ranges;
  std::string pngFolder;         // empty: no PNG files
  std::string rawTarget;         // empty: no raw output; "-": standard output
  std::string sheetPath;         // empty: no contact sheet
  std::int64_t chunkFrames = 0;  // 0: about kDefaultBufferBytes of frames
};

inline constexpr std::size_t kDefaultBufferBytes = std::size_t{64} << 20;

// Frames per readFrames call: the wanted size, or enough frames of
// frameBytes to fill about kDefaultBufferBytes, at least 1.
std::int64_t chunkFramesFor(std::int64_t wanted, std::size_t frameBytes);

// "quarryflow read": the ranges in order through one reader. Prints the
// number of frames delivered (on standard error when the raw bytes go to
// standard output).
int runRead(Plugin& plugin, const ReadOptions& options);

// The plug-in's version line for --version.
std::string versionText(const Plugin& plugin);

}  // namespace qfcli
