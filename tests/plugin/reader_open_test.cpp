// Opening a file: graph building with the format fallback, the opening
// errors, and the stream properties.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "korvbridge/kv_general_exception.h"
#include "plugin/controller.h"
#include "reader_support.h"
#include "zedx/exceptions.h"
#include "zedx/status.h"

namespace qf_test::plugin {
namespace {

using korvbridge::KvGeneralException;
using oxframekit::frametypes::RGB_8_3_INTERLEAVED;
using oxframekit::frametypes::YCBCR444_8_3_INTERLEAVED;
using Strings = std::vector<std::string>;

// Tests here script a fake graph, open a reader on it, then compare the fake's call log and the
// reader's state seen through the probe. The script must be complete before open, because opening
// already renders the graph.
class Opening : public ReaderTest {
 protected:
  // The host error that opening with script raises.
  KvGeneralException openingError(const Script& script) {
    // Only the host's exception type is caught, so anything else thrown while opening ends the
    // test as an unexpected exception. The error is returned by value because the caught reference
    // ends with the handler.
    try {
      open(script);
    } catch (const KvGeneralException& error) {
      return error;
    }
    // ADD_FAILURE records the failure and carries on, which a function returning a value needs:
    // the fatal assertions only compile in void functions. The placeholder matches no expected
    // identifier, so the caller's comparisons fail as well instead of crashing.
    ADD_FAILURE() << "the file opened";
    return KvGeneralException("none", "none");
  }
};

TEST_F(Opening, FirstFormatRendersRgb) {
  const auto reader = open(zedx::fake::makeScript(8, 4, 10));
  // The whole log is compared, so this also proves that an accepted first format triggers no
  // second reset or render, and that opening never starts the graph.
  EXPECT_EQ(zedx::fake::log(), (Strings{"reset", "setVideoCallback(0)",
                                        "render(format=0,flag=1)"}));
  const auto* callback = DXFileReaderProbe::videoCallback(*reader);
  // This must be fatal, since the lines below dereference the pointer.
  ASSERT_NE(callback, nullptr);
  EXPECT_EQ(callback->getFrameType(), RGB_8_3_INTERLEAVED);
  EXPECT_FALSE(callback->isCountOnly());
  ASSERT_NE(callback->getMediaInfo(), nullptr);
  EXPECT_EQ(callback->getMediaInfo()->getVideoWidth(), 8);
  EXPECT_EQ(DXFileReaderProbe::audioCallback(*reader), nullptr);
  // No destination and a zero counter are the idle state: a reader holds no host memory before its
  // first read.
  EXPECT_EQ(DXFileReaderProbe::destination(*reader), nullptr);
  EXPECT_EQ(DXFileReaderProbe::frameCounter(*reader), 0);
}

TEST_F(Opening, FallsBackToYCbCrWhenRgbFails) {
  Script script = zedx::fake::makeScript(8, 4, 10);
  // The index picks the attempt, which is also the format number. Only format 0 is refused here,
  // so the second attempt renders; its own reset must come before the new callback is set.
  script.renderStatus[0] = VFW_E_CANNOT_RENDER;
  const auto reader = open(script);
  EXPECT_EQ(
      zedx::fake::log(),
      (Strings{"reset", "setVideoCallback(0)", "render(format=0,flag=1)",
               "reset", "setVideoCallback(1)", "render(format=1,flag=1)"}));
  EXPECT_EQ(DXFileReaderProbe::videoCallback(*reader)->getFrameType(),
            YCBCR444_8_3_INTERLEAVED);
}

// One row gives the render status of both attempts and the error expected from them. The message
// is a std::string because some rows assemble it at run time from a status description.
struct FailureCase {
  const char* name;
  HRESULT first;
  HRESULT second;
  const char* identifier;
  std::string message;
};

// Table rows show by name in test output.
void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

// Opening already brings in the test base class, so only the parameter interface is added;
// TestWithParam would add a second copy of that base.
class OpeningFailure : public Opening,
                       public ::testing::WithParamInterface<FailureCase> {};

// The second attempt's status is final, whatever the first one was.
TEST_P(OpeningFailure, RaisesTheErrorOfTheFinalStatus) {
  const FailureCase& c = GetParam();
  Script script = zedx::fake::makeScript(8, 4, 10);
  script.renderStatus[0] = c.first;
  script.renderStatus[1] = c.second;
  // The codec names are set for every row, so the rows expecting an initialization error also
  // prove that the names stay out of other messages.
  script.missingCodecName = "XVID, DIV3";
  const KvGeneralException error = openingError(script);
  EXPECT_STREQ(error.getIdentifier(), c.identifier);
  EXPECT_EQ(error.getMessage(), c.message);
}

const std::string kCodecMessage =
    "The file requires the following codec(s) to be installed on your "
    "system:\n\tXVID, DIV3";

// The middle rows mix statuses to show which one counts. E_FAIL followed by VFW_E_CANNOT_CONNECT
// gives the codec error, while VFW_E_CANNOT_RENDER followed by another status gives the
// initialization error, although the first status alone would suggest missing codecs.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpeningFailure,
    ::testing::Values(
        FailureCase{"CannotRender", VFW_E_CANNOT_RENDER, VFW_E_CANNOT_RENDER,
                    "ZORBEL:Vorlune:codecnotfound", kCodecMessage},
        FailureCase{"CannotConnect", E_FAIL, VFW_E_CANNOT_CONNECT,
                    "ZORBEL:Vorlune:codecnotfound", kCodecMessage},
        FailureCase{
            "OtherStatus", VFW_E_CANNOT_RENDER, zedx::ZEDX_E_NOT_MEDIA_FILE,
            "ZORBEL:Vorlune:initializationError",
            "Initialization failed. (" +
                zedx::describeStatus(zedx::ZEDX_E_NOT_MEDIA_FILE) + ")"},
        FailureCase{"NotFound", VFW_E_NOT_FOUND, VFW_E_NOT_FOUND,
                    "ZORBEL:Vorlune:initializationError",
                    "Initialization failed. The video file referred to by "
                    "lumbrix may have been moved or renamed."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      // The name becomes the suffix of the test's name, so it must be unique within the table and
      // use only characters GoogleTest accepts there.
      return std::string(info.param.name);
    });

TEST_F(Opening, NoVideoDescriptionIsUnexpected) {
  Script script = zedx::fake::makeScript(8, 4, 10);
  // The render statuses are left alone, so rendering succeeds and the missing description alone
  // makes the opening fail.
  script.videoInfo.reset();
  const KvGeneralException error = openingError(script);
  EXPECT_STREQ(error.getIdentifier(), "ZORBEL:Vorlune:initializationError");
  EXPECT_EQ(error.getMessage(), "Initialization failed. (" +
                                    zedx::describeStatus(E_UNEXPECTED) + ")");
}

TEST_F(Opening, FilterCreationFailureInEitherAttempt) {
  const std::string prefix =
      "lumbrix requires a Windows system component that is not currently "
      "installed.\n Please install the latest version of Microsoft DirectX "
      "and Windows Media Player and restart ZORBEL.\n\nReason: ";
  for (const int attempt : {0, 1}) {
    Script script = zedx::fake::makeScript(8, 4, 10);
    // Refusing format 0 is what lets the loop reach attempt 1 at all.
    script.renderStatus[0] = E_FAIL;
    // The percent sign is deliberate test data: "% o" would be read as a conversion if the reason
    // were ever used as a printf format, and the message would no longer match.
    script.filterFailureAt[attempt] = "no decoder for 100% of it";
    const KvGeneralException error = openingError(script);
    EXPECT_STREQ(error.getIdentifier(), "ZORBEL:Vorlune:dshowerror");
    EXPECT_EQ(error.getMessage(), prefix + "no decoder for 100% of it")
        << "attempt " << attempt;
    // A filter failure in attempt 0 ends the opening without trying the fallback, so format 1 is
    // rendered zero times; with the failure in attempt 1 it is rendered once.
    EXPECT_EQ(zedx::fake::countInLog("render(format=1,flag=1)"),
              attempt == 1 ? 1u : 0u);
  }
}

TEST_F(Opening, UnknownLengthInSecondsOrSamplesFails) {
  const std::string message =
      "The duration of this file cannot be determined. The file specified "
      "cannot be read if it has no duration.";
  Script noSeconds = zedx::fake::makeScript(8, 4, 10);
  noSeconds.durationInSeconds.reset();
  Script noSamples = zedx::fake::makeScript(8, 4, 10);
  zedx::DXMediaInfo audio;
  audio.setAudio(44100, 16, 2);
  // This script describes an audio stream but gives no durationInSamples, unlike the audio rows of
  // Properties. Its length in seconds is known, so the missing sample count alone must cause the
  // error.
  noSamples.audioInfo = audio;
  for (const Script& script : {noSeconds, noSamples}) {
    const KvGeneralException error = openingError(script);
    EXPECT_STREQ(error.getIdentifier(), "ZORBEL:Vorlune:durationNotSupported:");
    EXPECT_EQ(error.getMessage(), message);
  }
}

TEST_F(Opening, UnknownLengthInFramesPositionsByTime) {
  // The last argument leaves the frame count unstated, which the reader reports as -1 rather than
  // as an error.
  const auto reader = open(zedx::fake::makeScript(8, 4, 10, 25.0, false));
  EXPECT_EQ(reader->getNumFrames(), -1);
  EXPECT_FALSE(DXFileReaderProbe::seekByFrames(*reader));
  // Two frames of 8 by 4 pixels with three one-byte channels: 3 * 8 * 4 * 2 = 192 bytes.
  std::vector<std::uint8_t> memory(3 * 8 * 4 * 2);
  // Clearing drops the calls made while opening, so the comparison below covers the read alone.
  zedx::fake::clearLog();
  EXPECT_EQ(reader->readFrames(0, 1, memory.data()), 2);
  // Even a reader that positions by time asks for frame 0 by number, as no time has been recorded
  // for it yet.
  EXPECT_EQ(upToRunEnd(zedx::fake::log()),
            (Strings{"stop", zedx::fake::positionInFramesCall(0), "start",
                     "stop"}));
}

struct PropertiesCase {
  const char* name;
  int format;  // the format the graph renders with
  bool audio;
};

void PrintTo(const PropertiesCase& row, std::ostream* out) { *out << row.name; }

class Properties : public ReaderTest,
                   public ::testing::WithParamInterface<PropertiesCase> {};

// The same expectations hold for both formats: a graph rendering YCbCr is still reported as RGB24
// with 24 bits, because that is what the host receives.
TEST_P(Properties, ComeFromTheGraph) {
  const PropertiesCase& c = GetParam();
  Script script = zedx::fake::makeScript(320, 240, 75, 29.97);
  // 75 / 29.97 is about 2.5025025, not exactly 2.5025, so the exact comparison below would notice
  // a duration computed from the frame count and rate.
  script.durationInSeconds = 2.5025;
  if (c.format == 1) {
    script.renderStatus[0] = E_FAIL;
  }
  if (c.audio) {
    zedx::DXMediaInfo audio;
    audio.setAudio(44100, 16, 2);
    audio.setFormatName("PCM");
    script.audioInfo = audio;
    script.durationInSamples = 110360;
  }
  const auto reader = open(script);
  EXPECT_EQ(reader->getFilename(), "clip.avi");
  EXPECT_TRUE(reader->hasVideo());
  EXPECT_EQ(reader->getFrameRate(), 29.97);
  EXPECT_EQ(reader->getWidth(), 320u);
  EXPECT_EQ(reader->getHeight(), 240u);
  EXPECT_EQ(reader->getNumFrames(), 75);
  EXPECT_EQ(reader->getDuration(), 2.5025);
  EXPECT_EQ(reader->getVideoFormat(), "RGB24");
  EXPECT_EQ(reader->getBitDepth(), 24u);
  EXPECT_EQ(reader->getNumColorChannels(), 3u);
  EXPECT_EQ(reader->getVideoCodec(), "");
  EXPECT_FALSE(reader->isVideoSigned());
  EXPECT_TRUE(DXFileReaderProbe::seekByFrames(*reader));
  if (c.audio) {
    EXPECT_TRUE(reader->hasAudio());
    EXPECT_EQ(reader->getSampleRate(), 44100.0);
    EXPECT_EQ(reader->getNumBits(), 16u);
    EXPECT_EQ(reader->getNumChannels(), 2u);
    EXPECT_EQ(reader->getAudioFormat(), "PCM");
    EXPECT_EQ(reader->getNumSamples(), 110360u);
  } else {
    // Without audio the getters return zeros and empty strings instead of raising an error.
    EXPECT_FALSE(reader->hasAudio());
    EXPECT_EQ(reader->getSampleRate(), 0.0);
    EXPECT_EQ(reader->getNumBits(), 0u);
    EXPECT_EQ(reader->getNumChannels(), 0u);
    EXPECT_EQ(reader->getAudioFormat(), "");
    EXPECT_EQ(reader->getNumSamples(), 0u);
  }
  EXPECT_EQ(reader->getAudioCodec(), "");
  // An audio stream is only described, never captured: there is no audio callback even in the rows
  // with audio.
  EXPECT_EQ(DXFileReaderProbe::audioCallback(*reader), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Properties,
    ::testing::Values(PropertiesCase{"RgbWithAudio", 0, true},
                      PropertiesCase{"RgbWithoutAudio", 0, false},
                      PropertiesCase{"YCbCrWithAudio", 1, true}),
    [](const ::testing::TestParamInfo<PropertiesCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(Opening, FailedOpeningLeavesTheControllerUsable) {
  quarryflow::Controller controller;
  Script broken = zedx::fake::makeScript(8, 4, 10);
  broken.renderStatus[0] = E_FAIL;
  // Both formats have to fail, or the fallback would open the file.
  broken.renderStatus[1] = E_FAIL;
  zedx::fake::setScript(broken);
  EXPECT_THROW(controller.createReader("broken.avi"), KvGeneralException);
  // Two attempts but one destruction: both use the same graph, and it is released although no
  // reader was ever handed out.
  EXPECT_EQ(zedx::fake::countInLog("destroyed"), 1u);
  EXPECT_EQ(zedx::fake::countInLog("start"), 0u);

  zedx::fake::setScript(zedx::fake::makeScript(8, 4, 10));
  // The same controller is used again on purpose. The reader is declared after it and is therefore
  // destroyed first.
  const std::unique_ptr<lumbrixcore::IFileReader> reader(
      controller.createReader("good.avi"));
  EXPECT_EQ(reader->getNumFrames(), 10);
}

}  // namespace
}  // namespace qf_test::plugin
