/*
 * Turns the command line into one command run against a loaded plug-in, and its outcome into an
 * exit status. runProgram declares every option first, bound to local variables that parsing
 * fills, then parses, checks the frame ranges and dispatches through runWithPlugin. Wrong
 * arguments are answered with a usage line before a plug-in is loaded. Exceptions from loading or
 * from a command end in reportFailure, which picks the message form and the status. The usage
 * lines kept by Formatter serve both the help text and the usage errors.
 */
#include "cli/app.h"

#include <csignal>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/decimal.h"
#include "cli/plugin.h"
#include "korvbridge/kv_general_exception.h"
#include "loader/find_plugin.h"

namespace qfcli {
namespace {

constexpr int kFailure = 1;
constexpr int kWrongUsage = 2;
// As a shell reports a program ended by SIGINT.
constexpr int kCanceled = 130;

// CLI11's formatter with hand-written usage lines, which say more than a
// generated one can (FIRST LAST pairs, the output options).
class Formatter : public CLI::Formatter {
 public:
  // Keyed by the address of the app, so the entry is found only through that same CLI::App object.
  void setUsage(const CLI::App* app, std::string line) {
    usages[app] = std::move(line);
  }

  // A command without an entry gets the line CLI11 generates, so a subcommand added without
  // setUsage still shows its usage.
  std::string usageLine(const CLI::App* app) const {
    auto found = usages.find(app);
    return found != usages.end() ? "Usage: " + found->second + "\n"
                                 : CLI::Formatter::make_usage(app, "");
  }

  std::string make_usage(const CLI::App* app, std::string name) const override {
    return usages.count(app) != 0 ? usageLine(app)
                                  : CLI::Formatter::make_usage(app, name);
  }

 private:
  std::map<const CLI::App*, std::string> usages;
};

// Follows the subcommands that were actually parsed; with none, the result is app itself, and
// errors then show the program's general usage.
const CLI::App* selectedCommand(const CLI::App* app) {
  while (!app->get_subcommands().empty()) app = app->get_subcommands().front();
  return app;
}

// Walks up the parents and puts each name in front: for the info command the path grows from
// "info" to "quarryflow info".
std::string commandPath(const CLI::App* app) {
  std::string path = app->get_name();
  for (app = app->get_parent(); app != nullptr; app = app->get_parent()) {
    path = app->get_name() + " " + path;
  }
  return path;
}

std::string usageFailure(const Formatter& formatter, const CLI::App* root,
                         const std::string& message) {
  const CLI::App* command = selectedCommand(root);
  return "Error: " + message + "\n" + formatter.usageLine(command) + "Run '" +
         commandPath(command) + " --help' for more information.\n";
}

// Tries the conversion first and only then asks why it failed, so that a number too large for 64
// bits gets a different message from text that is no number. The sign is not checked here;
// toRanges does that.
std::int64_t frameNumber(const std::string& text) {
  if (const auto value = parseDecimal(text)) return *value;
  if (isOutOfRangeDecimal(text)) {
    throw UsageError("frame number '" + text + "' is out of range (0 to " +
                     std::to_string(std::numeric_limits<std::int64_t>::max()) +
                     ")");
  }
  throw UsageError("'" + text +
                   "' is not a frame number: FIRST and LAST are whole "
                   "decimal numbers");
}

// Each range returned satisfies 0 <= first <= last. The order given is kept, and overlapping or
// repeated ranges are not merged: 500 500 0 99 gives {500, 500} and then {0, 99}.
std::vector<FrameRange> toRanges(const std::vector<std::string>& bounds) {
  if (bounds.size() % 2 != 0) {
    throw UsageError("frame ranges come in pairs: FIRST LAST (got " +
                     std::to_string(bounds.size()) +
                     (bounds.size() == 1 ? " number)" : " numbers)"));
  }
  std::vector<FrameRange> ranges;
  for (std::size_t i = 0; i < bounds.size(); i += 2) {
    FrameRange range{frameNumber(bounds[i]), frameNumber(bounds[i + 1])};
    // The sign is checked before the order, so -5 -9 is reported as a negative frame number and
    // not as LAST below FIRST.
    for (const std::int64_t bound : {range.first, range.last}) {
      if (bound < 0) {
        throw UsageError("frame numbers start at 0 (got " +
                         std::to_string(bound) + ")");
      }
    }
    // Equal bounds pass, because LAST is inclusive: 0 0 asks for one frame.
    if (range.last < range.first) {
      throw UsageError("range " + std::to_string(range.first) + " " +
                       std::to_string(range.last) +
                       ": LAST must not be below FIRST");
    }
    ranges.push_back(range);
  }
  return ranges;
}

// CLI11's own range checks print the limits of a double, and its number
// conversion takes hexadecimal; this one takes plain decimal and says what
// is wanted.
CLI::Validator atLeastOne() {
  // CLI11 takes an empty string from a validator as acceptance and any other text as the error. An
  // explicit 0 is refused, although 0 is what chunkFrames holds when the option is absent.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const auto value = parseDecimal(text);
        if (value && *value >= 1) return {};
        return "expected a whole number of 1 or more, got '" + text + "'";
      },
      "");
}

