// The benchmark's judge of delivered pictures. A film has no stamp, so the
// judge tells its frames apart by thumbnails; here a sample maker's video
// stands in for a film (its stamp ignored) so that every frame's true
// number is known.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/baseline_reader.h"
#include "bench/frame_judge.h"
#include "bench/peer_files.h"
#include "tests/support/temp_dir.h"
#include "tools/samples/sample_maker.h"

namespace {

using qfbench::BaselineReader;
using qfbench::ConvertPath;
using qfbench::FrameJudge;
using qfbench::PeerFile;

constexpr int kFrames = 24;

SampleSpec smallSpec() {
  SampleSpec spec;
  spec.container = Container::Avi;
  spec.codec = VideoCodec::Mpeg4;
  spec.width = 256;
  spec.height = 144;
  spec.rateNum = 24;
  spec.frames = kFrames;
  spec.gop = 6;
  return spec;
}

// The video written as a film would be: no stamp, reference pictures beside
// it.
PeerFile filmFrom(const SampleSpec& spec, const std::string& path) {
  writeSample(spec, path);
  PeerFile film;
  film.path = path;
  film.width = spec.width;
  film.height = spec.height;
  qfbench::writeReferencePictures(film.path, film.referencePath());
  return film;
}

// Each reader rounds its colour conversion its own way; the reference is
// made with the RGB24 path, so the GBRP one plays another reader.
class FilmJudge : public testing::TestWithParam<ConvertPath> {};

TEST_P(FilmJudge, TakesEveryFrameForItselfAndNeverForANeighbour) {
  qf_test::TempDir dir;
  const PeerFile film = filmFrom(smallSpec(), dir.file("film.avi"));
  const FrameJudge judge(film);
  ASSERT_EQ(judge.frames(), kFrames);

  BaselineReader reader(film.path, GetParam());
  std::vector<std::uint8_t> frame(reader.frameBytes());
  for (int n = 0; n < kFrames; ++n) {
    ASSERT_EQ(reader.readNext(1, frame.data()), 1) << "frame " << n;
    EXPECT_TRUE(judge.right(frame.data(), n)) << "frame " << n;
    if (n > 0) {
      EXPECT_FALSE(judge.right(frame.data(), n - 1)) << "frame " << n;
    }
    if (n + 1 < kFrames) {
      EXPECT_FALSE(judge.right(frame.data(), n + 1)) << "frame " << n;
    }
  }
  EXPECT_FALSE(judge.right(frame.data(), kFrames));
  EXPECT_FALSE(judge.right(frame.data(), -1));
}

INSTANTIATE_TEST_SUITE_P(Conversions, FilmJudge,
                         testing::Values(ConvertPath::Rgb24Split,
                                         ConvertPath::Gbrp),
                         [](const testing::TestParamInfo<ConvertPath>& info) {
                           return std::string(info.param == ConvertPath::Gbrp
                                                  ? "Gbrp"
                                                  : "Rgb24Split");
                         });

// Most of a film changes little from one frame to the next: here only a
// small square moves, so a neighbour is close to every picture and only
// being closer than its own reference gives it away. A reader that rounds
// differently (+-1 level here) still gets its frames judged right.
TEST(FilmJudge, TellsApartNeighboursThatDifferInASmallPart) {
  constexpr int kWidth = 512, kHeight = 288, kSquare = 16;
  const std::size_t plane = static_cast<std::size_t>(kWidth) * kHeight;
  auto picture = [&](int n, int wobble) {
    std::vector<std::uint8_t> rgb(3 * plane);
    for (std::size_t i = 0; i < rgb.size(); ++i)
      rgb[i] = static_cast<std::uint8_t>(120 + (wobble != 0 ? (i % 3) - 1 : 0));
    for (int c = 0; c < 3; ++c)
      for (int y = 100; y < 100 + kSquare; ++y)
        for (int x = n * kSquare; x < (n + 1) * kSquare; ++x)
          rgb[c * plane + static_cast<std::size_t>(y) * kWidth + x] = 250;
    return rgb;
  };
  qf_test::TempDir dir;
  PeerFile film;
  film.path = dir.file("film.avi");
  film.width = kWidth;
  film.height = kHeight;
  qfbench::ReferencePictures references(kWidth, kHeight);
  for (int n = 0; n < kFrames; ++n) references.add(picture(n, 0).data());
  references.save(film.referencePath());

  const FrameJudge judge(film);
  for (int n = 0; n < kFrames; ++n) {
    const auto delivered = picture(n, 1);
    EXPECT_TRUE(judge.right(delivered.data(), n)) << "frame " << n;
    for (int other : {n - 1, n + 1}) {
      if (other >= 0 && other < kFrames) {
        EXPECT_FALSE(judge.right(delivered.data(), other))
            << "frame " << n << " taken for " << other;
      }
    }
  }
}

TEST(FilmJudgeRefuses, APictureLikeNoFrameOfTheFilm) {
  qf_test::TempDir dir;
  const PeerFile film = filmFrom(smallSpec(), dir.file("film.avi"));
  const FrameJudge judge(film);
  const std::vector<std::uint8_t> black(
      3 * static_cast<std::size_t>(film.width) * film.height, 0);
  for (int n = 0; n < kFrames; ++n)
    EXPECT_FALSE(judge.right(black.data(), n)) << "frame " << n;
}

// A reference that a killed run left short, or none at all, must stop the
// figure with the file's name rather than judge against garbage.
TEST(FilmJudgeRefuses, AMissingOrCutShortReference) {
  qf_test::TempDir dir;
  const PeerFile film = filmFrom(smallSpec(), dir.file("film.avi"));
  const auto size = std::filesystem::file_size(film.referencePath());
  std::filesystem::resize_file(film.referencePath(), size / 2);
  try {
    FrameJudge judge(film);
    FAIL() << "a cut-short reference was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(film.referencePath()),
              std::string::npos)
        << error.what();
  }
  std::filesystem::remove(film.referencePath());
  EXPECT_THROW(FrameJudge{film}, std::runtime_error);
}

// The sample maker's own files are judged by their stamp, without any
// reference pictures.
TEST(StampedJudge, ReadsTheIndexEachFrameCarries) {
  qf_test::TempDir dir;
  PeerFile file;
  file.stamp = smallSpec();
  file.path = dir.file("stamped.avi");
  file.width = file.stamp->width;
  file.height = file.stamp->height;
  writeSample(*file.stamp, file.path);
  const FrameJudge judge(file);
  ASSERT_EQ(judge.frames(), kFrames);

  BaselineReader reader(file.path, ConvertPath::Rgb24Split);
  std::vector<std::uint8_t> frame(reader.frameBytes());
  for (int n = 0; n < kFrames; ++n) {
    ASSERT_EQ(reader.readNext(1, frame.data()), 1);
    EXPECT_TRUE(judge.right(frame.data(), n)) << "frame " << n;
    EXPECT_FALSE(judge.right(frame.data(), (n + 1) % kFrames)) << "frame " << n;
  }
}

}  // namespace
