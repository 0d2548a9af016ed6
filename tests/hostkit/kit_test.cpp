/*
 * Checks the host types that a plug-in is written against: the string, the printf-style exception,
 * the file reader base class and the format description. Objects are made the way a plug-in makes
 * them and then read the way the host reads them, through std::string references, a caught
 * KvException or the IFileReader interface. Nothing is shared between the tests, and no video file
 * is opened.
 */
#include <cstring>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "korvbridge/kv_general_exception.h"
#include "korvutil/kv_string.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"

namespace {

using korvbridge::KvGeneralException;
using korvutil::KvString;

// Returns the address of the object the reference was bound to. A conversion of KvString to a
// temporary std::string would give another address than the caller's object has.
const std::string* addressSeen(const std::string& text) { return &text; }

TEST(KvString, BindsToStdStringReferenceWithoutACopy) {
  const KvString name("/videos/clip.avi");
  EXPECT_EQ(addressSeen(name), static_cast<const std::string*>(&name));
  EXPECT_EQ(*addressSeen(name), "/videos/clip.avi");
}

TEST(KvString, AppendsBuildTheWholeTerminatedText) {
  KvString text("Initialization failed.");
  text += " (";
  // The percent sign must come through as plain text, because appending does no formatting.
  text += KvString("100% of nothing");
  text += ")";
  // A null pointer appends nothing. The cast picks the const char* overload, which a bare nullptr
  // would not settle clearly.
  text += static_cast<const char*>(nullptr);
  const char* buffer = text.getTerminatedBuffer();
  EXPECT_STREQ(buffer, "Initialization failed. (100% of nothing)");
  // Equal lengths show that the terminator stands right behind the text and that no zero byte
  // slipped in between the parts.
  EXPECT_EQ(std::strlen(buffer), text.size());
  EXPECT_EQ(KvString(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(KvString(std::string("abc")), "abc");
}

TEST(KvGeneralException, FormatsWithPrintfRules) {
  struct Case {
    const char* label;
    std::string message;
    std::string expected;
  };
  // Far longer than a usual fixed buffer: with the brackets the result has 20002 characters and
  // must not be cut.
  const std::string longText(20000, 'x');
  // The message is copied into a std::string because the exception that owns it is a temporary,
  // gone before the loop reads the cases. An argument is inserted once and not scanned again, so
  // the "%s" inside "100% (%s) done" stays as it is.
  const Case cases[] = {
      {"no placeholder", KvGeneralException("a:b", "Plain.").getMessage(),
       "Plain."},
      {"percent in argument",
       KvGeneralException("a:b", "%s", "100% (%s) done").getMessage(),
       "100% (%s) done"},
      {"two strings",
       KvGeneralException("a:b", "one %s two %s", "x", "y").getMessage(),
       "one x two y"},
      {"escaped percent", KvGeneralException("a:b", "50%% off").getMessage(),
       "50% off"},
      {"control characters",
       KvGeneralException("a:b", "line\n\t%s", "codec").getMessage(),
       "line\n\tcodec"},
      {"long", KvGeneralException("a:b", "[%s]", longText.c_str()).getMessage(),
       "[" + longText + "]"},
      {"empty", KvGeneralException("a:b", "%s", "").getMessage(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, c.expected) << c.label;
}

TEST(KvGeneralException, KeepsIdentifierIsAHostExceptionAndCopies) {
  static_assert(std::is_base_of_v<korvutil::KvException, KvGeneralException>);
  static_assert(std::is_base_of_v<std::exception, korvutil::KvException>);
  try {
    throw KvGeneralException("ZORBEL:read:readTimedOut",
                             "ZORBEL:read:readTimedOut");
  } catch (const korvutil::KvException& caught) {
    // The cast to a reference throws std::bad_cast if the caught object is of another type, so a
    // sliced exception would fail the test.
    const auto& error = dynamic_cast<const KvGeneralException&>(caught);
    const KvGeneralException copy = error;
    EXPECT_STREQ(copy.getIdentifier(), "ZORBEL:read:readTimedOut");
    EXPECT_STREQ(copy.getMessage(), "ZORBEL:read:readTimedOut");
    EXPECT_STREQ(copy.what(), copy.getMessage());
  }
}

// A reader as the plug-in writes one: assigns the protected members.
class AssigningReader : public lumbrixcore::FileReader {
 public:
  using FileReader::FileReader;
  std::int64_t readFrames(std::int64_t, std::int64_t, std::uint8_t*) override {
    return 0;
  }
  // Hands back the assigned member, so the count agrees with what getNumFrames reports.
  std::int64_t countFrames() override { return numFrames; }

  // The numbers belong together: 41.17 s at 44100 samples a second is 1815597 samples, and at
  // 29.97 frames a second about 1234 frames. The signed flag and both codec names are left out on
  // purpose, so that their defaults can be checked afterwards.
  void assignAll() {
    videoPresent = true;
    frameRate = 29.97;
    width = 640;
    height = 480;
    numFrames = 1234;
    bitDepth = 24;
    numColorChannels = 3;
    audioPresent = true;
    sampleRate = 44100.0;
    numBits = 16;
    duration = 41.17;
    numChannels = 2;
    numSamples = 1815597;
    setVideoFormatName("RGB24");
    setAudioFormatName("PCM");
  }
};

TEST(FileReader, StartsEmptyAndReturnsWhatTheReaderAssigned) {
  const KvString name("/tmp/clip.avi");
  AssigningReader reader(name);
  // The same object seen through the host's interface, so what assignAll writes shows here without
  // another step.
  const lumbrixcore::IFileReader& host = reader;
  EXPECT_EQ(host.getFilename(), "/tmp/clip.avi");
  EXPECT_FALSE(host.hasVideo());
  EXPECT_FALSE(host.hasAudio());
  EXPECT_EQ(host.getWidth(), 0u);
  EXPECT_EQ(host.getNumFrames(), 0);
  EXPECT_EQ(host.getDuration(), 0.0);
  EXPECT_EQ(host.getVideoFormat(), "");

  reader.assignAll();
  EXPECT_TRUE(host.hasVideo());
  // Exact comparison of doubles holds because the value is stored and returned, not computed.
  EXPECT_EQ(host.getFrameRate(), 29.97);
  EXPECT_EQ(host.getWidth(), 640u);
  EXPECT_EQ(host.getHeight(), 480u);
  EXPECT_EQ(host.getNumFrames(), 1234);
  EXPECT_EQ(host.getBitDepth(), 24u);
  EXPECT_EQ(host.getNumColorChannels(), 3u);
  EXPECT_FALSE(host.isVideoSigned());
  EXPECT_TRUE(host.hasAudio());
  EXPECT_EQ(host.getSampleRate(), 44100.0);
  EXPECT_EQ(host.getNumBits(), 16u);
  EXPECT_EQ(host.getDuration(), 41.17);
  EXPECT_EQ(host.getNumChannels(), 2u);
  EXPECT_EQ(host.getNumSamples(), 1815597u);
  EXPECT_EQ(host.getVideoFormat(), "RGB24");
  EXPECT_EQ(host.getAudioFormat(), "PCM");
  EXPECT_EQ(host.getVideoCodec(), "");
  EXPECT_EQ(host.getAudioCodec(), "");
}

TEST(FileFormatInfo, KeepsBothTextsThroughCopies) {
  std::vector<lumbrixplugin::FileFormatInfo> formats;
  formats.emplace_back("avi", "AVI file");
  formats.push_back(formats[0]);
  // Replacing the second entry must leave the first alone, which shows that the copy made by
  // push_back does not share its texts.
  formats[1] = lumbrixplugin::FileFormatInfo("asx", "ASX playlist");
  EXPECT_EQ(formats[0].getExtension(), "avi");
  EXPECT_EQ(formats[0].getDescription(), "AVI file");
  EXPECT_EQ(formats[1].getExtension(), "asx");
  EXPECT_EQ(formats[1].getDescription(), "ASX playlist");
}

}  // namespace
