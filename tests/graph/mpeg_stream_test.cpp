// The MPEG reader on streams written byte by byte: access units as FFmpeg's
// parser cuts them, every form of pack and packet, stated time stamps, the
// stream's last unit, headers for fresh reads, frame rates, stops, and
// reads of a file that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "mpeg_reader.h"
#include "mpeg_script.h"
#include "packet_reader_checks.h"
#include "regular_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "zedx_av/av_ptr.h"

namespace qf_test::graph {
namespace {

using namespace mpeg_script;
using zedx::av::CodedPicture;
using zedx::av::MpegReader;
using zedx::av::RegularFile;
using Layout = MpegReader::Layout;
using Step = zedx::av::PacketReader::Step;

struct Opened {
  std::string path;
  std::shared_ptr<RegularFile> file;
  std::unique_ptr<MpegReader> reader;
};

Opened open(const std::string& bytes, Layout layout,
            const std::atomic<bool>* stop = nullptr) {
  static TempDir folder("qf-mpeg-");
  static int files = 0;
  Opened opened;
  opened.path = folder.file("stream" + std::to_string(files++));
  writeBytes(opened.path, bytes);
  std::unique_ptr<RegularFile> file;
  EXPECT_EQ(RegularFile::open(opened.path, file), 0);
  opened.file = std::move(file);
  opened.reader = std::make_unique<MpegReader>(opened.file, layout, 0xE0, stop);
  return opened;
}

std::string packetBytes(const AVPacket& packet) {
  return {reinterpret_cast<const char*>(packet.data),
          static_cast<std::size_t>(packet.size)};
}

// Each listed unit read again, out of order and then in order, is the
// scan's.
void expectReadsAlike(MpegReader& reader, const Listed& scanned) {
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  std::vector<std::int64_t> order(scanned.pictures.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int64_t n : order) {
      ASSERT_EQ(reader.read(scanned.pictures, n, false, packet.get()),
                Step::Ready)
          << "unit " << n;
      ASSERT_TRUE(packetBytes(*packet) == scanned.data[n]) << "unit " << n;
    }
    std::sort(order.begin(), order.end());
  }
}

// FFmpeg's parser given the stream in pieces of random size: its packets.
std::vector<std::string> parsedByFfmpeg(const std::string& stream,
                                        std::mt19937& random) {
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
  zedx::av::CodecContextPtr context(avcodec_alloc_context3(nullptr));
  std::vector<std::string> packets;
  std::vector<std::uint8_t> piece;
  std::size_t at = 0;
  for (;;) {
    const std::size_t size =
        std::min<std::size_t>(stream.size() - at, 1 + random() % 3000);
    piece.assign(stream.begin() + at, stream.begin() + at + size);
    piece.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::uint8_t* out = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(
        parser, context.get(), &out, &outSize, size ? piece.data() : nullptr,
        static_cast<int>(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0)
      packets.emplace_back(reinterpret_cast<char*>(out), outSize);
    if (size == 0 && outSize == 0) break;
    at += static_cast<std::size_t>(used);
  }
  av_parser_close(parser);
  return packets;
}

// A random elementary stream: MPEG-1 or MPEG-2, sequence and GOP headers,
// user data, frame pictures and field pairs, matrix extensions, sequence
// end and error codes, zero stuffing before start codes, pictures short of
// rows, and a picture whose only slice is empty, so that the code after it
// falls on the byte FFmpeg's parser steps over.
std::string randomStream(std::mt19937& random, int pictures) {
  const auto chance = [&](unsigned percent) {
    return random() % 100 < percent;
  };
  Sequence sequence;
  sequence.mpeg2 = chance(50);
  sequence.progressive = chance(50);
  sequence.height = 48 + static_cast<int>(random() % 5) * 16;
  const int allRows = rows(sequence);
  std::string out = sequenceHeader(sequence);
  for (int i = 0; i < pictures; ++i) {
    if (chance(15)) out += sequenceHeader(sequence);
    if (chance(20)) out += groupHeader();
    if (chance(10)) out += userData(1 + random() % 30);
    if (chance(10)) out += std::string(random() % 4, '\0');
    const int type = 1 + static_cast<int>(random() % 3);
    const std::size_t bytes = 1 + random() % 60;
    if (sequence.mpeg2 && chance(25)) {
      const int first = 1 + static_cast<int>(random() % 2);
      out += pictureHeader(type, true, first) + slices(1, allRows / 2, bytes);
      out +=
          pictureHeader(type, true, 3 - first) + slices(1, allRows / 2, bytes);
    } else if (chance(5)) {
      out += pictureHeader(type, sequence.mpeg2) + startCode(1);
    } else {
      out += pictureHeader(type, sequence.mpeg2);
      if (sequence.mpeg2 && chance(10)) {
        out += matrixExtension(static_cast<std::uint8_t>(16 + random() % 64));
      }
      const int last =
          chance(85) ? allRows : 1 + static_cast<int>(random() % allRows);
      out += slices(1, last, bytes);
    }
    if (chance(5)) out += sequenceEnd();
    if (chance(3)) out += startCode(0xB4);
  }
  // A last picture with all its rows: the last unit is listed.
  return out + frame(sequence, 2);
}

// The units are FFmpeg's parser's packets, less those without a picture,
// wherever the pieces of the stream begin and end: as an elementary stream
// and as a program stream of random packet sizes.
TEST(MpegStream, UnitsAreFfmpegsParsersPackets) {
  std::mt19937 random(18);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string stream = randomStream(random, 30);
    std::vector<std::string> expected;
    for (const std::string& packet : parsedByFfmpeg(stream, random)) {
      if (packet.find(std::string("\0\0\1\0", 4)) != std::string::npos) {
        expected.push_back(packet);
      }
    }
    Opened elementary = open(stream, Layout::ElementaryStream);
    const Listed units = scanWhileReady(*elementary.reader, 1 + random() % 9);
    ASSERT_EQ(units.last, Step::End);
    ASSERT_EQ(units.data, expected);

    std::string program;
    Pes header;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t size = 1 + random() % 700;
      header.mpeg2 = random() % 2 == 0;
      program +=
          packHeader(header.mpeg2) + pes(header, stream.substr(at, size));
      at += size;
    }
    Opened packed = open(program, Layout::ProgramStream);
    const Listed packetized = scanWhileReady(*packed.reader, 1 + random() % 9);
    ASSERT_EQ(packetized.data, expected);
    expectReadsAlike(*packed.reader, packetized);
  }
}

