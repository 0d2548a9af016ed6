// formats, info, count, --version, and how the program reports failures and
// wrong usage.
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "child_process.h"
#include "cli_fixture.h"

namespace qf_test::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Splits at newlines and drops them. A final newline adds no empty element, so "a\nb\n" gives two
// lines, while a blank line in the middle is kept as an empty string. Empty text gives no lines at
// all, so callers check the size or expect output before using front().
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Compares the printed rows one by one with what the plug-in itself returns, so a format that is
// missing, added or out of order fails the test.
TEST(FormatsCommand, ListsThePluginsFormatsInItsOrder) {
  Outcome outcome = runCli({"formats"});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");

  DirectPlugin plugin;
  std::vector<lumbrixplugin::FileFormatInfo> formats =
      plugin.controller().getFileFormats();
  std::vector<std::string> printed = lines(outcome.out);
  ASSERT_EQ(printed.size(), formats.size()) << outcome.out;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    // The first group takes the extension up to the first blank. The second must begin with a
    // non-blank, so the padding between the columns never ends up in the description.
    std::regex row("^(\\S+) +(\\S.*)$");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(printed[i], match, row)) << printed[i];
    EXPECT_EQ(match[1].str(), formats[i].getExtension());
    EXPECT_EQ(match[2].str(), formats[i].getDescription());
  }
  // Descriptions start in one column.
  EXPECT_EQ(printed.front().find("AVI File"), printed.back().find("ASX File"));
}

// The order matters as much as the names: the JSON keys are compared with this list as a sequence,
// and the text output is matched to it line by line. A new property needs an entry here and one in
// expectedProperties.
const char* const kPropertyNames[] = {
    "filename",   "hasVideo",         "frameRate",     "width",
    "height",     "numFrames",        "bitDepth",      "videoFormat",
    "videoCodec", "numColorChannels", "isVideoSigned", "hasAudio",
    "sampleRate", "numBits",          "duration",      "numChannels",
    "numSamples", "audioFormat",      "audioCodec"};

// The reader's getters, as the JSON output should hold them.
nlohmann::ordered_json expectedProperties(
    const lumbrixcore::IFileReader& reader) {
  // Turns the host's string type into std::string, so that the JSON value is stored as a string.
  auto text = [](const korvutil::KvString& value) -> std::string {
    return value;
  };
  return {{"filename", text(reader.getFilename())},
          {"hasVideo", reader.hasVideo()},
          {"frameRate", reader.getFrameRate()},
          {"width", reader.getWidth()},
          {"height", reader.getHeight()},
          {"numFrames", reader.getNumFrames()},
          {"bitDepth", reader.getBitDepth()},
          {"videoFormat", text(reader.getVideoFormat())},
          {"videoCodec", text(reader.getVideoCodec())},
          {"numColorChannels", reader.getNumColorChannels()},
          {"isVideoSigned", reader.isVideoSigned()},
          {"hasAudio", reader.hasAudio()},
          {"sampleRate", reader.getSampleRate()},
          {"numBits", reader.getNumBits()},
          {"duration", reader.getDuration()},
          {"numChannels", reader.getNumChannels()},
          {"numSamples", reader.getNumSamples()},
          {"audioFormat", text(reader.getAudioFormat())},
          {"audioCodec", text(reader.getAudioCodec())}};
}

// The integer test is true for signed and unsigned values alike, so the two share one name and a
// parsed 160 agrees with a 160 taken from a signed getter.
const char* kind(const nlohmann::ordered_json& value) {
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "boolean";
  if (value.is_number_float()) return "float";
  if (value.is_number_integer()) return "integer";
  return "other";
}

// The parameter is a function and not a sample, because parameters are set up before the tests
// run. The sample is written only when a test calls the function.
class InfoCommand : public ::testing::TestWithParam<const Sample& (*)()> {};

// Checks the key order first, then each value and its kind against a reader opened directly in
// this process.
TEST_P(InfoCommand, JsonHoldsEveryPropertyInOrderAsTheReaderReportsIt) {
  const Sample& sample = GetParam()();
  Outcome outcome = runCli({"info", sample.path, "--json"});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  // The ordered type keeps the keys as they were printed; the library's default object type would
  // sort them and hide a wrong order.
  nlohmann::ordered_json printed = nlohmann::ordered_json::parse(outcome.out);

  std::vector<std::string> keys;
  for (const auto& item : printed.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, std::vector<std::string>(std::begin(kPropertyNames),
                                           std::end(kPropertyNames)));

  DirectPlugin plugin;
  // The reader is a temporary that ends with this statement, and so before plugin, as open()
  // requires.
  nlohmann::ordered_json expected =
      expectedProperties(*plugin.open(sample.path));
  for (const char* name : kPropertyNames) {
    // The library compares numbers across kinds, so 25 equals 25.0 here. That is why the kind is
    // compared separately.
    EXPECT_EQ(printed[name], expected[name]) << name;
    // Parsing makes every non-negative integer unsigned; the kinds must
    // still agree (25.0 stays a float, true stays a boolean).
    EXPECT_EQ(kind(printed[name]), kind(expected[name])) << name;
  }
  // These two do not depend on the plug-in's answers: a wrong width reported by both the program
  // and the direct reader would pass the loop above but not this.
  EXPECT_EQ(printed["width"], sample.spec.width);
  EXPECT_EQ(printed["videoFormat"], "RGB24");
}

