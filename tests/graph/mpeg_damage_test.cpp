// The MPEG reader on damaged program streams: spans zeroed or overwritten,
// pack headers and packet lengths garbled, files cut short. The scan ends,
// every unit it lists is one FFmpeg's demuxer and parser find too (the walk
// resynchronises as FFmpeg's does) and reads back the same bytes however it
// is reached, and a cut file lists no unit the cut left incomplete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mpeg_oracle.h"
#include "samples.h"
#include "tests/support/file_bytes.h"
#include "zedx_av/av_ptr.h"

namespace qf_test::graph {
namespace {

using zedx::av::PacketReader;
using Step = PacketReader::Step;

struct Base {
  std::string name;
  std::vector<std::string> args;
  bool programStream = true;
};

void PrintTo(const Base& base, std::ostream* out) { *out << base.name; }

// MPEG-1 pictures are written with 16 slice threads: FFmpeg's encoder then
// starts a slice on each picture's last row whatever the machine, so that a
// unit the end of the file cut through can be told from a whole one.
std::vector<Base> bases() {
  const std::vector<std::string> video = {"-f", "lavfi", "-i",
                                          "testsrc2=s=352x288:r=25:d=2"};
  const std::vector<std::string> audio = {"-f", "lavfi", "-i", "sine=d=2"};
  const auto with = [](std::vector<std::string> a,
                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> mpeg1 = {"-c:v", "mpeg1video", "-b:v",
                                          "150k", "-threads",   "16"};
  return {
      {"damage_vob.mpg", with(with(video, audio), {"-c:v", "mpeg2video", "-c:a",
                                                   "ac3", "-f", "vob"})},
      {"damage_mpeg1.mpg",
       with(with(video, audio), with(mpeg1, {"-f", "mpeg"}))},
      {"damage_es2.m2v",
       with(video, {"-c:v", "mpeg2video", "-f", "mpeg2video"}), false},
      {"damage_es1.m1v", with(video, with(mpeg1, {"-f", "mpeg1video"})), false},
  };
}

using Mutation = std::function<void(std::string& bytes, std::mt19937& random)>;

struct Damage {
  std::string name;
  Mutation apply;
  bool cut = false;
  // Garbles the program stream's packets.
  bool packets = false;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

Mutation fill(double at, std::size_t length, bool zeros) {
  return [=](std::string& bytes, std::mt19937& random) {
    const auto start = static_cast<std::size_t>(at * bytes.size());
    for (std::size_t i = start; i < std::min(bytes.size(), start + length);
         ++i) {
      bytes[i] = zeros ? 0 : static_cast<char>(random());
    }
  };
}

// Random bytes over `length` bytes after the start code of every `every`th
// start code `code` that begins a packet or pack.
Mutation garble(std::uint8_t code, int every, std::size_t length) {
  return [=](std::string& bytes, std::mt19937& random) {
    const std::string start =
        std::string("\0\0\1", 3) + static_cast<char>(code);
    int seen = 0;
    for (std::size_t at = bytes.find(start); at != std::string::npos;
         at = bytes.find(start, at + 4)) {
      if (++seen % every != 0) continue;
      for (std::size_t i = at + 4; i < std::min(bytes.size(), at + 4 + length);
           ++i) {
        bytes[i] = static_cast<char>(random());
      }
    }
  };
}

Mutation cutAt(std::function<std::size_t(std::size_t)> keep) {
  return [=](std::string& bytes, std::mt19937&) {
    bytes.resize(keep(bytes.size()));
  };
}

std::vector<Damage> damages() {
  std::vector<Damage> all = {
      {"zero_byte", fill(0.4, 1, true)},
      {"zero_100", fill(0.23, 100, true)},
      {"zero_5000", fill(0.5, 5000, true)},
      {"zero_40000", fill(0.3, 40000, true)},
      {"random_3000", fill(0.61, 3000, false)},
      {"random_pack_headers", garble(0xBA, 3, 10), false, true},
      {"random_video_lengths", garble(0xE0, 7, 2), false, true},
      {"random_video_headers", garble(0xE0, 5, 6), false, true},
      {"random_audio_lengths", garble(0xBD, 2, 2), false, true},
  };
  for (double keep : {0.25, 0.503, 0.777}) {
    all.push_back({"cut_" + std::to_string(static_cast<int>(keep * 1000)),
                   cutAt([keep](std::size_t size) {
                     return static_cast<std::size_t>(keep * size);
                   }),
                   true});
  }
  all.push_back({"cut_at_pack", cutAt([](std::size_t size) {
                   return size * 6 / 10 / 2048 * 2048;
                 }),
                 true});
  return all;
}

std::string packetBytes(const AVPacket& packet) {
  return {reinterpret_cast<const char*>(packet.data),
          static_cast<std::size_t>(packet.size)};
}

using Damaged = std::tuple<Base, Damage>;

std::vector<Damaged> damagedFiles() {
  std::vector<Damaged> all;
  for (const Base& base : bases()) {
    for (const Damage& damage : damages()) {
      if (base.programStream || !damage.packets) all.emplace_back(base, damage);
    }
  }
  return all;
}

class MpegReaderDamage : public testing::TestWithParam<Damaged> {};

TEST_P(MpegReaderDamage, ListsOnlyWholeUnitsThatReadBackAlike) {
  const Base& base = std::get<0>(GetParam());
  const Damage& damage = std::get<1>(GetParam());
  const std::string& whole = ffmpegFile(base.name, base.args);
  std::string bytes = readBytes(whole);
  std::mt19937 random(18);
  damage.apply(bytes, random);
  const std::string path = scratchPath(damage.name + "_" + base.name);
  writeBytes(path, bytes);

  OpenedMpeg opened = openMpeg(path);
  const Listed scanned = scanWhileReady(*opened.reader, 7);
  ASSERT_EQ(scanned.last, Step::End);
  ASSERT_FALSE(scanned.pictures.empty());

  // Every unit is one of FFmpeg's packets, in the same order; FFmpeg's
  // others hold no picture (the pieces of pictures damage split) but for
  // its last, which damage may have cut short.
  const MpegPackets theirs = demuxedPackets(path);
  const std::string pictureCode("\0\0\1\0", 4);
  std::size_t matched = 0;
  for (std::size_t i = 0; i <= scanned.data.size(); ++i) {
    for (;
         matched < theirs.data.size() &&
         (i == scanned.data.size() || theirs.data[matched] != scanned.data[i]);
         ++matched) {
      if (matched + 1 == theirs.data.size()) continue;
      EXPECT_EQ(theirs.data[matched].find(pictureCode), std::string::npos)
          << "FFmpeg's packet " << matched << " is not listed";
    }
    if (i == scanned.data.size()) break;
    ASSERT_LT(matched, theirs.data.size()) << "unit " << i << " is no packet";
    ++matched;
  }

  // Read back alike in any order, twice.
  std::vector<std::int64_t> order(scanned.pictures.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int64_t n : order) {
      ASSERT_EQ(opened.reader->read(scanned.pictures, n, false, packet.get()),
                Step::Ready)
          << "picture " << n;
      ASSERT_TRUE(packetBytes(*packet) == scanned.data[n]) << "picture " << n;
    }
    std::sort(order.begin(), order.end());
  }

  if (!damage.cut) return;
  // A cut file: the units of the whole file up to the cut, less the one it
  // cut through, which FFmpeg hands on as it is.
  const Listed full = scanWhileReady(*openMpeg(whole).reader, 7);
  for (std::size_t i = 0; i < scanned.data.size(); ++i) {
    ASSERT_TRUE(scanned.data[i] == full.data[i]) << "unit " << i;
  }
  const bool lastIsPartial =
      theirs.data.back() != full.data[theirs.data.size() - 1];
  EXPECT_EQ(scanned.data.size(), theirs.data.size() - (lastIsPartial ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Damaged, MpegReaderDamage,
                         testing::ValuesIn(damagedFiles()),
                         [](const testing::TestParamInfo<Damaged>& info) {
                           std::string base = std::get<0>(info.param).name;
                           base = base.substr(7, base.find('.') - 7);
                           return std::get<1>(info.param).name + "_" + base;
                         });

}  // namespace
}  // namespace qf_test::graph