void printError(const std::string& message) {
  std::cerr << "Error: " << message << '\n';
}

void printPluginError(const std::string& identifier,
                      const std::string& message) {
  std::cerr << "Error (" << identifier << "): " << message << '\n';
}

// The message and exit status of the exception being handled:
// "Error (IDENTIFIER): ..." for whatever the plug-in reports, "Error: ..."
// for the program's own failures.
int reportFailure() {
  // Rethrows the current exception to sort it by type, so this may be called only from inside a
  // catch handler; with no exception being handled, the bare throw would end the program.
  try {
    throw;
  } catch (const korvbridge::KvGeneralException& error) {
    printPluginError(error.getIdentifier(), error.getMessage());
  } catch (const PluginError& error) {
    printPluginError(error.identifier(), error.what());
  } catch (const CanceledError& error) {
    // This handler has to stand before the one for CliError, its base class, which would otherwise
    // catch it and give status 1 instead of 130.
    printError(error.what());
    return kCanceled;
  } catch (const CliError& error) {
    printError(error.what());
  } catch (const std::bad_alloc&) {
    printError("out of memory");
  } catch (const std::exception& error) {
    printError(error.what());
  } catch (...) {
    printError("an unexpected exception of unknown type");
  }
  return kFailure;
}

// Loads the plug-in and runs command with it. The failure is reported while
// the library is still loaded: an exception thrown by the plug-in may need
// its code to be destroyed.
int runWithPlugin(const std::string& path,
                  const std::function<int(Plugin&)>& command) {
  // Declared outside the try block, because a local inside it would be destroyed before the
  // handler runs. It is still null there if load itself threw.
  std::unique_ptr<Plugin> plugin;
  try {
    plugin = Plugin::load(path);
    return command(*plugin);
  } catch (...) {
    return reportFailure();
  }
}

}  // namespace

int runProgram(int argc, char** argv) {
#ifdef SIGPIPE
  // A closed pipe downstream of --raw - is a write error, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  CLI::App app("Reads video files through the quarryflow reader plug-in.",
               "quarryflow");
  // app shares this object, while this pointer keeps the concrete type that setUsage needs. It is
  // installed before the subcommands are added, since CLI11 copies the parent's formatter into a
  // subcommand when that is created.
  auto formatter = std::make_shared<Formatter>();
  formatter->column_width(28);
  app.formatter(formatter);
  app.failure_message([&formatter](const CLI::App* root, const CLI::Error& e) {
    return usageFailure(*formatter, root, e.what());
  });
  // Zero commands are allowed so that --version works alone; a call with neither is caught at the
  // end of this function.
  app.require_subcommand(0, 1);
  // Lets a command pass options it does not know up to the program, so --plugin may also follow
  // the command. Subcommands inherit this setting on creation too.
  app.fallthrough();
  formatter->setUsage(&app, "quarryflow [--plugin PATH] COMMAND [ARGS...]");
  app.footer(
      "Run 'quarryflow COMMAND --help' for the options of a command.\n"
      "Exit status: 0 done, 1 failed, 2 wrong usage, 130 canceled while\n"
      "the plug-in could not be interrupted.");

  std::string pluginPath;
  bool showVersion = false;
  app.add_option("--plugin", pluginPath,
                 std::string("Plug-in to load (default: $") +
                     qfloader::kPluginVariable + ", else " +
                     qfloader::pluginFileName() +
                     " beside the host kit libraries)")
      ->type_name("PATH");
  app.add_flag("--version", showVersion,
               "Show the plug-in's version and build date");

  CLI::App* formats =
      app.add_subcommand("formats", "List the file formats the plug-in reads");
  formatter->setUsage(formats, "quarryflow formats");

  // info and count can share this variable because at most one command is accepted per run.
  std::string file;
  bool json = false;
  CLI::App* info =
      app.add_subcommand("info", "Show every property of a video file");
  formatter->setUsage(info, "quarryflow info FILE [--json]");
  info->add_option("FILE", file, "The video file")->required()->type_name("");
  info->add_flag("--json", json, "Print one JSON object instead of text");

  CLI::App* count =
      app.add_subcommand("count", "Print the number of frames of a video file");
  formatter->setUsage(count, "quarryflow count FILE");
  count->add_option("FILE", file, "The video file")->required()->type_name("");

  ReadOptions read;
  // Kept as text so that toRanges does the conversion and words the errors.
  std::vector<std::string> bounds;
  // Without a PNG encoder (the Windows build) only raw bytes.