// Takes the expected values from the program's own JSON output, which the test before this one
// holds against the reader.
TEST_P(InfoCommand, TextShowsTheSameValuesInAlignedLines) {
  const Sample& sample = GetParam()();
  Outcome text = runCli({"info", sample.path});
  Outcome json = runCli({"info", sample.path, "--json"});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  nlohmann::ordered_json values = nlohmann::ordered_json::parse(json.out);

  std::vector<std::string> printed = lines(text.out);
  // Must stop the test on a mismatch, since the loop below uses the same index for both lists.
  ASSERT_EQ(printed.size(), std::size(kPropertyNames)) << text.out;
  // Unset until the first line with a value fixes the column; the later lines must then start
  // their values there.
  std::size_t valueColumn = std::string::npos;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    std::string name = std::string(kPropertyNames[i]) + ":";
    ASSERT_THAT(printed[i], StartsWith(name));
    // An empty value leaves the name alone, without trailing blanks.
    std::size_t column = printed[i].find_first_not_of(' ', name.size());
    std::string shown;
    // For "width:" followed by five blanks and 160, the search starts at 6, just behind the colon,
    // and finds column 11. With nothing but the name on the line it finds npos.
    if (column != std::string::npos) {
      if (valueColumn == std::string::npos) valueColumn = column;
      EXPECT_EQ(column, valueColumn) << printed[i];
      shown = printed[i].substr(column);
    } else {
      EXPECT_EQ(printed[i], name);
    }
    // Strings are compared as they are, since dump() would put quotes around them and escape
    // characters. Other values are compared in their JSON form, such as 160, true or 25.0.
    const auto& value = values[kPropertyNames[i]];
    EXPECT_EQ(shown,
              value.is_string() ? value.get<std::string>() : value.dump())
        << printed[i];
  }
}

// The AVI again under a name that JSON must escape.
const Sample& oddlyNamedSample() {
  // The copy is made once, on the first call, because copy_file fails if the target already exists
  // and more than one test uses this sample. Copying the Sample object too keeps its spec, which
  // the width check needs.
  static const Sample sample = [] {
    Sample copy = aviSample();
    // The name on disk holds a quote, a single backslash and a tab, which JSON must escape, along
    // with blanks and a letter outside ASCII.
    copy.path = (sampleDir() / "we\"ird \\ n\u00e4me\t.avi").string();
    std::filesystem::copy_file(aviSample().path, copy.path);
    return copy;
  }();
  return sample;
}

// Each test of the suite runs once per function, so three times.
INSTANTIATE_TEST_SUITE_P(Samples, InfoCommand,
                         ::testing::Values(&aviSample, &mpegSample,
                                           &oddlyNamedSample));

// Covers a file that states its length and one whose frames must be counted by playing it.
TEST(CountCommand, PrintsTheReadersFrameCountAlone) {
  for (const Sample* sample : {&aviSample(), &mpegSample()}) {
    Outcome outcome = runCli({"count", sample->path});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    DirectPlugin plugin;
    std::int64_t counted = plugin.open(sample->path)->countFrames();
    EXPECT_EQ(outcome.out, std::to_string(counted) + "\n") << sample->path;
    // Ties the count to the number of frames the sample was written with, so that the program and
    // the plug-in cannot agree on a wrong number.
    EXPECT_EQ(counted, sample->spec.frames) << sample->path;
  }
}

TEST(VersionOption, ShowsThePluginsExportedVersionAndBuildDate) {
  Outcome outcome = runCli({"--version"});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  DirectPlugin plugin;
  std::string version = plugin.exportedString(lumbrixplugin::kVersionSymbol);
  std::string date = plugin.exportedString(lumbrixplugin::kBuildDateSymbol);
  // exportedString gives an empty string for a null result, and an empty string is a substring of
  // every line, so without this the check on the version could not fail.
  ASSERT_FALSE(version.empty());
  ASSERT_EQ(date.size(), 11u);
  EXPECT_THAT(lines(outcome.out).front(), HasSubstr(version));
  EXPECT_THAT(lines(outcome.out).front(), HasSubstr(date));
}