// The frames of a small stream: the units every packet form must give.
struct Frames {
  Sequence sequence;
  std::vector<std::string> units;
  std::string stream() const {
    std::string all;
    for (const std::string& unit : units) all += unit;
    return all;
  }
};

Frames fourFrames(bool mpeg2) {
  Frames frames;
  frames.sequence.mpeg2 = mpeg2;
  frames.units = {frame(frames.sequence, 1, true), frame(frames.sequence, 2),
                  frame(frames.sequence, 3), frame(frames.sequence, 3)};
  return frames;
}

struct Layering {
  std::string name;
  bool mpeg2;
  std::function<std::string(const std::string& stream)> write;
};

void PrintTo(const Layering& layering, std::ostream* out) {
  *out << layering.name;
}

// The stream cut in payloads of `size` bytes, each PES packet from header,
// with `between` written before each.
std::string layered(const std::string& stream, std::size_t size, Pes header,
                    const std::function<std::string(int)>& between) {
  std::string out;
  int index = 0;
  for (std::size_t at = 0; at < stream.size(); at += size, ++index) {
    out += between(index);
    out += pes(header, stream.substr(at, size));
  }
  return out + programEnd();
}

std::vector<Layering> layerings() {
  Pes mpeg1;
  mpeg1.stuffing = 3;
  mpeg1.bufferSize = true;
  Pes mpeg2;
  mpeg2.mpeg2 = true;
  mpeg2.stuffing = 4;
  mpeg2.pts = 90000;
  Pes audio;
  audio.id = 0xC0;
  audio.pts = 3600;
  Pes otherVideo = mpeg1;
  otherVideo.id = 0xE1;
  Pes private1 = mpeg2;
  private1.id = 0xBD;
  return {
      {"mpeg1_packs_and_headers", false,
       [=](const std::string& s) {
         Pes h = mpeg1;
         return packHeader(false) + systemHeader() +
                layered(s, 100, h, [&](int i) {
                  h.pts = i % 2 ? kNoStamp : 3000 * i;
                  h.dts = i % 4 == 0 ? 3000 * i - 1000 : kNoStamp;
                  return i % 3 ? std::string() : packHeader(false);
                });
       }},
      {"mpeg2_packs_stuffed", true,
       [=](const std::string& s) {
         return layered(s, 130, mpeg2,
                        [](int i) { return packHeader(true, i % 8); });
       }},
      {"other_streams_between", true,
       [=](const std::string& s) {
         const std::string look = frame(Sequence(), 1, true);
         return layered(s, 90, mpeg2, [&](int i) {
           switch (i % 6) {
             case 0:
               return packHeader(true) + pes(audio, filler(200));
             case 1:
               return pes(private1, filler(50)) + lengthPacket(0xBF, 980);
             case 2:
               return lengthPacket(0xBE, 300) + lengthPacket(0xBC, 20);
             case 3:
               return pes(otherVideo, look);
             case 4:
               return startCode(0xF0) + filler(12);
             default:
               return systemHeader();
           }
         });
       }},
      {"zeros_and_end_codes_between", false,
       [=](const std::string& s) {
         return layered(s, 77, mpeg1, [](int i) {
           return std::string(static_cast<std::size_t>(i % 21), '\0') +
                  (i % 5 ? std::string() : programEnd() + packHeader(false));
         });
       }},
      {"video_start_codes_in_audio", true,
       [=](const std::string& s) {
         const std::string fake =
             pes(Pes{}, frame(Sequence(), 1, true)) + packHeader(true);
         return layered(s, 200, mpeg2, [&](int) { return pes(audio, fake); });
       }},
      {"one_byte_payloads", false,
       [=](const std::string& s) {
         return layered(s, 1, mpeg1, [&](int i) {
           return i % 7 ? std::string() : pes(Pes{}, std::string());
         });
       }},
  };
}

