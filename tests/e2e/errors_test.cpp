// Files that cannot be opened, and damaged files: the host errors with their
// exact identifiers and messages, and no crash or hang.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e_environment.h"
#include "frame_checks.h"
#include "platform_limits.h"

namespace qf_test::e2e {
namespace {

const char kInitializationError[] = "ZORBEL:Vorlune:initializationError";
const char kMovedMessage[] =
    "Initialization failed. The video file referred to by lumbrix may have "
    "been moved or renamed.";
const char kDescribedPrefix[] = "Initialization failed. (";

enum class Message {
  Moved,      // exactly kMovedMessage
  Described,  // kDescribedPrefix, the graph's description of the status, ")"
  Either,     // one of the two
};

struct OpenErrorCase {
  const char* name;
  const char* fileName;
  const char* content;  // null: the file does not exist
  Message message;
};

const char kText[] =
    "These are notes about a clip, not a clip.\nLine two of the notes.\n";

const OpenErrorCase kOpenErrors[] = {
    {"MissingAvi", "missing.avi", nullptr, Message::Moved},
    {"MissingWmv", "missing.wmv", nullptr, Message::Moved},
    {"MissingPlaylist", "missing.asx", nullptr, Message::Moved},
    {"TextAsAvi", "notes.avi", kText, Message::Described},
    {"TextAsMpg", "notes.mpg", kText, Message::Described},
    {"TextAsWmv", "notes.wmv", kText, Message::Described},
    {"EmptyAvi", "empty.avi", "", Message::Described},
    {"MalformedPlaylist", "malformed.asx",
     "<asx version=\"3.0\"><entry><ref href=", Message::Described},
    {"PlaylistWithoutEntry", "noentry.asx", "<asx version=\"3.0\"></asx>\n",
     Message::Described},
    {"RemotePlaylist", "remote.asx",
     "<asx version=\"3.0\"><entry><ref "
     "href=\"http://clips.example.invalid/clip.wmv\"/></entry></asx>\n",
     Message::Described},
    // The playlist exists, the video it names does not.
    {"DanglingPlaylist", "dangling.asx",
     "<asx version=\"3.0\"><entry><ref href=\"not-there.wmv\"/></entry>"
     "</asx>\n",
     Message::Either},
};

bool isDescribed(const std::string& message) {
  const std::string prefix = kDescribedPrefix;
  return message.size() > prefix.size() + 1 &&
         message.compare(0, prefix.size(), prefix) == 0 &&
         message.back() == ')';
}

// After a failed open the controller must still open a good file.
void expectControllerStillWorks(lumbrixplugin::IControl& control) {
  const Sample& good = sample("avi_mpeg4_60f_b2_audio");
  if (!good.error.empty()) return;
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(control, good.path, reader));
  EXPECT_TRUE(readAndCheck(*reader, good, 0, 0));
}

class OpenErrorTest : public testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenErrorTest, RaisesTheInitializationError) {
  ASSERT_NE(plugin(), nullptr) << pluginError();
  const OpenErrorCase& c = GetParam();
  const std::string path = scratchFolder() + "/" + c.fileName;
  if (c.content != nullptr) {
    std::ofstream(path, std::ios::binary) << c.content;
  }
  auto control = plugin()->createController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  auto error = hostErrorOf(
      [&] { reader.reset(control->createReader(korvutil::KvString(path))); });
  ASSERT_TRUE(error) << "createReader(" << path << ") succeeded";
  EXPECT_EQ(error->identifier, kInitializationError) << describe(*error);
  switch (c.message) {
    case Message::Moved:
      EXPECT_EQ(error->message, kMovedMessage);
      break;
    case Message::Described:
      EXPECT_TRUE(isDescribed(error->message)) << error->message;
      break;
    case Message::Either:
      EXPECT_TRUE(error->message == kMovedMessage ||
                  isDescribed(error->message))
          << error->message;
      break;
  }
  expectControllerStillWorks(*control);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenErrorTest, testing::ValuesIn(kOpenErrors),
                         [](const testing::TestParamInfo<OpenErrorCase>& info) {
                           return std::string(info.param.name);
                         });

