// The ASX reader on playlists made to be expensive: refused beyond 1 MiB,
// and linear in what it reads below that. This binary runs under a short
// time-out (CMakeLists.txt): a reader quadratic in the nesting of elements
// takes a minute over the worst playlist the size limit lets through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "playlist_resolver.h"
#include "zedx/status.h"

namespace {

namespace fs = std::filesystem;
using zedx::av::resolveSource;

constexpr std::size_t kLimit = std::size_t{1} << 20;

class PlaylistLimits : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "qf-playlist-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    write("target.wmv", "not opened");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (fs::path(folder) / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  std::string folder;
};

// Elements opened and never closed, then references outside any entry: each
// reference sits under the whole stack of open elements.
TEST_F(PlaylistLimits, DeepUnclosedNestingIsRefusedQuickly) {
  std::string text = "<asx>";
  while (text.size() < kLimit / 2) text += "<a>";
  const std::string reference = "<ref href=\"\"/>";
  while (text.size() + reference.size() + 6 <= kLimit) text += reference;
  text += "</asx>";
  ASSERT_LE(text.size(), kLimit);
  EXPECT_EQ(resolveSource(write("deep.asx", text)).status,
            zedx::ZEDX_E_BAD_PLAYLIST);
}

// Well formed however deep: the entry at the bottom is found.
TEST_F(PlaylistLimits, DeepWellFormedNestingResolvesItsEntry) {
  const std::string entry = "<entry><ref href=\"target.wmv\"/></entry>";
  const std::string reference = "<ref href=\"\"/>";
  const std::size_t depth = kLimit / 4 / 7;
  std::string text = "<asx>";
  for (std::size_t i = 0; i < depth; ++i) text += "<a>";
  while (text.size() + reference.size() + entry.size() + 4 * depth + 6 <=
         kLimit) {
    text += reference;
  }
  text += entry;
  for (std::size_t i = 0; i < depth; ++i) text += "</a>";
  text += "</asx>";
  ASSERT_LE(text.size(), kLimit);
  zedx::av::ResolvedSource resolved = resolveSource(write("deep.asx", text));
  EXPECT_EQ(resolved.status, S_OK);
  EXPECT_EQ(fs::path(resolved.path), fs::path(folder) / "target.wmv");
}

TEST_F(PlaylistLimits, OneMebibyteIsReadAndOneByteMoreIsNot) {
  const std::string head = "<asx><entry><ref href=\"target.wmv\"/></entry>";
  const std::string tail = "</asx>";
  const std::string padding(kLimit - head.size() - tail.size() - 7, 'x');
  const std::string text = head + "<!--" + padding + "-->" + tail;
  ASSERT_EQ(text.size(), kLimit);
  EXPECT_EQ(resolveSource(write("full.asx", text)).status, S_OK);
  EXPECT_EQ(resolveSource(write("over.asx", text + "\n")).status,
            zedx::ZEDX_E_PLAYLIST_TOO_LARGE);
}

}  // namespace
