#include "bench/frame_judge.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "bench/baseline_reader.h"

namespace qfbench {
namespace {

// A 32 x 18 grid of block means per channel: coarse enough to ignore how a
// reader rounds its colour conversion, fine enough to see motion between
// neighbouring frames of a film.
constexpr int kGridX = 32;
constexpr int kGridY = 18;
constexpr std::size_t kThumbValues = 3 * kGridX * kGridY;

// A picture further than this (mean absolute difference, in 8-bit levels)
// from its own reference is wrong whatever its neighbours look like.
constexpr float kMaxDistance = 8.0f;
// A picture as close to another frame's reference as to its own, within
// this, still counts as its own: a still shot has identical frames. Kept
// small because a small moving object shifts the distance by well under a
// level; a reader that rounds its conversion differently moves both
// distances alike.
constexpr float kTie = 0.05f;

constexpr char kMagic[] = "qfref1";

std::vector<float> thumbnail(const std::uint8_t* planar, int width,
                             int height) {
  std::vector<float> thumb(kThumbValues);
  const std::size_t plane =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (int c = 0; c < 3; ++c) {
    const std::uint8_t* p = planar + static_cast<std::size_t>(c) * plane;
    for (int by = 0; by < kGridY; ++by) {
      const int y0 = by * height / kGridY, y1 = (by + 1) * height / kGridY;
      for (int bx = 0; bx < kGridX; ++bx) {
        const int x0 = bx * width / kGridX, x1 = (bx + 1) * width / kGridX;
        std::uint64_t sum = 0;
        for (int y = y0; y < y1; ++y) {
          const std::uint8_t* row = p + static_cast<std::size_t>(y) * width;
          for (int x = x0; x < x1; ++x) sum += row[x];
        }
        const auto pixels =
            static_cast<double>(std::max(1, (y1 - y0) * (x1 - x0)));
        thumb[static_cast<std::size_t>((c * kGridY + by) * kGridX + bx)] =
            static_cast<float>(static_cast<double>(sum) / pixels);
      }
    }
  }
  return thumb;
}

float distance(const float* a, const float* b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < kThumbValues; ++i) sum += std::fabs(a[i] - b[i]);
  return static_cast<float>(sum / static_cast<double>(kThumbValues));
}

}  // namespace

ReferencePictures::ReferencePictures(int width, int height)
    : width(width), height(height) {}

void ReferencePictures::add(const std::uint8_t* planarRgb) {
  const auto thumb = thumbnail(planarRgb, width, height);
  thumbnails.insert(thumbnails.end(), thumb.begin(), thumb.end());
  ++frames;
}

void ReferencePictures::save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kMagic << " " << width << " " << height << " " << frames << "\n";
  out.write(reinterpret_cast<const char*>(thumbnails.data()),
            static_cast<std::streamsize>(thumbnails.size() * sizeof(float)));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeReferencePictures(const std::string& videoPath,
                            const std::string& referencePath) {
  BaselineReader reader(videoPath, ConvertPath::Rgb24Split);
  std::vector<std::uint8_t> frame(reader.frameBytes());
  ReferencePictures references(reader.width(), reader.height());
  while (reader.readNext(1, frame.data()) == 1) references.add(frame.data());
  references.save(referencePath);
}

FrameJudge::FrameJudge(const PeerFile& file)
    : width(file.width), height(file.height), stamp(file.stamp) {
  if (stamp) {
    count = stamp->frames;
    return;
  }
  std::ifstream in(file.referencePath(), std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  in >> magic >> w >> h >> count;
  in.get();
  if (!in || magic != kMagic || w != width || h != height || count <= 0)
    throw std::runtime_error("no reference pictures in " +
                             file.referencePath() +
                             "; delete it to have it written again");
  references.resize(static_cast<std::size_t>(count) * kThumbValues);
  in.read(reinterpret_cast<char*>(references.data()),
          static_cast<std::streamsize>(references.size() * sizeof(float)));
  if (!in)
    throw std::runtime_error(file.referencePath() +
                             " is cut short; delete it to have it written "
                             "again");
}

bool FrameJudge::right(const std::uint8_t* planarRgb, std::int64_t n) const {
  if (n < 0 || n >= count) return false;
  if (stamp)
    return readFrameIndex(planarRgb, width, height) == expectedIndex(*stamp, n);
  const auto thumb = thumbnail(planarRgb, width, height);
  const float own =
      distance(thumb.data(),
               references.data() + static_cast<std::size_t>(n) * kThumbValues);
  if (own > kMaxDistance) return false;
  for (std::int64_t k = 0; k < count; ++k) {
    if (k == n) continue;
    const float other =
        distance(thumb.data(), references.data() +
                                   static_cast<std::size_t>(k) * kThumbValues);
    if (other + kTie < own) return false;
  }
  return true;
}

}  // namespace qfbench