class MpegStreamLayering : public testing::TestWithParam<Layering> {};

// Whatever surrounds the video packets and however they are cut, the units
// are the frames, read back alike; a scan that hands out only the first
// bytes of each gives at least those asked for.
TEST_P(MpegStreamLayering, UnitsAreTheFrames) {
  const Frames frames = fourFrames(GetParam().mpeg2);
  const std::string bytes = GetParam().write(frames.stream());
  Opened opened = open(bytes, Layout::ProgramStream);
  const Listed scanned = scanWhileReady(*opened.reader, 3);
  ASSERT_EQ(scanned.last, Step::End);
  EXPECT_EQ(scanned.data, frames.units);
  expectReadsAlike(*opened.reader, scanned);

  Opened heads = open(bytes, Layout::ProgramStream);
  std::size_t n = 0;
  while (heads.reader->scan(
             2, 16,
             [&](CodedPicture& picture, const std::uint8_t* data,
                 std::size_t size) {
               ASSERT_LT(n, frames.units.size());
               EXPECT_GE(size, 16u);
               EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size),
                         frames.units[n].substr(0, size));
               EXPECT_EQ(picture.pos, scanned.pictures[n].pos);
               EXPECT_EQ(picture.check, scanned.pictures[n].check);
               ++n;
             }) == Step::Ready) {
  }
  EXPECT_EQ(n, frames.units.size());
}

INSTANTIATE_TEST_SUITE_P(Packets, MpegStreamLayering,
                         testing::ValuesIn(layerings()),
                         [](const testing::TestParamInfo<Layering>& info) {
                           return info.param.name;
                         });

