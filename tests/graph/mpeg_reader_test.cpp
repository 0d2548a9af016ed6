// The MPEG reader on files the ffmpeg program writes, at its defaults and
// the settings users pick (bitrates, B-frames, encoder threads, VCD and DVD
// targets, remuxed, elementary streams, joined files), with FFmpeg as the
// oracle: its demuxer and parser's packets, and its own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// Each file once per process, whichever test asks first.
const std::string& madeFile(const MadeFile& made) {
  static std::map<std::string, std::string> paths;
  auto found = paths.find(made.name);
  if (found == paths.end()) found = paths.emplace(made.name, make(made)).first;
  return found->second;
}

std::string packetBytes(const AVPacket& packet) {
  return {reinterpret_cast<const char*>(packet.data),
          static_cast<std::size_t>(packet.size)};
}

class MpegReaderFiles : public testing::TestWithParam<MadeFile> {};

// One packet per coded frame, exactly FFmpeg's: the units are the video
// elementary stream cut where FFmpeg's parser cuts it, and decode to the
// pictures FFmpeg's own decode of the file gives. A unit's time stamp is
// the one its picture's PES packet states (FFmpeg's packets also carry
// stamps it guessed, or took from a packet the picture does not begin in),
// and the frame rate the sequence header's.
TEST_P(MpegReaderFiles, UnitsAreFfmpegsPacketsAndDecodeAlike) {
  const std::string& path = madeFile(GetParam());
  OpenedMpeg opened = openMpeg(path);
  const Listed scanned = scanWhileReady(*opened.reader, 7);
  ASSERT_EQ(scanned.last, Step::End);
  const MpegPackets packets = demuxedPackets(path);
  ASSERT_EQ(scanned.data.size(), packets.data.size());
  for (std::size_t i = 0; i < packets.data.size(); ++i) {
    ASSERT_TRUE(scanned.data[i] == packets.data[i])
        << "unit " << i << ": " << scanned.data[i].size() << " bytes, FFmpeg's "
        << packets.data[i].size();
  }
  const bool programStream = opened.demuxer == "mpeg";
  std::size_t stamped = 0;
  for (std::size_t i = 0; i < scanned.pictures.size(); ++i) {
    const std::int64_t pts = scanned.pictures[i].pts;
    if (pts == AV_NOPTS_VALUE) continue;
    ++stamped;
    EXPECT_EQ(pts, packets.pts[i]) << "unit " << i;
    EXPECT_GE(packets.pos[i], 0) << "unit " << i;
  }
  // A remuxed file stamps only what its source did.
  if (programStream) {
    EXPECT_GT(stamped, 0u);
  } else {
    EXPECT_EQ(stamped, 0u);
  }
  const std::optional<AVRational> rate = opened.reader->frameRate();
  ASSERT_TRUE(rate.has_value());
  EXPECT_EQ(av_cmp_q(*rate, opened.frameRate), 0)
      << rate->num << "/" << rate->den;

  const Decoded ours = decodePackets(opened.codec, scanned.data);
  const Decoded theirs = decodeFile(path);
  EXPECT_EQ(ours.pictures, theirs.pictures);
}

