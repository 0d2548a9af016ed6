// The packet reader over FFmpeg's demuxer, on ASF and WMV files the ffmpeg
// program writes (and copies with a data packet repeated, or cut), and on
// other containers it stands in for: every picture read in any order is
// exactly the packet its scan listed.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "demuxer_reader.h"
#include "ffmpeg_files.h"
#include "packet_reader_checks.h"
#include "samples.h"
#include "tests/support/file_bytes.h"
#include "tools/samples/foreign_files.h"

namespace qf_test::graph {
namespace {

using zedx::av::DemuxerReader;
using Step = zedx::av::PacketReader::Step;

// Gives two seconds at 25 pictures a second, so 50 pictures. ffmpeg applies options to the file
// named after them, so the encoding options have to follow every input, the optional sine tone
// included.
std::vector<std::string> made(const std::vector<std::string>& encoding,
                              bool sound) {
  std::vector<std::string> arguments = {
      "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2"};
  if (sound) {
    for (const char* a :
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"}) {
      arguments.push_back(a);
    }
  }
  arguments.insert(arguments.end(), encoding.begin(), encoding.end());
  return arguments;
}

// The name serves as file name, as key of the copies and, up to its first dot, as test name, so it
// must be unique in each of these uses. Cases that leave out the last two fields use the file as
// ffmpeg wrote it.
struct FileCase {
  const char* name;
  std::vector<std::string> arguments;
  // A copy with this data packet overwritten by the one before it; 0: none.
  int repeatedAt = 0;
  // A copy cut to this fraction of the file; 0: whole.
  double cutTo = 0;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

// The file ffmpeg wrote, before any change.
const std::string& wholeFileFor(const FileCase& c) {
  // The changed copy takes the plain name, so the file it is made from gets a prefix; otherwise
  // the two would share one name.
  return c.repeatedAt == 0 && c.cutTo == 0
             ? ffmpegFile(c.name, c.arguments)
             : ffmpegFile(std::string("whole_") + c.name, c.arguments);
}

// Makes each changed copy once per run and hands out a reference into a static map. Map entries
// stay where they are when others are added, so the references remain valid.
const std::string& fileFor(const FileCase& c) {
  const std::string& whole = wholeFileFor(c);
  if (c.repeatedAt == 0 && c.cutTo == 0) return whole;
  static std::map<std::string, std::string> copies;
  auto found = copies.find(c.name);
  if (found != copies.end()) return found->second;
  const std::string path = scratchPath(c.name);
  if (c.repeatedAt > 0) {
    writeAsfPacketRepeated(whole, path, c.repeatedAt, c.repeatedAt - 1);
  } else {
    const std::string bytes = readBytes(whole);
    // The length is rounded down, so any file that isn't empty loses at least one byte: 50,005
    // bytes cut to 0.9999 keep 49,999.
    writeBytes(path, bytes.substr(
                         0, static_cast<std::size_t>(
                                static_cast<double>(bytes.size()) * c.cutTo)));
  }
  return copies.emplace(c.name, path).first->second;
}

// Tests below pick cases by position: 1 for a file with sound, 5 for the one with a repeated
// packet. New cases belong at the end.
const FileCase kAsfCases[] = {
    {"wmv2.wmv", made({"-c:v", "wmv2"}, false)},
    {"wmv2_audio.wmv", made({"-c:v", "wmv2"}, true)},
    {"wmv1_audio.asf", made({"-c:v", "wmv1"}, true)},
    {"wmv1_100k.wmv", made({"-c:v", "wmv1", "-b:v", "100k"}, false)},
    {"wmv2_100k_audio.wmv", made({"-c:v", "wmv2", "-b:v", "100k"}, true)},
    {"wmv2_repeated.wmv", made({"-c:v", "wmv2"}, true), 12},
    {"wmv2_cut_one_byte.wmv", made({"-c:v", "wmv2"}, false), 0, 0.9999},
    {"wmv2_cut_half.wmv", made({"-c:v", "wmv2"}, true), 0, 0.5},
    // Containers with readers of their own, read the fallback's way.
    {"mpeg4_b2.avi", made({"-c:v", "mpeg4", "-bf", "2"}, true)},
    {"mpeg1video_b2.mpg", made({"-c:v", "mpeg1video", "-bf", "2"}, true)},
};

std::unique_ptr<DemuxerReader> openDemuxerReader(
    const std::string& path, int stream,
    const std::atomic<bool>* stop = nullptr) {
  auto reader =
      std::make_unique<DemuxerReader>(openShared(path), path, stream, stop);
  // An ASSERT needs a function returning void, so a failed open is only recorded here and the
  // reader is still returned.
  EXPECT_EQ(reader->open(), S_OK) << path;
  return reader;
}

class DemuxedFiles : public testing::TestWithParam<FileCase> {};

TEST_P(DemuxedFiles, EveryPictureReadsAsTheScanListedIt) {
  const std::string& path = fileFor(GetParam());
  Demuxed oracle = demuxVideo(path);
  if (GetParam().cutTo != 0) {
    // FFmpeg hands out the part of the last picture the cut left: no
    // picture of the file.
    const Demuxed whole = demuxVideo(wholeFileFor(GetParam()));
    std::size_t kept = 0;
    // Keeps the leading packets whose data equals the whole file's and stops at the first that
    // differs. If 25 packets come out and the last is shortened, kept ends at 24 and the resize
    // drops that one. The at() throws should the cut file ever give more packets than the whole
    // one.
    while (kept < oracle.packets.size() &&
           oracle.packets[kept].data == whole.packets.at(kept).data) {
      ++kept;
    }
    oracle.packets.resize(kept);
  }
  std::unique_ptr<DemuxerReader> reader =
      openDemuxerReader(path, oracle.stream);
  const Listed listed = scanAll(*reader);
  // Has to end the test on a mismatch, because the loop indexes both lists with the same number.
  ASSERT_EQ(listed.pictures.size(), oracle.packets.size());
  for (std::size_t i = 0; i < listed.pictures.size(); ++i) {
    EXPECT_EQ(listed.data[i], oracle.packets[i].data) << i;
    EXPECT_EQ(listed.pictures[i].pts, oracle.packets[i].pts) << i;
    EXPECT_EQ(listed.pictures[i].pos, oracle.packets[i].pos) << i;
    EXPECT_EQ(listed.pictures[i].key, oracle.packets[i].key) << i;
    EXPECT_EQ(listed.pictures[i].check,
              zedx::av::packetFingerprint(
                  reinterpret_cast<const std::uint8_t*>(listed.data[i].data()),
                  listed.data[i].size()));
  }
  expectReadsAsListed(
      *reader, listed,
      shuffledThenInOrder(static_cast<std::int64_t>(listed.pictures.size())));
}

INSTANTIATE_TEST_SUITE_P(FfmpegMade, DemuxedFiles, testing::ValuesIn(kAsfCases),
                         [](const testing::TestParamInfo<FileCase>& info) {
                           std::string name = info.param.name;
                           // GoogleTest doesn't accept a dot in a test name, so mpeg4_b2.avi
                           // becomes mpeg4_b2. Two names differing only in their extension would
                           // clash.
                           name.erase(name.find('.'));
                           return name;
                         });

TEST(DemuxerReader, AsfFramesCarryTheirOwnTimes) {
  const std::string& path = fileFor(kAsfCases[1]);
  std::unique_ptr<DemuxerReader> reader = openDemuxerReader(path, 0);
  EXPECT_FALSE(reader->frameRate());
  // Compares the values of the fractions, not their fields. With ticks of a millisecond, pictures
  // at 25 a second lie 40 ticks apart.
  EXPECT_EQ(av_cmp_q(reader->timeBase(), AVRational{1, 1000}), 0);
  EXPECT_FALSE(reader->listedAhead());
}

TEST(DemuxerReader, ARepeatedDataPacketIsReadInEachOfItsPlaces) {
  const std::string& path = fileFor(kAsfCases[5]);
  std::unique_ptr<DemuxerReader> reader =
      openDemuxerReader(path, demuxVideo(path).stream);
  const Listed listed = scanAll(*reader);
  // The copy's pictures come twice, with the same data and times.
  std::size_t twice = 0;
  // Compares each picture with all before it. Data and time must both agree, since equal data at
  // another time is no repeat. A count of zero would mean the file doesn't exercise the case at
  // all.
  for (std::size_t i = 1; i < listed.pictures.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      twice += listed.data[j] == listed.data[i] &&
               listed.pictures[j].pts == listed.pictures[i].pts;
    }
  }
  ASSERT_GT(twice, 0u);
  // Reads that land in the copy first and must step back, both ways round.
  std::vector<std::int64_t> order;
  // Runs from the last picture down to 0. The counter is signed so that it can reach -1 and end
  // the loop.
  for (std::int64_t n = static_cast<std::int64_t>(listed.pictures.size()) - 1;
       n >= 0; --n) {
    order.push_back(n);
  }
  expectReadsAsListed(*reader, listed, order);
}

TEST(DemuxerReader, AStopInterruptsTheScanAndTheReadsWhichThenGoOn) {
  const std::string& path = fileFor(kAsfCases[1]);
  const Listed whole = scanAll(*openDemuxerReader(path, 0));
  // Declared before the reader, which is given its address, so that it is destroyed after it.
  std::atomic<bool> stop{false};
  std::unique_ptr<DemuxerReader> reader = openDemuxerReader(path, 0, &stop);
  int interruptions = 0;
  const Listed listed = scanStoppedEvery(*reader, stop, 7, interruptions);
  // Makes sure the scan really was interrupted repeatedly; without this, equal data would prove
  // nothing about resuming.
  EXPECT_GT(interruptions, 5);
  EXPECT_EQ(listed.data, whole.data);

  zedx::av::PacketPtr packet = zedx::av::makePacket();
  // A jump ahead, the picture right after it, and a step back. The flag is raised before each
  // first read, so the interruption needs no second thread; the same read repeated with the flag
  // down must then deliver the exact packet.
  for (const std::int64_t number : {30, 31, 5}) {
    stop = true;
    EXPECT_EQ(reader->read(listed.pictures, number, true, packet.get()),
              Step::Interrupted);
    stop = false;
    ASSERT_EQ(reader->read(listed.pictures, number, true, packet.get()),
              Step::Ready);
    EXPECT_EQ(packetData(*packet),
              whole.data[static_cast<std::size_t>(number)]);
  }
}

TEST(DemuxerReader, AFileCutUnderTheReaderGivesNoOtherPacket) {
  const std::string path = scratchPath("shrinking.wmv");
  // Works on a copy of its own, since other tests share the original and this one gets cut. A
  // shortened copy left by an earlier run is overwritten; without the option the copying would
  // fail on it.
  std::filesystem::copy_file(fileFor(kAsfCases[1]), path,
                             std::filesystem::copy_options::overwrite_existing);
  std::unique_ptr<DemuxerReader> reader = openDemuxerReader(path, 0);
  const Listed listed = scanAll(*reader);
  // Cuts at the listed position of picture 20 after the scan, so the list still names pictures
  // whose data is gone.
  std::filesystem::resize_file(
      path, static_cast<std::uintmax_t>(listed.pictures[20].pos));
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  // The lost pictures come first, so that 10 and 11 also show that a failed read doesn't spoil the
  // ones after it. Picture 20 itself is not read.
  for (const std::int64_t number : {40, 45, 10, 11}) {
    const Step step = reader->read(listed.pictures, number, true, packet.get());
    if (number > 20) {
      // Any answer but Ready will do for a lost picture; which one is left open.
      EXPECT_NE(step, Step::Ready) << number;
    } else {
      ASSERT_EQ(step, Step::Ready) << number;
      EXPECT_EQ(packetData(*packet),
                listed.data[static_cast<std::size_t>(number)]);
    }
  }
}

}  // namespace
}  // namespace qf_test::graph