// A stamp belongs to the first picture whose start code begins in the PES
// packet stating it, whether the packet also holds the end of the unit
// before or the sequence header of that picture's unit; a packet in which no
// picture begins states a stamp for none.
TEST(MpegStream, StampsBelongToThePictureBegunInTheirPacket) {
  const Frames frames = fourFrames(true);
  const std::string& first = frames.units[0];
  const std::size_t picture = first.find(startCode(0x00));
  const std::string stream = frames.stream();
  const std::size_t second = first.size();
  const std::size_t third = second + frames.units[1].size();
  const std::size_t fourth = third + frames.units[2].size();
  struct Case {
    std::string name;
    // Where payloads end, and each packet's stamp (kNoStamp: none).
    std::vector<std::size_t> ends;
    std::vector<std::int64_t> stamps;
    std::vector<std::int64_t> expected;
  };
  const std::int64_t none = AV_NOPTS_VALUE;
  const std::vector<Case> cases = {
      {"a packet per unit",
       {second, third, fourth, stream.size()},
       {10, 20, 30, 40},
       {10, 20, 30, 40}},
      {"sequence header alone in a stamped packet",
       {picture - 2, third, stream.size()},
       {10, 20, 30},
       {20, none, 30, none}},
      {"picture start codes split, their first bytes before",
       {second + 1, fourth + 2, stream.size()},
       {10, 20, 30},
       {10, none, 20, none}},
      {"three pictures begin in one packet",
       {third + 10, stream.size()},
       {10, 20},
       {10, none, none, 20}},
      {"unstamped packets",
       {second, third, fourth, stream.size()},
       {kNoStamp, 20, kNoStamp, 40},
       {none, 20, none, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string program;
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      Pes header;
      header.mpeg2 = i % 2 == 1;
      header.pts = c.stamps[i];
      program += packHeader(header.mpeg2) +
                 pes(header, stream.substr(at, c.ends[i] - at));
      at = c.ends[i];
    }
    Opened opened = open(program, Layout::ProgramStream);
    const Listed scanned = scanWhileReady(*opened.reader, 7);
    ASSERT_EQ(scanned.data, frames.units);
    std::vector<std::int64_t> stamps;
    for (const CodedPicture& p : scanned.pictures) stamps.push_back(p.pts);
    EXPECT_EQ(stamps, c.expected);
  }

  // The second field of a pair takes its own packet's stamp; the unit after
  // it begins in that packet but gets none.
  Sequence interlaced;
  interlaced.mpeg2 = true;
  const std::string pair = sequenceHeader(interlaced) +
                           pictureHeader(1, true, 1) + slices(1, 9) +
                           pictureHeader(2, true, 2) + slices(1, 9);
  const std::size_t secondField = pair.rfind(startCode(0x00));
  const std::string next = frame(interlaced, 2);
  Pes header;
  header.mpeg2 = true;
  header.pts = 10;
  std::string program = pes(header, pair.substr(0, secondField));
  header.pts = 11;
  program += pes(header, pair.substr(secondField) + next);
  Opened opened = open(program, Layout::ProgramStream);
  const Listed scanned = scanWhileReady(*opened.reader, 7);
  ASSERT_EQ(scanned.data, (std::vector<std::string>{pair, next}));
  EXPECT_EQ(scanned.pictures[0].pts, 10);
  EXPECT_EQ(scanned.pictures[1].pts, none);
}

// Records say where a unit's first byte lies: in which PES packet and how
// far into its payload (program stream), or at which byte (elementary).
TEST(MpegStream, RecordsPlaceTheUnitsFirstByte) {
  const Frames frames = fourFrames(false);
  const std::string stream = frames.stream();
  const std::string program = packetize(stream, 100, Pes{});
  Opened opened = open(program, Layout::ProgramStream);
  const Listed scanned = scanWhileReady(*opened.reader, 7);
  ASSERT_EQ(scanned.data, frames.units);
  // Each packet: a 12-byte pack header, a 7-byte PES header, 100 bytes.
  std::size_t start = 0;
  for (std::size_t i = 0; i < frames.units.size(); ++i) {
    EXPECT_EQ(scanned.pictures[i].pos,
              static_cast<std::int64_t>(start / 100 * 119 + 12));
    EXPECT_EQ(scanned.pictures[i].offset,
              static_cast<std::int32_t>(start % 100));
    EXPECT_EQ(scanned.pictures[i].size,
              static_cast<std::int32_t>(frames.units[i].size()));
    EXPECT_NE(scanned.pictures[i].check, 0u);
    EXPECT_FALSE(scanned.pictures[i].key);
    start += frames.units[i].size();
  }
  Opened elementary = open(stream, Layout::ElementaryStream);
  const Listed bytes = scanWhileReady(*elementary.reader, 7);
  ASSERT_EQ(bytes.data, frames.units);
  EXPECT_EQ(bytes.pictures[2].pos,
            static_cast<std::int64_t>(frames.units[0].size() +
                                      frames.units[1].size()));
  EXPECT_EQ(bytes.pictures[2].offset, 0);
}

// Field pairs are one unit; a sequence end code ends the unit it follows;
// the stream's last unit is listed when it looks whole, never when the
// file cut its last packet short.
TEST(MpegStream, FieldPairsEndCodesAndTheLastUnit) {
  Sequence mpeg2;
  mpeg2.mpeg2 = true;
  mpeg2.height = 64;  // 4 rows
  Sequence mpeg1 = mpeg2;
  mpeg1.mpeg2 = false;
  const std::string i2 = frame(mpeg2, 1, true);
  const std::string p2 = frame(mpeg2, 2);
  const std::string pair = pictureHeader(2, true, 2) + slices(1, 2) +
                           pictureHeader(2, true, 1) + slices(1, 2);
  const std::string short2 = pictureHeader(2, true) + slices(1, 3);
  const std::string i1 = frame(mpeg1, 1, true);
  const std::string p1 = frame(mpeg1, 2);
  const std::string single1 = pictureHeader(2, false) + slices(1, 1);
  const std::string short1 = pictureHeader(2, false) + slices(1, 3);
  struct Case {
    std::string name;
    std::vector<std::string> units;
    std::size_t listed;  // how many of them
  };
  const std::vector<Case> cases = {
      {"field pair", {i2, pair, p2}, 3},
      {"field pair last", {i2, p2, pair}, 3},
      {"first field alone last",
       {i2, p2, pictureHeader(2, true, 1) + slices(1, 2)},
       2},
      {"sequence end code", {i2 + sequenceEnd(), i2, p2 + sequenceEnd()}, 3},
      {"MPEG-2 short of its last row", {i2, p2, short2}, 2},
      {"MPEG-2 short but ended", {i2, p2, short2 + sequenceEnd()}, 3},
      {"MPEG-2 ending in a prefix whose code was cut off",
       {i2, p2, p2 + std::string("\0\0\1", 3)},
       2},
      {"MPEG-1 short, the rows kept before", {i1, p1, short1}, 2},
      {"MPEG-1 short, slices over rows before", {i1, single1, short1}, 3},
      {"MPEG-1 whole", {i1, p1, p1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream;
    for (const std::string& unit : c.units) stream += unit;
    const std::vector<std::string> expected(c.units.begin(),
                                            c.units.begin() + c.listed);
    Opened elementary = open(stream, Layout::ElementaryStream);
    EXPECT_EQ(scanWhileReady(*elementary.reader, 7).data, expected);
    Opened program = open(packetize(stream, 50, Pes{}), Layout::ProgramStream);
    EXPECT_EQ(scanWhileReady(*program.reader, 7).data, expected);
  }
  // The same whole stream with its last packet cut short, at the pack
  // header, and whole.
  const std::string stream = i2 + p2 + p2;
  const std::string program = packetize(stream, 50, Pes{});
  const std::vector<std::string> two{i2, p2};
  const std::vector<std::string> three{i2, p2, p2};
  EXPECT_EQ(scanWhileReady(*open(program.substr(0, program.size() - 1),
                                 Layout::ProgramStream)
                                .reader,
                           7)
                .data,
            two);
  EXPECT_EQ(scanWhileReady(*open(program + packHeader(false).substr(0, 7),
                                 Layout::ProgramStream)
                                .reader,
                           7)
                .data,
            three);
  EXPECT_EQ(
      scanWhileReady(*open(program, Layout::ProgramStream).reader, 7).data,
      three);
}

// A unit no decoder buffer could hold is damage: not listed, and the units
// around it are.
TEST(MpegStream, AnOversizedUnitIsNotListed) {
  Sequence sequence;
  const std::string i = frame(sequence, 1, true);
  const std::string p = frame(sequence, 2);
  const std::string huge = pictureHeader(2, false) + startCode(1) +
                           filler(zedx::av::AccessUnitSplitter::kLargestUnit);
  Opened opened = open(i + huge + p + p, Layout::ElementaryStream);
  const Listed scanned = scanWhileReady(*opened.reader, 100);
  EXPECT_EQ(scanned.data, (std::vector<std::string>{i, p, p}));
  expectReadsAlike(*opened.reader, scanned);
}

// A fresh read of a unit without a sequence header puts first the headers
// in force: the last sequence header with its extensions, and the last
// quantiser matrix extension since. Only distinct ones are kept.
TEST(MpegStream, FreshReadsPutTheHeadersInForceFirst) {
  Sequence a;
  a.mpeg2 = true;
  a.height = 64;
  Sequence b = a;
  b.width = 176;
  const std::string matrices = matrixExtension(20);
  const std::vector<std::string> units = {
      frame(a, 1, true),
      frame(a, 2),
      pictureHeader(2, true) + matrices + slices(1, 4),
      frame(a, 1, true),
      frame(a, 2),
      frame(b, 1, true),
      frame(b, 2),
      groupHeader() + frame(b, 1),
  };
  std::string stream;
  for (const std::string& unit : units) stream += unit;
  Opened opened = open(packetize(stream, 64, Pes{}), Layout::ProgramStream);
  const Listed scanned = scanWhileReady(*opened.reader, 7);
  ASSERT_EQ(scanned.data, units);
  const std::string headersA = sequenceHeader(a);
  const std::string headersB = sequenceHeader(b);
  const std::vector<std::string> inForce = {
      headersA, headersA, headersA + matrices, headersA, headersA, headersB,
      headersB, headersB};
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  for (std::size_t n = 0; n < units.size(); ++n) {
    SCOPED_TRACE("unit " + std::to_string(n));
    const std::vector<std::uint8_t>& headers = opened.reader->headersFor(n);
    EXPECT_EQ(std::string(headers.begin(), headers.end()), inForce[n]);
    ASSERT_EQ(opened.reader->read(scanned.pictures, n, true, packet.get()),
              Step::Ready);
    const bool hasOwn = units[n].compare(0, 4, startCode(0xB3)) == 0;
    EXPECT_EQ(packetBytes(*packet), (hasOwn ? "" : inForce[n]) + units[n]);
  }
  // Units 0 and 1 share theirs, as do 3 and 4: one copy each.
  EXPECT_EQ(&opened.reader->headersFor(0), &opened.reader->headersFor(1));
  EXPECT_EQ(&opened.reader->headersFor(5), &opened.reader->headersFor(7));
  EXPECT_TRUE(open(frame(a, 2), Layout::ElementaryStream)
                  .reader->headersFor(0)
                  .empty());
}

// The frame rate comes from the first sequence header, before any scan:
// MPEG-1's table, and MPEG-2's extension on it.
TEST(MpegStream, FrameRateFromTheFirstSequenceHeader) {
  struct Case {
    bool mpeg2;
    int code;
    int n;
    int d;
    AVRational expected;  // {0, 0}: none
  };
  const std::vector<Case> cases = {
      {false, 1, 0, 0, {24000, 1001}}, {false, 3, 0, 0, {25, 1}},
      {false, 4, 0, 0, {30000, 1001}}, {false, 8, 0, 0, {60, 1}},
      {false, 9, 0, 0, {15, 1}},       {false, 0, 0, 0, {0, 0}},
      {false, 14, 0, 0, {0, 0}},       {true, 3, 0, 0, {25, 1}},
      {true, 4, 1, 0, {60000, 1001}},  {true, 5, 0, 1, {15, 1}},
      {true, 1, 3, 1, {48000, 1001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " n " +
                 std::to_string(c.n) + " d " + std::to_string(c.d));
    Sequence sequence;
    sequence.mpeg2 = c.mpeg2;
    sequence.rateCode = c.code;
    sequence.rateN = c.n;
    sequence.rateD = c.d;
    // Not from the stream's second sequence header.
    Sequence later = sequence;
    later.rateCode = 2;
    const std::string stream = frame(sequence, 1, true) + frame(later, 1, true);
    for (Layout layout : {Layout::ElementaryStream, Layout::ProgramStream}) {
      const std::string bytes = layout == Layout::ProgramStream
                                    ? packetize(stream, 30, Pes{})
                                    : stream;
      const std::optional<AVRational> rate =
          open(bytes, layout).reader->frameRate();
      if (c.expected.num == 0) {
        EXPECT_FALSE(rate.has_value());
      } else {
        ASSERT_TRUE(rate.has_value());
        EXPECT_EQ(av_cmp_q(*rate, c.expected), 0)
            << rate->num << "/" << rate->den;
      }
    }
  }
  EXPECT_FALSE(open(filler(5000), Layout::ElementaryStream)
                   .reader->frameRate()
                   .has_value());
}

// A stop interrupts a scan and a long read at once; cleared, they go on
// where they were: the same units, the same bytes.
TEST(MpegStream, StopsAndGoesOn) {
  Sequence sequence;
  std::string stream = frame(sequence, 1, true, 3000);
  for (int i = 0; i < 200; ++i) stream += frame(sequence, 2 + i % 2, false, 20);
  Pes header;
  header.pts = 1000;
  const std::string program = packetize(stream, 500, header);
  const Listed whole =
      scanWhileReady(*open(program, Layout::ProgramStream).reader, 7);
  ASSERT_EQ(whole.data.size(), 201u);

  std::atomic<bool> stop{true};
  Opened opened = open(program, Layout::ProgramStream, &stop);
  const auto collect = [](Listed& into) {
    return [&into](CodedPicture& picture, const std::uint8_t* data,
                   std::size_t size) {
      into.pictures.push_back(picture);
      into.data.emplace_back(reinterpret_cast<const char*>(data), size);
    };
  };
  Listed scanned;
  EXPECT_EQ(opened.reader->scan(1000, 0, collect(scanned)), Step::Interrupted);
  EXPECT_TRUE(scanned.data.empty());
  stop = false;
  int interruptions = 0;
  for (;;) {
    const std::size_t before = scanned.data.size();
    const Step step = opened.reader->scan(
        1000, 0, [&](CodedPicture& p, const std::uint8_t* d, std::size_t size) {
          collect(scanned)(p, d, size);
          if (scanned.data.size() == before + 10) stop = true;
        });
    if (step == Step::End) break;
    // Ready: the stream ended before the stop was looked at.
    if (step == Step::Interrupted) ++interruptions;
    ASSERT_NE(step, Step::Failed);
    stop = false;
  }
  EXPECT_GT(interruptions, 5);
  EXPECT_EQ(scanned.data, whole.data);

  zedx::av::PacketPtr packet = zedx::av::makePacket();
  stop = true;
  EXPECT_EQ(opened.reader->read(scanned.pictures, 0, false, packet.get()),
            Step::Interrupted);
  stop = false;
  ASSERT_EQ(opened.reader->read(scanned.pictures, 0, false, packet.get()),
            Step::Ready);
  EXPECT_TRUE(packetBytes(*packet) == whole.data[0]);
}

// A file changed under a reader since its scan: a unit whose bytes differ
// fails, one the file no longer holds is not there, and so is a number the
// scan never listed.
TEST(MpegStream, ReadsOfAChangedFile) {
  const Frames frames = fourFrames(true);
  for (Layout layout : {Layout::ElementaryStream, Layout::ProgramStream}) {
    const std::string bytes = layout == Layout::ProgramStream
                                  ? packetize(frames.stream(), 100, Pes{})
                                  : frames.stream();
    Opened opened = open(bytes, layout);
    const Listed scanned = scanWhileReady(*opened.reader, 7);
    ASSERT_EQ(scanned.data.size(), 4u);
    zedx::av::PacketPtr packet = zedx::av::makePacket();
    EXPECT_EQ(opened.reader->read(scanned.pictures, 4, false, packet.get()),
              Step::End);
    EXPECT_EQ(opened.reader->read(scanned.pictures, -1, false, packet.get()),
              Step::End);

    std::string changed = bytes;
    // A byte of unit 1's picture header; its PES headers are 7 bytes long.
    const CodedPicture& second = scanned.pictures[1];
    const std::size_t at =
        static_cast<std::size_t>(second.pos + second.offset + 4 +
                                 (layout == Layout::ProgramStream ? 7 : 0));
    changed[at] = static_cast<char>(changed[at] ^ 0x40);
    writeBytes(opened.path, changed);
    EXPECT_EQ(opened.reader->read(scanned.pictures, 1, false, packet.get()),
              Step::Failed);
    EXPECT_EQ(opened.reader->read(scanned.pictures, 2, false, packet.get()),
              Step::Ready);

    writeBytes(opened.path, bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(opened.reader->read(scanned.pictures, 3, false, packet.get()),
              Step::End);
  }
}

// Streams with bytes changed, inserted (start codes, zeros) and taken out,
// and cut: every scan ends, and every unit it lists reads back alike,
// fresh or not.
TEST(MpegStream, MutatedStreamsEndAndReadBackAlike) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::string stream = randomStream(random, 12);
    std::string program;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t size = 1 + random() % 400;
      Pes header;
      header.mpeg2 = random() % 2 == 0;
      header.pts = random() % 3 ? kNoStamp : 1000;
      Pes audio;
      audio.id = 0xC0;
      program += packHeader(header.mpeg2, static_cast<int>(random() % 8));
      if (random() % 4 == 0) program += pes(audio, filler(random() % 300));
      program += pes(header, stream.substr(at, size));
      at += size;
    }
    for (std::string* bytes : {&stream, &program}) {
      for (int edits = 1 + random() % 20; edits > 0 && !bytes->empty();
           --edits) {
        const std::size_t at = random() % bytes->size();
        switch (random() % 6) {
          case 0:
            (*bytes)[at] = static_cast<char>(random());
            break;
          case 1:
            (*bytes)[at] ^= static_cast<char>(1 << (random() % 8));
            break;
          case 2:
            bytes->insert(at, startCode(static_cast<std::uint8_t>(random())));
            break;
          case 3:
            bytes->erase(at, random() % 50);
            break;
          case 4:
            bytes->resize(at);
            break;
          default:
            bytes->insert(at, std::string(random() % 30, '\0'));
            break;
        }
      }
    }
    for (Layout layout : {Layout::ElementaryStream, Layout::ProgramStream}) {
      Opened opened =
          open(layout == Layout::ProgramStream ? program : stream, layout);
      const Listed scanned = scanWhileReady(*opened.reader, 1 + random() % 5);
      ASSERT_EQ(scanned.last, Step::End);
      expectReadsAlike(*opened.reader, scanned);
      zedx::av::PacketPtr packet = zedx::av::makePacket();
      for (std::size_t n = 0; n < scanned.pictures.size(); ++n) {
        ASSERT_EQ(opened.reader->read(scanned.pictures, n, true, packet.get()),
                  Step::Ready);
        EXPECT_TRUE(packetBytes(*packet).size() >= scanned.data[n].size() &&
                    packetBytes(*packet).compare(
                        packet->size - scanned.data[n].size(),
                        std::string::npos, scanned.data[n]) == 0);
      }
      std::remove(opened.path.c_str());
    }
  }
}

}  // namespace
}  // namespace qf_test::graph