// Reads give the scan's bytes in any order, and a fresh read of an I
// picture decodes it alone, on a decoder that never saw the stream, to the
// picture a decode from the start gives.
TEST_P(MpegReaderFiles, ReadsGiveTheUnitsAndFreshIntraPicturesDecode) {
  const std::string& path = madeFile(GetParam());
  OpenedMpeg opened = openMpeg(path);
  const Listed scanned = scanWhileReady(*opened.reader, 7);
  const std::vector<CodedPicture>& pictures = scanned.pictures;
  ASSERT_FALSE(pictures.empty());
  zedx::av::PacketPtr packet = zedx::av::makePacket();

  std::vector<std::int64_t> order(pictures.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::int64_t> shuffled = order;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(18));
  for (const std::vector<std::int64_t>* numbers : {&shuffled, &order}) {
    for (std::int64_t n : *numbers) {
      ASSERT_EQ(opened.reader->read(pictures, n, false, packet.get()),
                Step::Ready)
          << "picture " << n;
      ASSERT_TRUE(packetBytes(*packet) == scanned.data[n]) << "picture " << n;
      EXPECT_EQ(packet->pts, pictures[n].pts);
      EXPECT_EQ(packet->pos, pictures[n].pos);
    }
  }

  const Decoded sequential = decodePackets(opened.codec, scanned.data);
  std::map<std::int64_t, std::uint64_t> pictureOf;
  for (std::size_t i = 0; i < sequential.pictures.size(); ++i) {
    pictureOf[sequential.sources[i]] = sequential.pictures[i];
  }
  int intra = 0;
  for (std::int64_t n : order) {
    if (pictureType(scanned.data[n]) != 1) continue;
    ++intra;
    ASSERT_EQ(opened.reader->read(pictures, n, true, packet.get()),
              Step::Ready);
    const Decoded alone = decodePackets(opened.codec, {packetBytes(*packet)});
    ASSERT_EQ(alone.pictures.size(), 1u) << "picture " << n;
    EXPECT_EQ(alone.pictures[0], pictureOf.at(n)) << "picture " << n;
  }
  EXPECT_GT(intra, 0);
}

