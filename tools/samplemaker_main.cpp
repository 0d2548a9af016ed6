// samplemaker: writes a test video whose every frame shows its own index.
// Exit status: 0 written, 1 writing failed, 2 bad usage (including options
// that make no workable sample, such as B-frames for wmv2).

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "tools/samples/sample_maker.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// "a|b|c", from the option names in the table.
template <typename Rows>
std::string choices(const Rows& rows) {
  // Works on any table whose rows have an option member. The separator goes in only once the list
  // has content, so there is none at either end.
  std::string list;
  for (const auto& row : rows) {
    if (!list.empty()) list += '|';
    list += row.option;
  }
  return list;
}

// The container and codec choices come from the tables, so a new row appears here by itself. The
// descriptions in kHelp are plain text and have to be edited by hand.
std::string usage() {
  return "Usage: samplemaker OUT [--container " +
         choices(qf_samples::kContainers) +
         "]\n"
         "                       [--codec " +
         choices(qf_samples::kCodecs) +
         "]\n"
         "                       [--size WxH] [--rate N[/D]] [--frames N] "
         "[--gop N]\n"
         "                       [--bframes N] [--audio] [--repeat-every N]\n"
         "                       [--quality Q] [--first-index N] [--verbose]\n";
}

constexpr const char* kHelp =
    "Writes a test video whose every frame shows its own index as a grid of\n"
    "black and white cells, above a flat colour area and moving texture.\n"
    "\n"
    "  OUT               file to write (asx: also OUT.wmv beside it)\n"
    "  --container C     avi, mpg, wmv, asf or asx; by default from OUT's\n"
    "                    extension\n"
    "  --codec C         mpeg4 (avi default), mjpeg, mpeg1video (mpg "
    "default),\n"
    "                    mpeg2video and h264 (avi only; h264 with libx264),\n"
    "                    wmv2 (wmv/asf/asx default), unknown (avi only: a\n"
    "                    video tag no decoder knows)\n"
    "  --size WxH        picture size, at least 64x48 (default 320x240)\n"
    "  --rate N[/D]      frame rate (default 25)\n"
    "  --frames N        number of frames (default 50)\n"
    "  --gop N           key frame at least every N frames (default 12)\n"
    "  --bframes N       consecutive B-frames: mpeg4, mpeg1video, mpeg2video,\n"
    "                    h264 (default 0)\n"
    "  --audio           add a 1 kHz tone: PCM in avi, MP2 in mpg, WMA 2 in\n"
    "                    wmv/asf/asx\n"
    "  --repeat-every N  avi only: every N-th frame is an empty index entry\n"
    "                    that repeats the previous picture (N >= 2)\n"
    "  --quality Q       quantiser scale 1 (best) .. 31 (default 4)\n"
    "  --first-index N   the index stamped on the first frame (default 0)\n"
    "  --verbose         let FFmpeg print its warnings\n"
    "  --help            this text\n";

// A type of its own lets main tell a mistake on the command line, which is answered with the usage
// text, from the errors of writeSample.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Accepts text only if std::stoi used all of it. "25x" converts to 25 with used at 2, but the text
// has 3 characters, so it is refused. A sign is allowed and no range is checked here, so "-3"
// passes and is left for writeSample to judge.
int parseInt(const std::string& option, const std::string& text) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    // Text without a leading number and numbers too large for int both end up here and get the
    // same message as trailing characters.
    used = 0;
  }
  // The test for 0 is needed for empty text, where used and the size would both be 0 and so look
  // like a full match.
  if (used == 0 || used != text.size()) {
    throw UsageError(option + " wants a whole number, not '" + text + "'");
  }
  return value;
}

std::optional<Container> containerFromName(const std::string& name) {
  const qf_samples::ContainerFormat* row = qf_samples::containerNamed(name);
  if (row == nullptr) return std::nullopt;
  return row->container;
}

std::optional<VideoCodec> codecFromName(const std::string& name) {
  const qf_samples::CodecFormat* row = qf_samples::codecNamed(name);
  if (row == nullptr) return std::nullopt;
  return row->codec;
}

