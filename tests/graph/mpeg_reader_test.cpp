// The MPEG reader on files the ffmpeg program writes, at its defaults and
// the settings users pick (bitrates, B-frames, encoder threads, VCD and DVD
// targets, remuxed, elementary streams, joined files), with FFmpeg as the
// oracle: its demuxer and parser's packets, and its own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mpeg_oracle.h"
#include "samples.h"
#include "tests/support/file_bytes.h"
#include "zedx_av/av_ptr.h"

namespace qf_test::graph {
namespace {

using zedx::av::CodedPicture;
using zedx::av::PacketReader;
using Step = PacketReader::Step;

std::vector<std::string> input(const std::string& source, bool audio = false) {
  std::vector<std::string> args{"-f", "lavfi", "-i", source};
  if (audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=d=2"});
  return args;
}

const std::string kSif = "testsrc2=s=352x288:r=25:d=2";

struct MadeFile {
  std::string name;
  std::vector<std::string> args;
  // Written first as an AVI with these arguments, then copied into the
  // container `args` name (which then hold only output options).
  std::vector<std::string> viaAvi;
  // A second file, written the same way from this input and appended.
  std::string joinedWith;
};

void PrintTo(const MadeFile& file, std::ostream* out) { *out << file.name; }

std::vector<std::string> with(std::vector<std::string> a,
                              const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<MadeFile> madeFiles() {
  const std::vector<std::string> mpeg1 = {"-c:v", "mpeg1video"};
  const std::vector<std::string> lowRate =
      with(mpeg1, {"-b:v", "150k", "-bf", "2", "-g", "15"});
  std::vector<MadeFile> files = {
      {"mpeg1_default", with(input(kSif), with(mpeg1, {"-f", "mpeg"})), {}, {}},
      {"mpeg1_150k", with(input(kSif), with(lowRate, {"-f", "mpeg"})), {}, {}},
      {"mpeg1_q2",
       with(input(kSif), with(mpeg1, {"-q:v", "2", "-f", "mpeg"})),
       {},
       {}},
      {"mpeg1_bf0",
       with(input(kSif), with(mpeg1, {"-bf", "0", "-f", "mpeg"})),
       {},
       {}},
      {"mpeg1_bf3_g15",
       with(input(kSif), with(mpeg1, {"-bf", "3", "-g", "15", "-f", "mpeg"})),
       {},
       {}},
      {"mpeg1_720p_24000_1001",
       with(input("testsrc2=s=1280x720:r=24000/1001:d=1.5"),
            with(mpeg1, {"-q:v", "4", "-bf", "2", "-f", "mpeg"})),
       {},
       {}},
      {"vob_mpeg2_ac3",
       with(input(kSif, true),
            {"-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"}),
       {},
       {}},
      {"vob_mpeg2_mp2",
       with(input(kSif, true),
            {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}),
       {},
       {}},
      {"vob_mpeg2_interlaced_240",
       with(input("testsrc2=s=352x240:r=30000/1001:d=2"),
            {"-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-f", "vob"}),
       {},
       {}},
      {"pal_vcd_audio",
       with(input(kSif, true), {"-target", "pal-vcd"}),
       {},
       {}},
      {"ntsc_dvd_audio",
       with(input(kSif, true), {"-target", "ntsc-dvd"}),
       {},
       {}},
      {"ntsc_dvd", with(input(kSif), {"-target", "ntsc-dvd"}), {}, {}},
      {"vob_remuxed_from_avi",
       {"-c", "copy", "-f", "vob"},
       with(input(kSif), {"-c:v", "mpeg2video", "-bf", "2", "-f", "avi"}),
       {}},
      {"es_mpeg1video",
       with(input(kSif), with(mpeg1, {"-bf", "2", "-f", "mpeg1video"})),
       {},
       {}},
      {"es_mpeg2video",
       with(input(kSif),
            {"-c:v", "mpeg2video", "-bf", "2", "-f", "mpeg2video"}),
       {},
       {}},
      {"mpeg1_joined",
       with(input(kSif), with(lowRate, {"-f", "mpeg"})),
       {},
       "testsrc=s=352x288:r=25:d=1"},
  };
  for (int threads : {1, 4, 12, 16}) {
    files.push_back(
        {"mpeg1_150k_threads" + std::to_string(threads),
         with(input(kSif), with(lowRate, {"-threads", std::to_string(threads),
                                          "-f", "mpeg"})),
         {},
         {}});
  }
  return files;
}

std::string make(const MadeFile& made) {
  const std::string path = scratchPath(made.name + ".mpg");
  if (!made.viaAvi.empty()) {
    const std::string avi = scratchPath(made.name + ".avi");
    runFfmpeg(made.viaAvi, avi);
    runFfmpeg(with({"-i", avi}, made.args), path);
  } else {
    runFfmpeg(made.args, path);
  }
  if (!made.joinedWith.empty()) {
    const std::string second = scratchPath(made.name + "_second.mpg");
    std::vector<std::string> args = made.args;
    args[3] = made.joinedWith;
    runFfmpeg(args, second);
    writeBytes(path, readBytes(path) + readBytes(second));
  }
  return path;
}

class MpegReaderFiles : public testing::TestWithParam<MadeFile> {};

// One packet per coded frame, exactly FFmpeg's: the units are the video
// elementary stream, cut where FFmpeg's parser cuts it, and decode to the
// pictures FFmpeg's own decode of the file gives.
TEST_P(MpegReaderFiles, UnitsAreFfmpegsPacketsAndDecodeAlike) {
  const std::string path = make(GetParam());
  OpenedMpeg opened = openMpeg(path);
  const Scanned scanned = scanAll(*opened.reader);
  ASSERT_EQ(scanned.last, Step::End);
  const std::vector<std::string> packets = demuxedPackets(path);
  ASSERT_EQ(scanned.data.size(), packets.size());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    ASSERT_EQ(scanned.data[i].size(), packets[i].size()) << "unit " << i;
    ASSERT_TRUE(scanned.data[i] == packets[i]) << "unit " << i;
  }
  const Decoded ours = decodePackets(opened.codec, scanned.data);
  const Decoded theirs = decodeFile(path);
  EXPECT_EQ(ours.pictures, theirs.pictures);
}

INSTANTIATE_TEST_SUITE_P(Made, MpegReaderFiles, testing::ValuesIn(madeFiles()),
                         [](const testing::TestParamInfo<MadeFile>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace qf_test::graph
