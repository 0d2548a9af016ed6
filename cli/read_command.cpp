// quarryflow read: ranges of frames through one reader, in chunks, into the
// chosen outputs.
#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "cli/chunk_writer.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#ifdef QF_CLI_IMAGES
#include "cli/png_output.h"
#endif
#include "cli/progress.h"
#include "cli/raw_output.h"
#ifdef QF_CLI_IMAGES
#include "cli/sheet_output.h"
#endif

namespace qfcli {
namespace {

// Checks the reader's properties before anything is sized from them, and returns the bytes in one
// frame: 1280x720 gives 2764800. The limit of 65536 a side also lets runRead hold both sizes in an
// int.
std::size_t frameBytesOf(const lumbrixcore::IFileReader& reader) {
  const std::size_t width = reader.getWidth();
  const std::size_t height = reader.getHeight();
  if (width == 0 || height == 0 || width > (1u << 16) || height > (1u << 16)) {
    throw PluginError("quarryflow:plugin:unusableFrameSize",
                      "the reader reports an unusable frame size of " +
                          std::to_string(width) + "x" + std::to_string(height));
  }
  // The bit depth counts all channels of a pixel together, hence 24 for three channels of 8 bits.
  if (reader.getBitDepth() != 24 || reader.getNumColorChannels() != 3) {
    throw PluginError(
        "quarryflow:plugin:unsupportedPixelLayout",
        "the reader delivers " + std::to_string(reader.getNumColorChannels()) +
            " channels of " + std::to_string(reader.getBitDepth()) +
            " bits a pixel; only 3 channels of 8 bits are supported");
  }
  return 3 * width * height;
}

// Frames a range can deliver: all of it, or the part inside a file of known
// length. -1 when the length is unknown.
std::int64_t expectedFrames(const std::vector<FrameRange>& ranges,
                            std::int64_t numFrames) {
  if (numFrames < 0) return -1;
  std::int64_t total = 0;
  for (const FrameRange& range : ranges) {
    // In a file of 100 frames, the ranges 0-9 and 95-120 give 10 + 5 = 15. A range that starts
    // past the end adds nothing, and overlapping ranges count their shared frames twice.
    std::int64_t last = std::min(range.last, numFrames - 1);
    if (last >= range.first) total += last - range.first + 1;
  }
  return total;
}

// Serves only as an upper limit for the chunk, so being one short for a range from 0 to the
// largest number does no harm. Starting at 1 keeps the result positive.
std::int64_t largestRange(const std::vector<FrameRange>& ranges) {
  std::int64_t largest = 1;
  for (const FrameRange& range : ranges) {
    // The difference fits; adding one may not.
    std::int64_t span = range.last - range.first;
    largest = std::max(largest, span == std::numeric_limits<std::int64_t>::max()
                                    ? span
                                    : span + 1);
  }
  return largest;
}

}  // namespace

// A wanted value of 0 or less means choose by memory: as many whole frames as fit the default
// buffer, but at least one, however large the frame. frameBytes must not be 0.
std::int64_t chunkFramesFor(std::int64_t wanted, std::size_t frameBytes) {
  if (wanted > 0) return wanted;
  return static_cast<std::int64_t>(
      std::max<std::size_t>(1, kDefaultBufferBytes / frameBytes));
}

int runRead(Plugin& plugin, const ReadOptions& options) {
  const InterruptHandler interrupts;
  std::unique_ptr<lumbrixcore::IFileReader> reader =
      openUnlessCanceled(plugin, options.file);
  const std::size_t frameBytes =
      callPlugin("the property getters", [&] { return frameBytesOf(*reader); });
  const int width = static_cast<int>(reader->getWidth());
  const int height = static_cast<int>(reader->getHeight());
  const std::int64_t expected =
      expectedFrames(options.ranges, reader->getNumFrames());

  // Outputs first: a bad path fails before any decoding.
  std::vector<std::unique_ptr<FrameSink>> sinks;
#ifdef QF_CLI_IMAGES
  if (!options.pngFolder.empty()) {
    sinks.push_back(
        std::make_unique<PngFolderSink>(options.pngFolder, width, height));
  }
#endif
  if (!options.rawTarget.empty()) {
    sinks.push_back(std::make_unique<RawSink>(options.rawTarget, frameBytes));
  }
#ifdef QF_CLI_IMAGES
  if (!options.sheetPath.empty()) {
    std::int64_t requested = 0;
    for (const FrameRange& range : options.ranges) {
      requested +=
          std::min<std::int64_t>(range.last - range.first, 1 << 20) + 1;
    }
    sinks.push_back(
        std::make_unique<SheetSink>(options.sheetPath, width, height,
                                    expected >= 0 ? expected : requested));
  }
#endif

  const std::int64_t chunk =
      std::min(chunkFramesFor(options.chunkFrames, frameBytes),
               largestRange(options.ranges));
  const std::string tooLarge =
      "not enough memory for " + std::to_string(chunk) + " frames of " +
      std::to_string(width) + "x" + std::to_string(height) +
      "; give a smaller --chunk";
  if (static_cast<std::uint64_t>(chunk) >
      std::numeric_limits<std::size_t>::max() / frameBytes) {
    throw CliError(tooLarge);
  }
  std::unique_ptr<std::uint8_t[]> buffer;
  try {
    buffer.reset(
        new std::uint8_t[static_cast<std::size_t>(chunk) * frameBytes]);
  } catch (const std::bad_alloc&) {
    throw CliError(tooLarge);
  }
  // The chunk's memory in two halves: the plug-in reads into one while the
  // other's frames are written.
  const std::int64_t half = std::max<std::int64_t>(chunk / 2, 1);
  std::uint8_t* const halves[2] = {
      buffer.get(),
      buffer.get() + (chunk >= 2 ? static_cast<std::size_t>(half) * frameBytes
                                 : std::size_t{0})};
  int next = 0;

  std::int64_t delivered = 0;
  {
    Progress progress("reading", expected, true);
    ChunkWriter writer(sinks, frameBytes);
    for (const FrameRange& range : options.ranges) {
      std::int64_t position = range.first;
      while (true) {
        // Neither last - position nor position + (want - 1) can overflow,
        // up to the largest frame number; the chunk is at least one frame.
        const std::int64_t want =
            std::min<std::int64_t>(half - 1, range.last - position) + 1;
        const std::int64_t last = position + (want - 1);
        // With one frame of memory, the frame must be written before the
        // next read overwrites it.
        if (chunk < 2) writer.wait();
        std::uint8_t* const into = halves[next];
        std::int64_t got = callPlugin("readFrames", [&] {
          return reader->readFrames(position, last, into);
        });
        got = std::clamp<std::int64_t>(got, 0, want);
        writer.submit(into, position, got);
        next = chunk >= 2 ? 1 - next : 0;
        delivered += got;
        progress.advance(got);
        // Fewer frames than asked: the file ended inside this chunk.
        if (got < want || last == range.last) break;
        position = last + 1;
      }
    }
    writer.wait();
    // A Ctrl-C that arrived outside the plug-in, after its last wait.
    if (interruptRequested()) {
      throw CanceledError("the read was canceled by the user");
    }
    for (auto& sink : sinks) sink->finish();
  }

  bool rawOnStdout = RawSink::isStandardOutput(options.rawTarget);
  (rawOnStdout ? std::cerr : std::cout) << delivered << '\n';
  return 0;
}

}  // namespace qfcli