using CodecErrorTest = PluginTest;

TEST_F(CodecErrorTest, UnknownCodecIsNamedInTheMessage) {
  const Sample& s = sample("avi_unknown_160x120_12f");
  ASSERT_TRUE(s.error.empty()) << s.error;
  auto control = newController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  auto error = hostErrorOf(
      [&] { reader.reset(control->createReader(korvutil::KvString(s.path))); });
  ASSERT_TRUE(error) << "createReader(" << s.path << ") succeeded";
  EXPECT_EQ(error->identifier, "ZORBEL:Vorlune:codecnotfound")
      << describe(*error);
  const std::string prefix =
      "The file requires the following codec(s) to be installed on your "
      "system:\n\t";
  // FFmpeg has no name for the tag, so the tag itself names the codec.
  EXPECT_EQ(error->message, prefix + "QFX9");
  expectControllerStillWorks(*control);
}

// A file cut in the middle either fails to open with a host error, or opens
// and gives the frames that are left, each the right one; a frame the cut
// damaged is refused, naming it.
using TruncatedTest = SampleTest;

TEST_P(TruncatedTest, OpensAndReadsWhatIsLeftOrFailsCleanly) {
  const Sample& s = file();
  if (const auto limit = platformLimit(s)) GTEST_SKIP() << limit->description;
  const std::int64_t n = s.spec.frames;
  auto control = newController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  auto error = hostErrorOf(
      [&] { reader.reset(control->createReader(korvutil::KvString(s.path))); });
  if (error) {
    EXPECT_EQ(error->identifier.rfind("ZORBEL:Vorlune:", 0), 0u)
        << describe(*error);
    EXPECT_FALSE(error->message.empty());
    return;
  }
  ASSERT_NE(reader, nullptr);

  // Frame by frame, up to the first one the cut damaged.
  std::int64_t delivered = 0;
  for (std::int64_t frame = 0; frame < n; ++frame) {
    std::int64_t got = 0;
    const testing::AssertionResult read =
        readWithoutCount(*reader, s, frame, frame, got);
    if (!read) {
      const std::string said = read.message();
      EXPECT_NE(said.find("raised ZORBEL:read:readFailed"), std::string::npos)
          << said;
      EXPECT_NE(said.find("Frame " + std::to_string(frame) +
                          " could not be delivered"),
                std::string::npos)
          << said;
      break;
    }
    if (got == 0) break;
    delivered += got;
  }
  EXPECT_LT(delivered, n) << "half of the file is gone";
  EXPECT_GT(delivered, 0) << "the first half of the file is intact";

  // Past what is left: nothing, and no stray writes.
  std::int64_t past = 0;
  EXPECT_TRUE(readWithoutCount(*reader, s, n, n + 4, past));
  EXPECT_EQ(past, 0);

  const std::int64_t stated = reader->getNumFrames();
  std::int64_t counted = 0;
  error = hostErrorOf([&] { counted = reader->countFrames(); });
  ASSERT_FALSE(error) << describe(*error);
  if (stated != -1) {
    // A stated length is the answer; no play of the file corrects it.
    EXPECT_EQ(counted, stated);
  } else {
    EXPECT_GT(counted, 0);
    EXPECT_LT(counted, n);
  }

  // And the intact start still reads exactly after all that.
  EXPECT_TRUE(readAndCheck(*reader, s, 0, 4));
}

INSTANTIATE_TEST_SUITE_P(Files, TruncatedTest,
                         testing::Values("avi_mpeg4_60f_b2_audio_cut50",
                                         "mpg_mpeg1video_60f_b2_audio_cut50",
                                         "wmv_wmv2_60f_audio_cut50"),
                         sampleTestName);

}  // namespace
}  // namespace qf_test::e2e