// Host errors from opening, through every command that opens a file.
TEST(HostErrors, ArePrintedWithTheirIdentifierAndExitOne) {
  const std::string missing = (sampleDir() / "no-such-file.avi").string();
  const std::string movedFile =
      "Error (ZORBEL:Vorlune:initializationError): Initialization failed. "
      "The video file referred to by lumbrix may have been moved or "
      "renamed.\n";
  // Only the start of this message is fixed. The codec's name follows the tab, so these cases are
  // compared by prefix and not in full.
  const std::string missingCodec =
      "Error (ZORBEL:Vorlune:codecnotfound): The file requires the following "
      "codec(s) to be installed on your system:\n\t";
  const std::string unknown = unknownCodecSample().path;
  // With exact set, errStart is the whole of standard error; otherwise it is only its beginning.
  struct Case {
    std::vector<std::string> args;
    std::string errStart;
    bool exact;
  } cases[] = {
      {{"info", missing}, movedFile, true},
      {{"info", missing, "--json"}, movedFile, true},
      {{"count", missing}, movedFile, true},
      {{"read", missing, "0", "4"}, movedFile, true},
      {{"info", unknown}, missingCodec, false},
      {{"read", unknown, "0", "0", "--raw", "-"}, missingCodec, false},
  };
  for (const Case& c : cases) {
    Outcome outcome = runCli(c.args);
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "");
    if (c.exact) {
      EXPECT_EQ(outcome.err, c.errStart);
    } else {
      EXPECT_THAT(outcome.err, StartsWith(c.errStart));
      // The 1 stands for the closing newline: anything longer means that at least one character of
      // a codec name was printed.
      EXPECT_GT(outcome.err.size(), c.errStart.size() + 1) << "codec name";
      // The heading and one codec line; the newline before the tab separates them.
      EXPECT_EQ(lines(outcome.err).size(), 2u) << outcome.err;
    }
  }
}

// Failures of the plug-in that are not host errors still print an
// identifier, the program's own, and exit 1.
TEST(HostErrors, FailuresWithoutAHostErrorCarryTheProgramsIdentifier) {
  // The part shared by the cases where an exception without a host error leaves the plug-in. Each
  // case adds the call that failed and, if the exception had a text, that text.
  const std::string failed =
      "Error (quarryflow:plugin:unexpectedException): the plug-in failed in ";
  // The last case is a host error from the same plug-in. It keeps its own identifier, which shows
  // that the program's identifier is used only where the plug-in gives none.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"info", "throws-std.avi"},
       failed + "createReader without a host error: disk on fire\n"},
      {{"read", "throws-int.avi", "0", "0"},
       failed + "createReader with an exception of unknown type\n"},
      {{"count", "count-fails.avi"},
       failed + "countFrames without a host error: count went wrong\n"},
      {{"read", "no-picture.avi", "0", "0"},
       "Error (quarryflow:plugin:unusableFrameSize): the reader reports an "
       "unusable frame size of 0x0\n"},
      {{"info", "missing.avi"},
       "Error (ZORBEL:Vorlune:initializationError): No such file.\n"},
  };
  for (const Case& c : cases) {
    // The option goes before the command, so the arguments of each case follow it unchanged.
    std::vector<std::string> args{"--plugin", QF_MISBEHAVING_PLUGIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome outcome = runCli(args);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST(ProgramErrors, AreOneLineStartingWithErrorAndExitOne) {
  ScratchDir scratch;
  const std::string clip = aviSample().path;
  // A regular file used below as if it were a folder: no directory can be created under it, so
  // --png has to fail.
  const std::string aFile = scratch.file("plain-file");
  { std::ofstream(aFile) << "x"; }
  // The text in mentions is the part of the message that tells the user which file or symbol was
  // the trouble.
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  } cases[] = {
      {{"--plugin", scratch.file("none.so"), "formats"},
       "cannot load the plug-in"},
      // A real library, but not a plug-in.
      {{"--plugin", QF_HOST_LIBRARY, "formats"}, "createPlugin"},
      {{"read", clip, "0", "1", "--raw", scratch.file("missing/dir/out.raw")},
       "out.raw"},
      {{"read", clip, "0", "1", "--png", aFile + "/frames"}, "frames"},
      {{"read", clip, "0", "1", "--sheet", scratch.file("missing/s.png")},
       "s.png"},
  };
  for (const Case& c : cases) {
    Outcome outcome = runCli(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, StartsWith("Error: "));
    EXPECT_THAT(outcome.err, HasSubstr(c.mentions));
    // Keeps the usage text out: the command line was well formed, and only carrying it out failed.
    EXPECT_EQ(lines(outcome.err).size(), 1u) << outcome.err;
  }
  // The failed runs may leave nothing behind, neither a partly written output nor the "missing"
  // folder created on the way.
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"plain-file"});
}