// Gives no container when the name has no extension or when the table does not know it; parse then
// asks for --container.
std::optional<Container> containerFromPath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  // A dot that comes before a slash belongs to a directory: "my.dir/clip" has no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
    return std::nullopt;
  }
  std::string ext = path.substr(dot + 1);
  // Folds ASCII letters only and does not depend on the locale, so "c.WMV" is looked up as "wmv".
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return containerFromName(ext);
}

struct Options {
  std::string out;
  SampleSpec spec;
  bool help = false;
  bool verbose = false;
};

// Reads the arguments in one pass and settles the container and codec after it, so options may
// come before or after OUT. An option given twice keeps its last value. Throws UsageError at the
// first argument it cannot use.
Options parse(int argc, char** argv) {
  Options options;
  // Empty means not given, which is what lets the extension or the container's default step in
  // after the loop.
  std::optional<Container> container;
  std::optional<VideoCodec> codec;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so that the loop does not read it again as an
    // option or as OUT. It must be called at most once per option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--audio") {
      options.spec.audio = true;
    } else if (arg == "--container") {
      const std::string name = value();
      container = containerFromName(name);
      if (!container) throw UsageError("unknown container '" + name + "'");
    } else if (arg == "--codec") {
      const std::string name = value();
      codec = codecFromName(name);
      if (!codec) throw UsageError("unknown codec '" + name + "'");
    } else if (arg == "--size") {
      const std::string text = value();
      // Splits at the first x, so "320x240" gives "320" and "240". In "320x240x2" the second part
      // is "240x2", which parseInt refuses.
      const std::size_t x = text.find('x');
      if (x == std::string::npos) {
        throw UsageError("--size wants WxH, not '" + text + "'");
      }
      options.spec.width = parseInt("--size", text.substr(0, x));
      options.spec.height = parseInt("--size", text.substr(x + 1));
    } else if (arg == "--rate") {
      const std::string text = value();
      const std::size_t slash = text.find('/');
      // Without a slash the position is npos and substr returns the whole text, so "25" becomes
      // 25/1 and "30000/1001" is split in two.
      options.spec.rateNum = parseInt("--rate", text.substr(0, slash));
      options.spec.rateDen = slash == std::string::npos
                                 ? 1
                                 : parseInt("--rate", text.substr(slash + 1));
    } else if (arg == "--frames") {
      options.spec.frames = parseInt(arg, value());
    } else if (arg == "--gop") {
      options.spec.gop = parseInt(arg, value());
    } else if (arg == "--bframes") {
      options.spec.bframes = parseInt(arg, value());
    } else if (arg == "--repeat-every") {
      options.spec.repeatEvery = parseInt(arg, value());
    } else if (arg == "--quality") {
      options.spec.quality = parseInt(arg, value());
    } else if (arg == "--first-index") {
      options.spec.firstIndex = parseInt(arg, value());
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here because of the length test; it is taken as an output name.
      throw UsageError("unknown option " + arg);
    } else if (options.out.empty()) {
      options.out = arg;
    } else {
      throw UsageError("more than one output file ('" + options.out +
                       "' and '" + arg + "')");
    }
  }
  // Comes before the checks below so that --help works alone. A bad argument anywhere on the line
  // has already thrown by now.
  if (options.help) return options;
  if (options.out.empty()) throw UsageError("no output file given");
  // An explicit --container wins over the extension.
  if (!container) container = containerFromPath(options.out);
  if (!container) {
    throw UsageError("cannot tell the container from '" + options.out +
                     "'; give --container");
  }
  options.spec.container = *container;
  // Has to follow the choice of container, since the default codec depends on it.
  options.spec.codec = codec ? *codec : defaultCodec(*container);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parse(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "samplemaker: " << e.what() << "\n" << usage();
    return 2;
  }
  if (options.help) {
    std::cout << usage() << "\n" << kHelp;
    return 0;
  }
  // Set before writeSample so that it covers all the FFmpeg work of the run.
  av_log_set_level(options.verbose ? AV_LOG_WARNING : AV_LOG_ERROR);
  try {
    writeSample(options.spec, options.out);
  } catch (const InvalidSampleSpec& e) {
    // The options parsed but make no workable sample. The message stands alone here, without the
    // usage text that follows a parsing error.
    std::cerr << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
