// Playlist resolution: which local file a playlist names, and which
// playlists are refused. Also a playlist rendered end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "frame_collector.h"
#include "playlist_resolver.h"
#include "samples.h"
#include "zedx/status.h"

namespace qf_test::graph {
namespace {

namespace fs = std::filesystem;
using zedx::av::resolveSource;

// Beside the playlists: target.wmv, sub/target.wmv, "my clip.wmv",
// "a&b.wmv" and "100%.wmv" (any content; the resolver does not open them),
// and pipe.wmv, a pipe (which nothing may open: it would block).
class PlaylistTest : public testing::Test {
 protected:
  // GoogleTest calls this once per suite and not once per test, so the folder and the files in it
  // are shared by the tests of a suite. Tests therefore add playlists under names of their own and
  // leave the target files as they are.
  static void SetUpTestSuite() {
    folder = (fs::path(scratchFolder()) / "playlists").string();
    fs::create_directories(fs::path(folder) / "sub");
    for (const char* name : {"target.wmv", "sub/target.wmv", "my clip.wmv",
                             "a&b.wmv", "100%.wmv"}) {
      writeText(at(name), "not opened");
    }
    // Each suite deriving from this one sets up again.
    if (!fs::exists(at("pipe.wmv"))) {
      // mkfifo fails with EEXIST when the path is already there, so without the check above the
      // second suite to run would fail its setup. The pipe has no writer, which is why opening it
      // for reading would block.
      ASSERT_EQ(mkfifo(at("pipe.wmv").c_str(), 0600), 0);
    }
  }
  // The name may hold a subfolder, as "sub/target.wmv" does, but must be relative: fs::path's
  // operator/ drops the left side when the right side is absolute.
  static std::string at(const std::string& name) {
    return (fs::path(folder) / name).string();
  }
  // Static because SetUpTestSuite fills it before a fixture object exists. It is empty until then,
  // so at() gives useful paths only after setup.
  static std::string folder;
};

std::string PlaylistTest::folder;

// One row of the table. The name serves twice, as the playlist's file name and as the test's name
// suffix, so it has to be unique and made of letters, digits or underscores.
struct PlaylistCase {
  const char* name;
  const char* text;  // "@" stands for the playlists' folder
  HRESULT status;
  // Refused rows leave this as "" and it is not read for them; the test checks for an empty
  // resolved path instead.
  const char* target;  // relative to the folder, when status is S_OK
};

const PlaylistCase kCases[] = {
    {"Relative",
     R"(<asx version="3.0"><entry><ref href="target.wmv"/></entry></asx>)",
     S_OK, "target.wmv"},
    {"MixedCase",
     R"(<ASX VERSION="3.0"><Entry><REF HREF='target.wmv' /></Entry></ASX>)",
     S_OK, "target.wmv"},
    {"SubFolder", R"(<asx><entry><ref href="sub/target.wmv"/></entry></asx>)",
     S_OK, "sub/target.wmv"},
    {"Backslashes", R"(<asx><entry><ref href="sub\target.wmv"/></entry></asx>)",
     S_OK, "sub/target.wmv"},
    {"Absolute", R"(<asx><entry><ref href="@/target.wmv"/></entry></asx>)",
     S_OK, "target.wmv"},
    {"FileUrl",
     R"(<asx><entry><ref href="file://@/my%20clip.wmv"/></entry></asx>)", S_OK,
     "my clip.wmv"},
    {"FileUrlLocalhost",
     R"(<asx><entry><ref href="FILE://localhost@/target.wmv"/></entry></asx>)",
     S_OK, "target.wmv"},
    {"Entity", R"(<asx><entry><ref href="a&amp;b.wmv"/></entry></asx>)", S_OK,
     "a&b.wmv"},
    {"EscapedRelative",
     R"(<asx><entry><ref href="my%20clip.wmv"/></entry></asx>)", S_OK,
     "my clip.wmv"},
    {"EscapedAbsolute",
     R"(<asx><entry><ref href="@/my%20clip.wmv"/></entry></asx>)", S_OK,
     "my clip.wmv"},
    {"PercentThatEscapesNothing",
     R"(<asx><entry><ref href="100%.wmv"/></entry></asx>)", S_OK, "100%.wmv"},
    {"PrologAndOtherElements",
     "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- list -->\n<asx version=\"3.0\">"
     "<title>Clips &amp; more</title><abstract><![CDATA[<b>x</b>]]></abstract>"
     "<entry><title>First</title>\n  <ref href=\"target.wmv\" />\n</entry>"
     "<entry><ref href=\"sub/target.wmv\"/></entry></asx>\n",
     S_OK, "target.wmv"},
    {"FirstEntryWithoutRef",
     R"(<asx><entry><title>x</title></entry><entry><ref href="sub/target.wmv"/></entry></asx>)",
     S_OK, "sub/target.wmv"},
    {"Http",
     R"(<asx><entry><ref href="http://example.com/v.wmv"/></entry></asx>)",
     zedx::ZEDX_E_REMOTE_REFERENCE, ""},
    {"Https",
     R"(<asx><entry><ref href="HTTPS://example.com/v.wmv"/></entry></asx>)",
     zedx::ZEDX_E_REMOTE_REFERENCE, ""},
    {"Mms", R"(<asx><entry><ref href="mms://example.com/v"/></entry></asx>)",
     zedx::ZEDX_E_REMOTE_REFERENCE, ""},
    {"Rtsp", R"(<asx><entry><ref href="rtsp://example.com/v"/></entry></asx>)",
     zedx::ZEDX_E_REMOTE_REFERENCE, ""},
    {"FileOnOtherHost",
     R"(<asx><entry><ref href="file://server/share/v.wmv"/></entry></asx>)",
     zedx::ZEDX_E_REMOTE_REFERENCE, ""},
    {"Unclosed", R"(<asx><entry><ref href="target.wmv"/></entry>)",
     zedx::ZEDX_E_BAD_PLAYLIST, ""},
    {"Mismatched", R"(<asx><entry><ref href="target.wmv"/></asx></entry>)",
     zedx::ZEDX_E_BAD_PLAYLIST, ""},
    {"UnquotedAttribute",
     R"(<asx><entry><ref href=target.wmv /></entry></asx>)",
     zedx::ZEDX_E_BAD_PLAYLIST, ""},
    {"UnknownEntity", R"(<asx><entry><ref href="a&nbsp;b.wmv"/></entry></asx>)",
     zedx::ZEDX_E_BAD_PLAYLIST, ""},
    {"TextAfterRoot",
     R"(<asx><entry><ref href="target.wmv"/></entry></asx> junk)",
     zedx::ZEDX_E_BAD_PLAYLIST, ""},
    {"TwoRoots",
     R"(<asx></asx><asx><entry><ref href="target.wmv"/></entry></asx>)",
     zedx::ZEDX_E_BAD_PLAYLIST, ""},
    {"OtherRoot",
     R"(<playlist><entry><ref href="target.wmv"/></entry></playlist>)",
     zedx::ZEDX_E_BAD_PLAYLIST, ""},
    {"NotXml", "just some words", zedx::ZEDX_E_BAD_PLAYLIST, ""},
    {"NoRef", R"(<asx version="3.0"><entry></entry></asx>)",
     zedx::ZEDX_E_BAD_PLAYLIST, ""},
    {"RefOutsideEntry", R"(<asx><ref href="target.wmv"/></asx>)",
     zedx::ZEDX_E_BAD_PLAYLIST, ""},
    {"EmptyHref", R"(<asx><entry><ref href="  "/></entry></asx>)",
     zedx::ZEDX_E_BAD_PLAYLIST, ""},
    {"MissingTarget", R"(<asx><entry><ref href="gone.wmv"/></entry></asx>)",
     VFW_E_NOT_FOUND, ""},
    {"FolderTarget", R"(<asx><entry><ref href="sub"/></entry></asx>)",
     zedx::ZEDX_E_NOT_REGULAR_FILE, ""},
    {"PipeTarget", R"(<asx><entry><ref href="pipe.wmv"/></entry></asx>)",
     zedx::ZEDX_E_NOT_REGULAR_FILE, ""},
    {"EscapedNul",
     R"(<asx><entry><ref href="file://@/a%00.wmv"/></entry></asx>)",
     zedx::ZEDX_E_BAD_PLAYLIST, ""},
};

// PlaylistTest already derives from testing::Test, so only the parameter interface is added;
// deriving from TestWithParam would bring in a second Test base.
class PlaylistCaseTest : public PlaylistTest,
                         public testing::WithParamInterface<PlaylistCase> {};

// Writes the row's playlist into the shared folder, where relative references find the target
// files, then compares both status and path.
TEST_P(PlaylistCaseTest, Resolves) {
  const PlaylistCase& c = GetParam();
  std::string text = c.text;
  for (std::size_t at = text.find('@'); at != std::string::npos;
       at = text.find('@', at)) {
    // The search resumes behind the inserted folder, so an "@" in the folder's own name is not
    // expanded again, which would never end. With the "@" at index 23 and a folder of 14
    // characters, the next search starts at 37.
    text.replace(at, 1, folder);
    at += folder.size();
  }
  std::string path = this->at(std::string(c.name) + ".asx");
  writeText(path, text);
  zedx::av::ResolvedSource resolved = resolveSource(path);
  EXPECT_EQ(resolved.status, c.status);
  if (c.status == S_OK) {
    // Compared as paths, not strings, so a doubled separator makes no difference. This does not
    // fold "..", which would still count as different.
    EXPECT_EQ(fs::path(resolved.path), fs::path(this->at(c.target)));
  } else {
    EXPECT_TRUE(resolved.path.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Playlists, PlaylistCaseTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PlaylistCase>& info) {
                           // GoogleTest appends this to the test's name, giving Resolves/Http
                           // instead of a bare row number.
                           return std::string(info.param.name);
                         });

// The same text is written under several names, so only the extension can account for the
// different results. The leading blanks and newline show that the playlist is recognised even when
// its root element is not at the first byte.
TEST_F(PlaylistTest, IsFollowedOnlyUnderItsOwnName) {
  const std::string text =
      "  \n<ASX version=\"3.0\"><entry><ref href=\"target.wmv\"/>"
      "</entry></ASX>";
  for (const char* name : {"list.avi", "list.mpg", "list.wmv", "list.txt"}) {
    writeText(at(name), text);
    EXPECT_EQ(resolveSource(at(name)).status, zedx::ZEDX_E_PLAYLIST_MISNAMED)
        << name;
  }
  // The upper-case extension must be accepted like the lower-case one.
  writeText(at("list.ASX"), text);
  zedx::av::ResolvedSource resolved = resolveSource(at("list.ASX"));
  EXPECT_EQ(resolved.status, S_OK);
  EXPECT_EQ(fs::path(resolved.path), fs::path(at("target.wmv")));
  // A media file is its own source.
  resolved = resolveSource(at("target.wmv"));
  EXPECT_EQ(resolved.status, S_OK);
  // A plain string comparison here, stricter than the one above: a media file's path has to come
  // back character for character.
  EXPECT_EQ(resolved.path, at("target.wmv"));
}

// The outer playlist leads through inner.asx to the video, so the resolved path must be the video
// and not the inner playlist.
TEST_F(PlaylistTest, FollowsANestedPlaylistButNotALoop) {
  writeText(at("inner.asx"),
            R"(<asx><entry><ref href="target.wmv"/></entry></asx>)");
  writeText(at("outer.asx"),
            R"(<asx><entry><ref href="inner.asx"/></entry></asx>)");
  zedx::av::ResolvedSource resolved = resolveSource(at("outer.asx"));
  EXPECT_EQ(resolved.status, S_OK);
  EXPECT_EQ(fs::path(resolved.path), fs::path(at("target.wmv")));

  writeText(at("loop.asx"),
            R"(<asx><entry><ref href="loop.asx"/></entry></asx>)");
  // The playlist names itself, so following it without a bound would not end; it has to come back
  // as a bad playlist.
  EXPECT_EQ(resolveSource(at("loop.asx")).status, zedx::ZEDX_E_BAD_PLAYLIST);
}

TEST(PlaylistGraph, RendersTheReferencedFileFromAnotherFolder) {
  const Sample& s = sample("asx_wmv2_40f");
  ASSERT_TRUE(s.error.empty()) << s.error;
  // The sample's playlist names its video by bare file name; a copy of the
  // playlist elsewhere must name the same file by a relative path.
  fs::path other = fs::path(scratchFolder()) / "elsewhere";
  // The folder lies directly under the scratch folder, so the "../" written below climbs exactly
  // one level. The test thus relies on the sample's video being directly in the scratch folder.
  fs::create_directories(other);
  // The extension is appended, not substituted: a sample path ending in "clip.asx" gives
  // "clip.asx.wmv".
  std::string video = fs::path(s.path + ".wmv").filename().string();
  std::string playlist = (other / "copy.asx").string();
  writeText(playlist, "<asx version=\"3.0\"><entry><ref href=\"../" + video +
                          "\"/></entry></asx>");
  OpenGraph open = openGraph(playlist);
  ASSERT_TRUE(open.graph);
  HostRun run = runLikeHost(*open.graph, *open.collector);
  // An ASSERT, so the test stops here on a wrong count, before back() could be called on an empty
  // list. With 40 frames specified, the last index must then be 39.
  ASSERT_EQ(static_cast<int>(run.frames.size()), s.sampleSpec.frames);
  EXPECT_EQ(run.frames.back().index, s.sampleSpec.frames - 1);
}

}  // namespace
}  // namespace qf_test::graph