// Exit status 2 tells a wrong command line from a failure during the work, which gives 1.
TEST(WrongUsage, PrintsTheUsageAndExitsTwo) {
  const std::string clip = aviSample().path;
  // The clip exists and can be read, so a refusal can only come from the arguments: a missing or
  // surplus one, an unknown option, a reversed range such as 5 to 3, a chunk of 0, or an option
  // without its value.
  const std::vector<std::string> cases[] = {
      {},
      {"bogus"},
      {"info"},
      {"info", clip, "--nope"},
      {"count", clip, "extra"},
      {"read", clip},
      {"read", clip, "3"},
      {"read", clip, "0", "4", "9"},
      {"read", clip, "5", "3"},
      {"read", clip, "0", "x"},
      {"read", clip, "0", "4", "--chunk", "0"},
      {"read", clip, "0", "4", "--raw"},
  };
  for (const auto& args : cases) {
    Outcome outcome = runCli(args);
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, HasSubstr("Usage: quarryflow"));
    // With no arguments there is no mistake to point at, so only the usage text is required.
    if (!args.empty()) {
      EXPECT_THAT(outcome.err, StartsWith("Error: "));
    }
  }
}

// Frame numbers and --chunk take plain decimal integers in range and
// nothing else; the error names the argument it could not take.
TEST(WrongUsage, NumbersArePlainDecimalIntegersInRange) {
  const std::string clip = aviSample().path;
  // The large values sit at the limits of 64 bits. 9223372036854775808 is one above the largest
  // signed value, and -9223372036854775809 one below the smallest. 18446744073709551621 is 2^64 +
  // 5 and would pass for 5 if it wrapped round. A plus sign and leading blanks are here because
  // strtoll would accept them, and "3.0", "1e3" and "010x" because a parser that stops at the
  // first odd character would take their leading digits.
  struct Case {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {
      {{"0", "0x5"}, "'0x5'"},
      {{"0X10", "20"}, "'0X10'"},
      {{"0", "9223372036854775808"}, "'9223372036854775808'"},
      {{"0", "18446744073709551621"}, "'18446744073709551621'"},
      {{"-9223372036854775809", "0"}, "'-9223372036854775809'"},
      {{"0", "+3"}, "'+3'"},
      {{"0", " 3"}, "' 3'"},
      {{"0", "3 "}, "'3 '"},
      {{"0", "3.0"}, "'3.0'"},
      {{"0", "1e3"}, "'1e3'"},
      {{"0", "010x"}, "'010x'"},
      {{"0", ""}, "''"},
      {{"0", "-"}, "'-'"},
      {{"-5", "2"}, "-5"},
      {{"0", "4", "--chunk", "0x2"}, "'0x2'"},
      {{"0", "4", "--chunk", "+2"}, "'+2'"},
      {{"0", "4", "--chunk", "99999999999999999999"}, "'99999999999999999999'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"read", clip};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome outcome = runCli(args);
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, StartsWith("Error: "));
    const std::vector<std::string> printed = lines(outcome.err);
    // Stops the test before front() is used on an empty list.
    ASSERT_FALSE(printed.empty());
    // Only the first line is searched, because the usage text that follows could contain the same
    // characters by chance.
    EXPECT_THAT(printed.front(), HasSubstr(c.named));
    // The usage shown is that of the read command, not merely the general one.
    EXPECT_THAT(outcome.err, HasSubstr("Usage: quarryflow read"));
  }
}

// Help that was asked for is a result and not an error, so it goes to the stream and status
// opposite to those of wrong usage, both for the program and for a single command.
TEST(Help, GoesToStandardOutputAndExitsZero) {
  for (const auto& args : {std::vector<std::string>{"--help"},
                           std::vector<std::string>{"read", "--help"}}) {
    Outcome outcome = runCli(args);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_THAT(outcome.out, HasSubstr("Usage: quarryflow"));
  }
  // The plug-in it loads by default, and the image outputs of this build.
  EXPECT_THAT(runCli({"--help"}).out,
              HasSubstr("libquarryflow.so beside the host kit libraries"));
  EXPECT_THAT(
      runCli({"read", "--help"}).out,
      ::testing::AllOf(HasSubstr("--png DIR"), HasSubstr("--sheet FILE.png")));
}

}  // namespace
}  // namespace qf_test::cli