INSTANTIATE_TEST_SUITE_P(Made, MpegReaderFiles, testing::ValuesIn(madeFiles()),
                         [](const testing::TestParamInfo<MadeFile>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace qf_test::graph

namespace qf_test::graph {
namespace {

// The stream with its sequence headers (and their extensions) taken out,
// all but the first: its later GOPs begin with a GOP header.
std::string keepFirstSequenceHeader(const std::string& stream) {
  const std::string prefix("\0\0\1", 3);
  std::string kept;
  std::size_t at = 0;
  for (bool first = true;; first = false) {
    const std::size_t header = stream.find(prefix + "\xB3", at);
    if (header == std::string::npos) break;
    std::size_t end = header + 4;
    do {
      end = stream.find(prefix, end + 1);
    } while (end != std::string::npos && stream[end + 3] == '\xB5');
    if (end == std::string::npos) break;
    kept.append(stream, at, (first ? end : header) - at);
    at = end;
  }
  return kept + stream.substr(at);
}

// A stream whose I pictures mostly carry no sequence header, in two
// sequences of their own size: a fresh read of any I picture puts the
// sequence header in force (MPEG-2's sequence extension with it) before it,
// and it decodes alone to the picture a decode from the start gives.
TEST(MpegReaderHeaders, FreshReadsPutTheSequenceHeaderInForceFirst) {
  const std::string large = scratchPath("headers_large.m2v");
  const std::string small = scratchPath("headers_small.m2v");
  const std::vector<std::string> encode = {
      "-c:v", "mpeg2video", "-g", "10", "-bf", "2", "-f", "mpeg2video"};
  runFfmpeg(with(input(kSif), encode), large);
  runFfmpeg(with(input("testsrc=s=176x144:r=25:d=1"), encode), small);
  const std::string path = scratchPath("headers_once.m2v");
  const std::string first = keepFirstSequenceHeader(readBytes(large));
  writeBytes(path, first + keepFirstSequenceHeader(readBytes(small)));

  OpenedMpeg opened = openMpeg(path);
  const Listed scanned = scanWhileReady(*opened.reader, 7);
  const std::vector<CodedPicture>& pictures = scanned.pictures;
  ASSERT_EQ(pictures.size(), 75u);
  const Decoded sequential = decodePackets(opened.codec, scanned.data);
  ASSERT_EQ(sequential.pictures, decodeFile(path).pictures);
  std::map<std::int64_t, std::uint64_t> pictureOf;
  for (std::size_t i = 0; i < sequential.pictures.size(); ++i) {
    pictureOf[sequential.sources[i]] = sequential.pictures[i];
  }

  const std::vector<std::uint8_t>& largeHeaders = opened.reader->headersFor(0);
  const std::vector<std::uint8_t>& smallHeaders = opened.reader->headersFor(74);
  EXPECT_TRUE(first.compare(0, largeHeaders.size(),
                            reinterpret_cast<const char*>(largeHeaders.data()),
                            largeHeaders.size()) == 0);
  EXPECT_EQ(&opened.reader->headersFor(49), &largeHeaders);
  EXPECT_EQ(&opened.reader->headersFor(50), &smallHeaders);
  EXPECT_NE(largeHeaders, smallHeaders);

  zedx::av::PacketPtr packet = zedx::av::makePacket();
  int intra = 0;
  int withoutHeader = 0;
  for (std::size_t n = 0; n < pictures.size(); ++n) {
    if (pictureType(scanned.data[n]) != 1) continue;
    ++intra;
    ASSERT_EQ(opened.reader->read(pictures, n, true, packet.get()),
              Step::Ready);
    const std::string bytes = packetBytes(*packet);
    if (bytes.size() > scanned.data[n].size()) {
      ++withoutHeader;
      const std::vector<std::uint8_t>& put = opened.reader->headersFor(n);
      EXPECT_EQ(bytes, std::string(put.begin(), put.end()) + scanned.data[n]);
    }
    const Decoded alone = decodePackets(opened.codec, {bytes});
    ASSERT_EQ(alone.pictures.size(), 1u) << "picture " << n;
    EXPECT_EQ(alone.pictures[0], pictureOf.at(n)) << "picture " << n;
    // Read on, not fresh: the unit alone.
    ASSERT_EQ(opened.reader->read(pictures, n, false, packet.get()),
              Step::Ready);
    EXPECT_TRUE(packetBytes(*packet) == scanned.data[n]);
  }
  // Each sequence's first I picture keeps its header.
  EXPECT_EQ(withoutHeader, intra - 2);
}

}  // namespace
}  // namespace qf_test::graph

namespace qf_test::graph {
namespace {

// How fast the scan lists a 720p program stream from the page cache, next
// to FFmpeg's demuxer and parser on the same file. Printed, not judged:
// only when QF_MPEG_SCAN_SECONDS names the file's length in seconds.
TEST(MpegReaderSpeed, ScanRate) {
  const char* seconds = std::getenv("QF_MPEG_SCAN_SECONDS");
  if (seconds == nullptr) GTEST_SKIP() << "set QF_MPEG_SCAN_SECONDS to measure";
  const std::string path = scratchPath("scan_rate.mpg");
  runFfmpeg(
      with(input(std::string("testsrc2=s=1280x720:r=24000/1001:d=") + seconds),
           {"-c:v", "mpeg1video", "-q:v", "4", "-bf", "2", "-f", "mpeg"}),
      path);
  const double bytes = static_cast<double>(readBytes(path).size());
  const auto time = [](const std::function<std::size_t()>& run) {
    run();  // the page cache, warm
    double best = 1e9;
    std::size_t units = 0;
    for (int i = 0; i < 5; ++i) {
      const auto start = std::chrono::steady_clock::now();
      units = run();
      best = std::min(best, std::chrono::duration<double>(
                                std::chrono::steady_clock::now() - start)
                                .count());
    }
    return std::make_pair(best, units);
  };
  const OpenedMpeg opened = openMpeg(path);
  const auto ours = time([&] {
    zedx::av::MpegReader reader(opened.file,
                                zedx::av::MpegReader::Layout::ProgramStream,
                                opened.streamId, nullptr);
    std::size_t units = 0;
    while (reader.scan(1000, 256,
                       [&](CodedPicture&, const std::uint8_t*, std::size_t) {
                         ++units;
                       }) == Step::Ready) {
    }
    return units;
  });
  const auto theirs = time([&] {
    AVFormatContext* raw = nullptr;
    avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    zedx::av::FormatContextPtr format(raw);
    avformat_find_stream_info(raw, nullptr);
    zedx::av::PacketPtr packet = zedx::av::makePacket();
    std::size_t packets = 0;
    while (av_read_frame(raw, packet.get()) >= 0) {
      packets += packet->stream_index == 0;
      av_packet_unref(packet.get());
    }
    return packets;
  });
  std::printf(
      "scan of %.0f MB, %zu units: %.2f GB/s; FFmpeg's demuxer and "
      "parser %.2f GB/s (%zu packets); %.1fx\n",
      bytes / 1e6, ours.second, bytes / ours.first / 1e9,
      bytes / theirs.first / 1e9, theirs.second, theirs.first / ours.first);
}

}  // namespace
}  // namespace qf_test::graph