#ifdef QF_CLI_IMAGES
  CLI::App* readCommand = app.add_subcommand(
      "read", "Decode frames into PNG files, raw bytes or a contact sheet");
  formatter->setUsage(readCommand,
                      "quarryflow read FILE FIRST LAST [FIRST LAST ...] "
                      "[--png DIR] [--raw FILE|-] [--sheet FILE.png] "
                      "[--chunk N]");
#else
  CLI::App* readCommand =
      app.add_subcommand("read", "Decode frames into raw bytes");
  formatter->setUsage(readCommand,
                      "quarryflow read FILE FIRST LAST [FIRST LAST ...] "
                      "[--raw FILE|-] [--chunk N]");
#endif
  // Declared before RANGES because CLI11 fills positionals in order of declaration: in "read
  // clip.avi 0 99" the first goes to FILE, the others to bounds.
  readCommand->add_option("FILE", read.file, "The video file")
      ->required()
      ->type_name("");
  readCommand
      ->add_option("RANGES", bounds,
                   "FIRST LAST pairs: inclusive ranges, read in this order")
      ->required()
      ->type_name("");
#ifdef QF_CLI_IMAGES
  readCommand
      ->add_option("--png", read.pngFolder,
                   "Write each frame to DIR/frame-NNNNNN.png")
      ->type_name("DIR");
#endif
  readCommand
      ->add_option("--raw", read.rawTarget,
                   "Write the frames' bytes as delivered to FILE (- : stdout)")
      ->type_name("FILE|-");
#ifdef QF_CLI_IMAGES
  readCommand
      ->add_option("--sheet", read.sheetPath,
                   "Write a contact sheet of numbered thumbnails")
      ->type_name("FILE.png");
#endif
  readCommand
      ->add_option(
          "--chunk", read.chunkFrames,
          "Frames held at once, read in two halves: one is written while "
          "the next is read (default: about 64 MiB of them)")
      ->check(atLeastOne())
      ->type_name("N");
  readCommand->footer(
      "Frame 0 is the first frame. Ranges past the end of the file deliver\n"
      "fewer frames; that is not an error. Prints the number of frames\n"
      "delivered, on standard error when --raw writes to standard output.\n"
      "Raw frames are three planes (R, G, B) of width x height bytes each.\n"
      "\n"
      "Examples:\n"
#ifdef QF_CLI_IMAGES
      "  quarryflow read clip.avi 0 99 --png frames\n"
      "  quarryflow read clip.avi 0 0 500 500 1000 1000 --sheet sheet.png\n"
#endif
      "  quarryflow read clip.avi 0 249 --raw - > frames.rgb");

  try {
    app.parse(argc, argv);
    // Done inside this try block so that a bad range is reported as wrong usage, before the
    // plug-in is loaded.
    if (*readCommand) read.ranges = toRanges(bounds);
  } catch (const CLI::ParseError& error) {
    // A request for help also arrives as a ParseError, with status 0. CLI11 has its own nonzero
    // code for each kind of error; they are all folded into kWrongUsage.
    int status = app.exit(error);
    return status == 0 ? 0 : kWrongUsage;
  } catch (const UsageError& error) {
    std::cerr << usageFailure(*formatter, &app, error.what());
    return kWrongUsage;
  }

  try {
    // Tested before the commands, so --version wins when both are given and the command does not
    // run.
    if (showVersion) {
      return runWithPlugin(pluginPath, [](Plugin& plugin) {
        std::cout << versionText(plugin) << '\n';
        return 0;
      });
    }
    if (*formats) return runWithPlugin(pluginPath, runFormats);
    if (*info) {
      return runWithPlugin(pluginPath, [&](Plugin& plugin) {
        return runInfo(plugin, file, json);
      });
    }
    if (*count) {
      return runWithPlugin(
          pluginPath, [&](Plugin& plugin) { return runCount(plugin, file); });
    }
    if (*readCommand) {
      return runWithPlugin(
          pluginPath, [&](Plugin& plugin) { return runRead(plugin, read); });
    }
  } catch (const CliError& error) {
    printError(error.what());
    return kFailure;
  }
  // Reached when the arguments parsed but named neither a command nor --version.
  std::cerr << app.help();
  return kWrongUsage;
}

}  // namespace qfcli
