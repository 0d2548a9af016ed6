// formats, info, count and the version line: the commands that ask the
// plug-in and its reader questions and print the answers.
#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/progress.h"

namespace qfcli {
namespace {

// The result may refer into the argument, so use it within the same expression, as the callers
// here do.
const std::string& text(const korvutil::KvString& value) { return value; }

// The nineteen properties, in the reader interface's order, under the names
// of their getters without the "get".
nlohmann::ordered_json properties(const lumbrixcore::IFileReader& reader) {
  // ordered_json keeps the order of insertion, so the order of these lines is the order of both
  // the text and the JSON output.
  nlohmann::ordered_json json;
  json["filename"] = text(reader.getFilename());
  json["hasVideo"] = reader.hasVideo();
  json["frameRate"] = reader.getFrameRate();
  json["width"] = reader.getWidth();
  json["height"] = reader.getHeight();
  json["numFrames"] = reader.getNumFrames();
  json["bitDepth"] = reader.getBitDepth();
  json["videoFormat"] = text(reader.getVideoFormat());
  json["videoCodec"] = text(reader.getVideoCodec());
  json["numColorChannels"] = reader.getNumColorChannels();
  json["isVideoSigned"] = reader.isVideoSigned();
  json["hasAudio"] = reader.hasAudio();
  json["sampleRate"] = reader.getSampleRate();
  json["numBits"] = reader.getNumBits();
  json["duration"] = reader.getDuration();
  json["numChannels"] = reader.getNumChannels();
  json["numSamples"] = reader.getNumSamples();
  json["audioFormat"] = text(reader.getAudioFormat());
  json["audioCodec"] = text(reader.getAudioCodec());
  return json;
}

// File names need not be UTF-8; bytes that are not come out as U+FFFD
// instead of failing the whole output.
std::string dump(const nlohmann::ordered_json& value, int indent) {
  // A negative indent puts everything on one line; the false leaves valid UTF-8 as it is instead
  // of escaping it to ASCII.
  return value.dump(indent, ' ', false,
                    nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

int runFormats(Plugin& plugin) {
  const std::vector<lumbrixplugin::FileFormatInfo> formats = callPlugin(
      "getFileFormats", [&] { return plugin.controller().getFileFormats(); });
  // A first pass finds the longest extension, so that the descriptions line up in the second.
  std::size_t width = 0;
  for (const auto& format : formats) {
    width = std::max(width, format.getExtension().size());
  }
  for (const auto& format : formats) {
    std::string extension = format.getExtension();
    extension.resize(width, ' ');
    std::cout << extension << "  " << text(format.getDescription()) << '\n';
  }
  return 0;
}

int runInfo(Plugin& plugin, const std::string& file, bool json) {
  nlohmann::ordered_json values;
  {
    // The handler is declared first and so destroyed last: it still covers the closing of the
    // reader. Both are gone before anything is printed; values holds copies and outlives them.
    InterruptHandler interrupts;
    std::unique_ptr<lumbrixcore::IFileReader> reader =
        openUnlessCanceled(plugin, file);
    // One callPlugin covers all the getters, so an unexpected exception is reported under this
    // common name, not under that of the getter that threw.
    values =
        callPlugin("the property getters", [&] { return properties(*reader); });
  }
  if (json) {
    std::cout << dump(values, 2) << '\n';
    return 0;
  }
  std::size_t width = 0;
  for (const auto& item : values.items()) {
    width = std::max(width, item.key().size());
  }
  for (const auto& item : values.items()) {
    const auto& value = item.value();
    // Strings appear without JSON quotes or escapes, and with their bytes unchanged even where
    // they are not UTF-8; other values appear as in JSON.
    std::string shown = value.is_string() ? value.get_ref<const std::string&>()
                                          : dump(value, -1);
    std::string name = item.key() + ":";
    // The 2 is for the colon and one blank: the longest name, numColorChannels, has 16 characters,
    // so values start after 18. An empty value gets no padding, which avoids trailing blanks.
    if (!shown.empty()) name.resize(width + 2, ' ');
    std::cout << name << shown << '\n';
  }
  return 0;
}

int runCount(Plugin& plugin, const std::string& file) {
  std::int64_t frames = 0;
  {
    InterruptHandler interrupts;
    std::unique_ptr<lumbrixcore::IFileReader> reader =
        openUnlessCanceled(plugin, file);
    // Destroyed at the end of this block, before the reader and the handler, so the display is
    // over when the count is printed. If counting throws, nothing reaches standard output.
    Progress progress("counting frames", -1, false);
    frames = callPlugin("countFrames", [&] { return reader->countFrames(); });
  }
  std::cout << frames << '\n';
  return 0;
}

std::string versionText(const Plugin& plugin) {
  std::string line = "quarryflow plug-in ";
  // Version and build date can each be null, and appending a null pointer to a string is
  // undefined, hence the tests.
  line += plugin.version() != nullptr ? plugin.version() : "(no version)";
  if (plugin.buildDate() != nullptr) {
    line += ", built ";
    line += plugin.buildDate();
  }
  line += "\n" + plugin.path();
  return line;
}

}  // namespace qfcli
