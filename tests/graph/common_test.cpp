/*
 * Checks the small pieces the graph wrapper shares, with no graph built and no media file opened.
 * The status texts come first, because the exception tests then compare an exception's fallback
 * message with what describeStatus gives. The callback tests call the COM entry points directly on
 * the test's own thread and look at what reaches onBuffer. The tests share no state, so they can
 * run in any order.
 */
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hresult.h"
#include "zedx/exceptions.h"
#include "zedx/media_cb.h"
#include "zedx/media_info.h"
#include "zedx/status.h"

namespace {

using zedx::describeStatus;

TEST(DescribeStatus, GivesPlainWordsForEveryNamedStatus) {
  struct Case {
    HRESULT status;
    const char* expected;  // null: any distinct text will do
  };
  const Case cases[] = {
      {S_OK, nullptr},
      {S_FALSE, nullptr},
      {E_NOTIMPL, nullptr},
      {E_NOINTERFACE, nullptr},
      {E_POINTER, nullptr},
      {E_FAIL, nullptr},
      {E_UNEXPECTED, nullptr},
      {E_OUTOFMEMORY, nullptr},
      {E_INVALIDARG, nullptr},
      {VFW_E_NOT_FOUND, nullptr},
      {VFW_E_CANNOT_CONNECT, nullptr},
      {VFW_E_CANNOT_RENDER, nullptr},
      {zedx::ZEDX_E_NOT_MEDIA_FILE,
       "The file is not a media file that can be read"},
      {zedx::ZEDX_E_NO_VIDEO_STREAM, "The file has no video stream"},
      {zedx::ZEDX_E_BAD_PLAYLIST,
       "The playlist is malformed or names no entry"},
      {zedx::ZEDX_E_REMOTE_REFERENCE,
       "The playlist refers to a remote location, which is not opened"},
      {zedx::ZEDX_E_READ_FAILED, "The file could not be read"},
      {zedx::ZEDX_E_NOT_RENDERED, nullptr},
      {zedx::ZEDX_E_NOT_REGULAR_FILE, nullptr},
      {zedx::ZEDX_E_UNSUPPORTED_FORMAT, nullptr},
      {zedx::ZEDX_E_PLAYLIST_TOO_LARGE, nullptr},
      {zedx::ZEDX_E_PICTURE_TOO_LARGE, nullptr},
  };
  // Holds the texts of all cases so far, so a new status that reuses another's wording fails even
  // where its expected text is null.
  std::set<std::string> seen;
  for (const Case& c : cases) {
    const std::string text = describeStatus(c.status);
    SCOPED_TRACE(text);
    EXPECT_FALSE(text.empty());
    // The fallback for unlisted codes begins with these words, so a status left out of
    // describeStatus fails here.
    EXPECT_EQ(text.find("Unknown error"), std::string::npos);
    if (c.expected) {
      EXPECT_EQ(text, c.expected);
    }
    EXPECT_TRUE(seen.insert(text).second) << "two statuses read alike";
  }
}

TEST(DescribeStatus, UnknownStatusesShowTheirCodeInUpperCaseHex) {
  // The cast is needed because 0x8000000A is above the largest signed 32-bit value, 0x7FFFFFFF.
  EXPECT_EQ(describeStatus(static_cast<HRESULT>(0x8000000Au)),
            "Unknown error 0x8000000A");
  EXPECT_EQ(describeStatus(-1), "Unknown error 0xFFFFFFFF");
  // Shows both the padding to eight digits and the upper case: abcdef becomes 00ABCDEF.
  EXPECT_EQ(describeStatus(0x00abcdef), "Unknown error 0x00ABCDEF");
}

TEST(HRException, EmptyMessageDescribesTheStatusOtherwiseKeepsIt) {
  const zedx::HRException described(zedx::ZEDX_E_NO_VIDEO_STREAM, "");
  EXPECT_STREQ(described.getMessage(), "The file has no video stream");
  EXPECT_EQ(described.getStatus(), zedx::ZEDX_E_NO_VIDEO_STREAM);
  // A null message must take the same fallback as an empty one.
  EXPECT_EQ(zedx::HRException(E_FAIL, nullptr).getMessage(),
            describeStatus(E_FAIL));
  EXPECT_STREQ(zedx::HRException(0x12345, "").getMessage(),
               "Unknown error 0x00012345");

  const zedx::HRException kept(E_FAIL, "Decoder 'h264' cannot be opened");
  EXPECT_STREQ(kept.getMessage(), "Decoder 'h264' cannot be opened");
  EXPECT_STREQ(kept.what(), kept.getMessage());

  try {
    // Caught as the base class, so this also covers the derived constructor passing status and
    // empty message on.
    throw zedx::FilterCreationException(E_OUTOFMEMORY, "");
  } catch (const zedx::HRException& error) {
    EXPECT_EQ(error.getMessage(), describeStatus(E_OUTOFMEMORY));
  }
  EXPECT_STREQ(zedx::DurationUnsupportedException("no frame count").what(),
               "no frame count");
}

class RecordingCallback : public zedx::IMediaCB {
 public:
  void onBuffer(double sampleTime, IMediaSample* sample) override {
    times.push_back(sampleTime);
    samples.push_back(sample);
  }
  std::vector<double> times;
  std::vector<IMediaSample*> samples;
  ~RecordingCallback() override = default;
};

TEST(IMediaCB, ForwardsSamplesAndNeverEndsItsOwnLife) {
  auto callback = std::make_unique<RecordingCallback>();
  // Starts out non-null, so the null check below proves that QueryInterface cleared it.
  void* object = callback.get();
  EXPECT_EQ(callback->QueryInterface(GUID{}, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(callback->AddRef(), 0u);
    EXPECT_GT(callback->Release(), 0u);
  }
  EXPECT_GT(callback->Release(), 0u);  // an extra release frees nothing
  // The callback is used again below, so destroy must leave the object alive; the unique_ptr stays
  // its owner.
  callback->destroy();

  EXPECT_EQ(callback->SampleCB(1.5, nullptr), S_OK);
  EXPECT_EQ(callback->times, std::vector<double>{1.5});
  std::uint8_t byte = 0;
  // BufferCB must refuse without calling onBuffer, so the count of recorded times stays at 1.
  EXPECT_EQ(callback->BufferCB(2.0, &byte, 1), E_NOTIMPL);
  EXPECT_EQ(callback->times.size(), 1u);
}

TEST(DXMediaInfo, CopyKeepsEveryField) {
  zedx::DXMediaInfo info;
  info.setVideo(320, 240, 25.0);
  info.setAudio(48000, 16, 2);
  info.setFormatName("avi");
  const zedx::DXMediaInfo copy = info;
  // Changing the source after the copy shows whether the two share the name's storage.
  info.setFormatName("changed");
  EXPECT_EQ(copy.getVideoWidth(), 320);
  EXPECT_EQ(copy.getVideoHeight(), 240);
  EXPECT_EQ(copy.getAverageFrameRate(), 25.0);
  EXPECT_EQ(copy.getAudioSampleRate(), 48000);
  EXPECT_EQ(copy.getAudioBitDepth(), 16);
  EXPECT_EQ(copy.getAudioNumChannels(), 2);
  EXPECT_EQ(copy.getFormatName(), "avi");
}

}  // namespace
