// The picture parsers on headers written bit by bit: the cases files made
// by the ffmpeg program do not reach (field pictures, picture order count
// types and wraps, memory management resets, packing marks, Annex B against
// avcC) and damaged or hostile data, which must give a sane answer and never
// a read past the bytes given.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bit_reader.h"
#include "mpeg4_headers.h"
#include "picture_parser.h"
#include "picture_summary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace qf_test::graph {
namespace {

using zedx::av::CodedPicture;
using zedx::av::PictureKind;
using zedx::av::PictureParser;
using Bytes = std::vector<std::uint8_t>;

// Headers are written in the order of their fields: the put, flag, ue, se and trailing calls
// append to one run of bits, most significant first, and return the writer so that calls chain.
// Byte limits play no part until bytes() packs the run, so a field may start at any bit.
class BitWriter {
 public:
  BitWriter& put(std::uint64_t value, int count) {
    // Goes from bit count - 1 down to 0, so a count of 0 appends nothing, which ue relies on for
    // the value 0. The count must not pass 64, the width of the value being shifted.
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i & 1) != 0);
    return *this;
  }
  BitWriter& flag(bool value) { return put(value ? 1 : 0, 1); }
  // Exp-Golomb code: value + 1 in binary, behind one zero fewer than it has digits. For 7, value +
  // 1 is 1000, length comes to 3, and the seven bits 0001000 are written; for 0 it is the single
  // bit 1.
  BitWriter& ue(std::uint64_t value) {
    int length = 0;
    while ((value + 1) >> (length + 1) != 0) ++length;
    put(0, length);
    return put(value + 1, length + 1);
  }
  // Signed values are folded onto the unsigned code: a positive v goes to 2v - 1, zero and
  // negatives to -2v. So 4 is written as ue(7), -3 as ue(6) and 0 as ue(0).
  BitWriter& se(std::int64_t value) {
    return ue(value > 0 ? 2 * static_cast<std::uint64_t>(value) - 1
                        : 2 * static_cast<std::uint64_t>(-value));
  }
  // rbsp_trailing_bits.
  BitWriter& trailing() {
    // The stop bit is written even when the run already ends on a byte boundary, in which case a
    // whole byte 0x80 is added.
    flag(true);
    while (bits.size() % 8 != 0) flag(false);
    return *this;
  }
  Bytes bytes() const {
    // The size is rounded up and the vector starts zeroed, so unused low bits of the last byte
    // read as 0. Nothing is consumed: the writer can go on being used after this.
    Bytes out((bits.size() + 7) / 8);
    for (std::size_t i = 0; i < bits.size(); ++i) {
      if (bits[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return out;
  }

 private:
  std::vector<bool> bits;
};

// The left side is taken by value and extended, so neither operand changes and shared pieces such
// as a common start can be joined to many packets.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The body goes in as it is, with no emulation prevention. A body that holds 00 00 01 would
// therefore be split by the parser into two units, which is why filler bytes in the builders below
// are non-zero.
Bytes startCode(std::uint8_t code, const Bytes& body = {}) {
  return Bytes{0, 0, 1, code} + body;
}

// A parser for a codec, the extradata and picture size given.
struct Codec {
  explicit Codec(AVCodecID id, const Bytes& extradata = {}, int width = 176,
                 int height = 144) {
    // The parameters own their extradata, and avcodec_parameters_free releases it with them, so it
    // has to come from the av_malloc family. The zeroed padding after the data is what libavcodec
    // asks of extradata, and it is left out of extradata_size. The parser is made last, once the
    // fields are filled in.
    parameters = avcodec_parameters_alloc();
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = id;
    parameters->width = width;
    parameters->height = height;
    if (!extradata.empty()) {
      parameters->extradata = static_cast<std::uint8_t*>(
          av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::copy(extradata.begin(), extradata.end(), parameters->extradata);
      parameters->extradata_size = static_cast<int>(extradata.size());
    }
    parser = PictureParser::forStream(*parameters);
  }
  // This body runs before the members are destroyed, so the parameters are gone by the time the
  // parser is. Copies are deleted because two of them would free the same parameters.
  ~Codec() { avcodec_parameters_free(&parameters); }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // Parses a packet as a scan does: only the head asked for, and in a copy
  // of exactly that size so that a read past it is a fault the sanitizers
  // see.
  CodedPicture parse(const Bytes& packet, bool containerKey = false) {
    // The picture goes in part filled and the parser completes it: size holds the length of the
    // whole packet even when fewer bytes are handed over, and key holds the container's flag,
    // which the parser may keep or replace.
    CodedPicture picture;
    picture.size = static_cast<std::int32_t>(packet.size());
    picture.key = containerKey;
    // Asked for again with each packet, because a parser may change its mind after what it has
    // just read. Zero stands for the whole packet, not for no bytes.
    const std::size_t head = parser->headBytes();
    const std::size_t given =
        head == 0 ? packet.size() : std::min(head, packet.size());
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[given]);
    std::copy(packet.begin(), packet.begin() + given, copy.get());
    parser->parse(copy.get(), given, picture);
    return picture;
  }

  AVCodecParameters* parameters;
  std::unique_ptr<PictureParser> parser;
};

// One parser reads the packets in order, so each expected string depends on those before it. In
// the strings the letter is the kind of picture, a star goes with a key, a minus with a picture
// that gives no output of its own, N with one not coded and a question mark with a kind that was
// not read.
std::vector<std::string> summaries(Codec& codec,
                                   const std::vector<Bytes>& packets) {
  std::vector<std::string> out;
  for (const Bytes& packet : packets)
    out.push_back(summary(codec.parse(packet)));
  return out;
}

// --- The bit reader. ---

TEST(BitReader, ReadsCodesAndStopsAtTheEnd) {
  // The codes take 3, 1, 7, 5 and 7 bits, 23 in all, so three bytes hold them with one bit to
  // spare.
  const Bytes data = BitWriter().put(5, 3).ue(0).ue(7).se(-3).se(4).bytes();
  zedx::av::BitReader bits(data.data(), data.size());
  EXPECT_EQ(bits.bits(3), 5u);
  EXPECT_EQ(bits.ue(), 0u);
  EXPECT_EQ(bits.ue(), 7u);
  EXPECT_EQ(bits.se(), -3);
  EXPECT_EQ(bits.se(), 4);
  EXPECT_TRUE(bits.ok());
  // Skipping beyond the end makes ok() false, and reads after that give 0. A parser can so read a
  // run of fields and check once at the end.
  bits.skip(100);
  EXPECT_FALSE(bits.ok());
  EXPECT_EQ(bits.bits(32), 0u);
}

TEST(BitReader, RefusesOverlongCodesAndSkipsEmulationPrevention) {
  // 64 zero bits are a code whose leading zeros do not end within the data. The reader must fail
  // on it and not take a length from the count of zeros.
  const Bytes zeros(8, 0);
  zedx::av::BitReader overlong(zeros.data(), zeros.size());
  overlong.ue();
  EXPECT_FALSE(overlong.ok());

  // 00 00 03 01: the 03 is not data.
  const Bytes escaped = {0x00, 0x00, 0x03, 0x01};
  zedx::av::BitReader nal(escaped.data(), escaped.size(), true);
  EXPECT_EQ(nal.bits(24), 0x000001u);
  EXPECT_TRUE(nal.ok());
  // The position counts data bits alone: four bytes have been passed, but the dropped 03 leaves 24
  // bits and not 32.
  EXPECT_EQ(nal.position(), 24u);
}

TEST(BitReader, FindsStartCodes) {
  // The result is the offset of the first of the two zeros right before the 1. The run of three
  // zeros at 1 to 3 gives 2, not 1; from 3 on, the 00 00 02 at 6 is passed over and 9 is found.
  // With the size cut to 11 the last 1 is out of reach, and the size itself comes back for "none".
  const Bytes data = {1, 0, 0, 0, 1, 7, 0, 0, 2, 0, 0, 1};
  EXPECT_EQ(zedx::av::findStartCode(data.data(), data.size(), 0), 2u);
  EXPECT_EQ(zedx::av::findStartCode(data.data(), data.size(), 3), 9u);
  EXPECT_EQ(zedx::av::findStartCode(data.data(), 11, 3), 11u);
}

// --- MPEG-1/2. ---

namespace mpeg12 {

// The fields add up to 64 bits, exactly 8 bytes, so no padding follows. The last three bits are
// flags left at 0; two of them would announce quantiser matrices, which would make the header
// longer.
Bytes sequenceHeader() {
  return startCode(0xB3, BitWriter()
                             .put(176, 12)
                             .put(144, 12)
                             .put(1, 4)
                             .put(3, 4)
                             .put(1000, 18)
                             .flag(true)
                             .put(20, 10)
                             .put(0, 3)
                             .bytes());
}

// The first four bits, 1, tell this apart from the picture coding extension, which has the same
// start code 0xB5 but begins with 8. The progressive flag decides whether field pictures are to be
// expected.
Bytes sequenceExtension(bool progressive) {
  return startCode(0xB5, BitWriter()
                             .put(1, 4)
                             .put(0x48, 8)
                             .flag(progressive)
                             .put(1, 2)
                             .put(0, 2 + 2 + 12)
                             .flag(true)
                             .put(0, 8)
                             .flag(false)
                             .put(0, 2 + 5)
                             .bytes());
}

// The 25 bits are a time code of zero in which only the marker bit, bit 12, is set. The closed
// flag follows right after it and settles whether B pictures that come after a single reference
// can be decoded.
Bytes group(bool closed, bool brokenLink = false) {
  return startCode(0xB8, BitWriter()
                             .put(1 << 12, 25)
                             .flag(closed)
                             .flag(brokenLink)
                             .put(0, 5)
                             .bytes());
}

// A picture header of the type (1 I, 2 P, 3 B, 4 D), its coding extension
// when it has a structure (1 top, 2 bottom, 3 frame), and a slice.
Bytes picture(int type, int structure = 0) {
  BitWriter header;
  // The temporal reference is 0 in each picture, so the expected results rest on the order of the
  // packets and the types. P and B headers carry four more bits for the forward vectors, and B
  // another four for the backward ones.
  header.put(0, 10).put(type, 3).put(0xFFFF, 16);
  if (type == 2 || type == 3) header.put(0b0001, 4);
  if (type == 3) header.put(0b0001, 4);
  Bytes out = startCode(0x00, header.bytes());
  // A structure of 0 leaves the extension out, as in MPEG-1, where a picture is a whole frame.
  // Otherwise the structure sits in bits 22 and 23 of a 32-bit body.
  if (structure != 0) {
    out = out + startCode(0xB5, BitWriter()
                                    .put(8, 4)
                                    .put(0x1111, 16)
                                    .put(0, 2)
                                    .put(structure, 2)
                                    .put(0, 8)
                                    .bytes());
  }
  return out + startCode(0x01, Bytes(20, 0x55));
}

Bytes intraStart(bool progressive = true) {
  return sequenceHeader() + sequenceExtension(progressive) + group(false) +
         picture(1, 3);
}

}  // namespace mpeg12

TEST(Mpeg12Parser, FieldPairsAreOnePictureWhereverTheSecondFieldIs) {
  using namespace mpeg12;
  const Bytes header =
      sequenceHeader() + sequenceExtension(false) + group(true);
  struct Case {
    const char* what;
    std::vector<Bytes> packets;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"both fields in each packet",
       {header + picture(1, 1) + picture(1, 2), picture(2, 1) + picture(2, 2),
        picture(3, 2) + picture(3, 1)},
       {"I*", "P", "B"}},
      {"a field each packet: the second gives no picture of its own",
       {header + picture(1, 1), picture(2, 2), picture(2, 1), picture(2, 2)},
       {"I*", "P-", "P", "P-"}},
      {"an I field paired with a P field",
       {header + picture(1, 1) + picture(2, 2), picture(3, 1) + picture(3, 2)},
       {"I*", "B"}},
      {"frames and field pairs mixed",
       {header + picture(1, 3), picture(2, 1), picture(2, 2), picture(2, 3)},
       {"I*", "P", "P-", "P"}},
      {"fields pair in turn, whatever their parity",
       {header + picture(1, 1), picture(1, 1), picture(2, 2), picture(2, 2)},
       {"I*", "I-", "P", "P-"}},
      {"a GOP header starts the count again",
       {header + picture(1, 1), group(true) + picture(1, 1) + picture(1, 2)},
       {"I*", "I*"}},
  };
  for (const Case& test : cases) {
    // A fresh parser for each case, since references, pairing and sequence headers carry over from
    // packet to packet.
    Codec codec(AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(summaries(codec, test.packets), test.expected) << test.what;
  }
}

TEST(Mpeg12Parser, SkipsWhatTheDecoderSkips) {
  using namespace mpeg12;
  const Bytes start = sequenceHeader() + sequenceExtension(true);
  struct Case {
    const char* what;
    std::vector<Bytes> packets;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing before a sequence header",
       {group(false) + picture(1), start + group(false) + picture(1)},
       {"I-", "I*"}},
      {"open GOP: leading B pictures until a second reference",
       {start + group(false) + picture(1), picture(3), picture(3), picture(2),
        picture(3)},
       {"I*", "B-", "B-", "P", "B"}},
      {"closed GOP: leading B pictures decoded",
       {start + group(true) + picture(1), picture(3), picture(2)},
       {"I*", "B", "P"}},
      {"broken_link changes nothing",
       {start + group(false) + picture(1), picture(2),
        group(false, true) + picture(1), picture(3)},
       {"I*", "P", "I*", "B"}},
      {"P pictures before any I",
       {start + picture(2), picture(3), picture(2), group(false) + picture(1),
        picture(3), picture(2)},
       {"P-", "B-", "P-", "I*", "B-", "P"}},
      {"D pictures and forbidden types are refused",
       {start + group(true) + picture(1), picture(4), picture(0), picture(7),
        picture(2)},
       {"I*", "I-", "?-", "?-", "P"}},
      {"a packet without a picture",
       {start + group(false) + picture(1), start, Bytes{0xFF, 0xFF}},
       {"I*", "?-", "?-"}},
  };
  for (const Case& test : cases) {
    Codec codec(AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(summaries(codec, test.packets), test.expected) << test.what;
  }
}

// A head of 0 asks for whole packets, which is needed as long as a second field might lie anywhere
// in the packet. It drops to 4096 once a sequence is known to hold frames only: MPEG-1, or a
// progressive MPEG-2 sequence. A field picture met all the same puts it back to 0.
TEST(Mpeg12Parser, ReadsHeadsOnlyOnceThePicturesAreKnownToBeFrames) {
  using namespace mpeg12;
  struct Case {
    const char* what;
    Bytes first;
    Bytes second;
    std::size_t before;  // headBytes before the first packet
    std::size_t after;   // and after the second
  };
  const std::vector<Case> cases = {
      {"MPEG-1", sequenceHeader() + group(false) + picture(1), picture(2), 0,
       4096},
      {"progressive MPEG-2", intraStart(true), picture(2, 3), 0, 4096},
      {"interlaced MPEG-2", intraStart(false), picture(2, 3), 0, 0},
      {"a field picture in a progressive sequence", intraStart(true),
       picture(2, 1), 0, 0},
  };
  for (const Case& test : cases) {
    Codec codec(AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(codec.parser->headBytes(), test.before) << test.what;
    codec.parse(test.first);
    codec.parse(test.second);
    EXPECT_EQ(codec.parser->headBytes(), test.after) << test.what;
  }
  // The extradata's sequence header counts.
  Codec fromExtradata(AV_CODEC_ID_MPEG2VIDEO,
                      sequenceHeader() + sequenceExtension(true));
  EXPECT_EQ(fromExtradata.parser->headBytes(), 4096u);
  // The packet has no sequence header of its own; it is a key because the one in the extradata has
  // been taken in.
  EXPECT_EQ(summary(fromExtradata.parse(group(false) + picture(1))), "I*");
}

TEST(Mpeg12Parser, APictureHeaderBeyondTheHeadKeepsTheContainersWord) {
  using namespace mpeg12;
  Codec codec(AV_CODEC_ID_MPEG1VIDEO);
  codec.parse(sequenceHeader() + group(false) + picture(1));
  ASSERT_EQ(codec.parser->headBytes(), 4096u);
  // User data fills the head.
  const Bytes packet = startCode(0xB2, Bytes(5000, 'u')) + picture(2);
  EXPECT_EQ(summary(codec.parse(packet, true)), "?*");
  EXPECT_EQ(codec.parser->headBytes(), 0u);
  EXPECT_EQ(summary(codec.parse(packet)), "P");

  // A picture header in the head but its slices beyond it: the picture is
  // read, and what may have been missed makes it read whole packets.
  Codec other(AV_CODEC_ID_MPEG1VIDEO);
  other.parse(sequenceHeader() + group(false) + picture(1));
  const Bytes header = startCode(
      0x00, BitWriter().put(0, 10).put(2, 3).put(0xFFFF, 16).put(1, 4).bytes());
  EXPECT_EQ(summary(other.parse(header + startCode(0xB2, Bytes(5000, 'u')) +
                                startCode(0x01, Bytes(20, 0x55)))),
            "P");
  EXPECT_EQ(other.parser->headBytes(), 0u);
}

// --- MPEG-4 part 2. ---

namespace mpeg4 {

// A video object layer with this time increment resolution.
Bytes layer(std::uint32_t resolution, bool controlParameters = false,
            bool extendedAspect = false) {
  // The two optional blocks move the resolution field: the extended aspect adds 16 bits and the
  // control parameters 83. A parser that steps over either one wrongly reads a false resolution,
  // and with it a false width for the time increments in the pictures that follow.
  BitWriter bits;
  bits.flag(false).put(1, 8).flag(true).put(2, 4).put(1, 3);
  bits.put(extendedAspect ? 15 : 1, 4);
  if (extendedAspect) bits.put(12, 8).put(11, 8);
  bits.flag(controlParameters);
  if (controlParameters) {
    bits.put(1, 2).flag(false).flag(true);
    bits.put(0x1234, 15).flag(true).put(0x1234, 15).flag(true);
    bits.put(0x1234, 15).flag(true).put(5, 3).put(0x123, 11).flag(true);
    bits.put(0x1234, 15).flag(true);
  }
  bits.put(0, 2).flag(true).put(resolution, 16).flag(true).flag(false);
  bits.flag(true).put(176, 13).flag(true).put(144, 13).flag(true);
  return startCode(0x20, bits.trailing().bytes());
}

// The fewest bits, at least one, that hold the increments 0 to resolution - 1. A resolution of 1
// or 2 needs 1 bit, 25 needs 5, since 16 is too few and 32 enough, and 65535 needs 16.
int bitsFor(std::uint32_t resolution) {
  int bits = 1;
  while ((1u << bits) < resolution) ++bits;
  return bits;
}

// A VOP of type (0 I, 1 P, 2 B, 3 S) and time, `seconds` of
// modulo_time_base and the increment in `timeBits` bits.
Bytes plane(int type, bool coded, int timeBits, std::uint32_t increment = 0,
            int seconds = 0, std::size_t payload = 20) {
  BitWriter bits;
  bits.put(type, 2);
  // Whole seconds are written in unary: a 1 for each and a 0 to end them. A time of one second and
  // two ticks at 25 ticks a second is 1 0, a marker, 00010 and a second marker, with the coded
  // flag right behind. That flag can only be found if the width of the increment is right.
  for (int i = 0; i < seconds; ++i) bits.flag(true);
  bits.flag(false).flag(true).put(increment, timeBits).flag(true).flag(coded);
  if (coded) bits.put(0, 3).put(0x15555, 17);
  return startCode(0xB6, bits.trailing().bytes() + Bytes(payload, 0x5A));
}

Bytes userData(const std::string& text) {
  return startCode(0xB2, Bytes(text.begin(), text.end()));
}

}  // namespace mpeg4

TEST(Mpeg4Parser, TheLayerSetsTheTimeIncrementWidth) {
  using namespace mpeg4;
  // Each resolution is tried with the four layouts of the layer, with a new parser each time. The
  // values include both ends of the width, 1 bit and 16 bits.
  for (const std::uint32_t resolution : {1u, 2u, 25u, 30000u, 65535u}) {
    for (const bool control : {false, true}) {
      for (const bool aspect : {false, true}) {
        Codec codec(AV_CODEC_ID_MPEG4);
        const int bits = bitsFor(resolution);
        const std::string what = std::to_string(resolution) + " control " +
                                 std::to_string(control) + " aspect " +
                                 std::to_string(aspect);
        const Bytes start = layer(resolution, control, aspect);
        // The increment's top bit set, so a wrong width misplaces the
        // marker and the coded flag.
        const std::uint32_t increment = 1u << (bits - 1);
        EXPECT_EQ(summary(codec.parse(start + plane(0, true, bits, increment))),
                  "I*")
            << what;
        EXPECT_EQ(summary(codec.parse(plane(1, false, bits, increment))), "N")
            << what;
        EXPECT_EQ(summary(codec.parse(plane(1, true, bits, increment, 1))), "P")
            << what;
      }
    }
  }
}

TEST(Mpeg4Parser, WithoutALayerGuessesTheWidthAndGivesNoKey) {
  using namespace mpeg4;
  Codec codec(AV_CODEC_ID_MPEG4);
  // The same picture gives "I" here and "I*" below, where the extradata has the layer. Without a
  // layer it can be read, but a decoder could not start at it, so it is not a key.
  EXPECT_EQ(summary(codec.parse(mpeg4::plane(0, true, 5, 7))), "I");
  EXPECT_EQ(summary(codec.parse(mpeg4::plane(1, true, 5, 9))), "P");
  // From the extradata, the layer counts.
  Codec withExtradata(AV_CODEC_ID_MPEG4, layer(25));
  EXPECT_EQ(summary(withExtradata.parse(mpeg4::plane(0, true, 5, 7))), "I*");
}

TEST(Mpeg4Parser, BFramesNeedTwoAnchorsAndTheirTimeBetweenThem) {
  using namespace mpeg4;
  const Bytes start = layer(25);
  struct Case {
    const char* what;
    std::vector<Bytes> packets;
    std::vector<std::string> expected;
  };
  // Times are ticks of 1/25 second, and a B must lie strictly between its two anchors. With whole
  // seconds the anchors are at 20 and 27; a B's seconds count from the earlier anchor, so 24 and 1
  // s + 1 = 26 both fit. In the not-coded case the B at 2 would fit between 0 and 3, but the N has
  // set the later time to 1, and 2 is past that.
  const std::vector<Case> cases = {
      {"in time",
       {start + plane(0, true, 5, 0), plane(1, true, 5, 3),
        plane(2, true, 5, 1), plane(2, true, 5, 2)},
       {"I*", "P", "B", "B"}},
      {"a leading B after one anchor",
       {start + plane(0, true, 5, 3), plane(2, true, 5, 1),
        plane(1, true, 5, 6), plane(2, true, 5, 4)},
       {"I*", "B-", "P", "B"}},
      {"a P first has a grey stand-in",
       {start + plane(1, true, 5, 3), plane(2, true, 5, 1)},
       {"P", "B"}},
      {"a B at or outside its anchors' times",
       {start + plane(0, true, 5, 0), plane(1, true, 5, 3),
        plane(2, true, 5, 3), plane(2, true, 5, 0), plane(2, true, 5, 5),
        plane(2, true, 5, 2)},
       {"I*", "P", "B-", "B-", "B-", "B"}},
      {"whole seconds count",
       {start + plane(0, true, 5, 20), plane(1, true, 5, 2, 1),
        plane(2, true, 5, 24), plane(2, true, 5, 1, 1)},
       {"I*", "P", "B", "B"}},
      {"a not-coded anchor moves the clock",
       {start + plane(0, true, 5, 0), plane(1, true, 5, 3),
        plane(1, false, 5, 1), plane(2, true, 5, 2)},
       {"I*", "P", "N", "B-"}},
      {"sprite pictures are anchors",
       {start + plane(0, true, 5, 0), plane(3, true, 5, 2),
        plane(2, true, 5, 1)},
       {"I*", "P", "B"}},
      {"no VOP", {start, Bytes{1, 2, 3}}, {"N", "N"}},
  };
  for (const Case& test : cases) {
    Codec codec(AV_CODEC_ID_MPEG4);
    EXPECT_EQ(summaries(codec, test.packets), test.expected) << test.what;
  }
}

TEST(Mpeg4Parser, PackedBFramesGoWithThePacketAfterThem) {
  using namespace mpeg4;
  // The p at the end of the user data marks the stream as packed; the second case leaves it off
  // and has its own start.
  const Bytes start = layer(25) + userData("DivX503b1393p");
  // The not-coded picture that a packed stream sends in the place of the B that went out with the
  // packet before.
  const Bytes placeholder = plane(1, false, 5, 2);
  struct Case {
    const char* what;
    Bytes first;
    std::vector<Bytes> packets;
    std::vector<std::string> expected;
  };
  // The second picture of a packed packet is held back and given for the next packet, in place of
  // what that packet holds. In the last case the held B at time 1 lies at its later anchor's time,
  // so it comes out as "B-"; the B in that same packet is not held in turn, and the placeholder is
  // then just "N".
  const std::vector<Case> cases = {
      {"packed",
       start,
       {plane(0, true, 5, 0), plane(1, true, 5, 2) + plane(2, true, 5, 1),
        placeholder, plane(1, true, 5, 4) + plane(2, true, 5, 3), placeholder},
       {"I*", "P", "B", "P", "B"}},
      {"not said to be packed",
       layer(25) + userData("DivX503b1393"),
       {plane(0, true, 5, 0), plane(1, true, 5, 2) + plane(2, true, 5, 1),
        placeholder},
       {"I*", "P", "N"}},
      {"whatever the next packet holds",
       start,
       {plane(0, true, 5, 0), plane(1, true, 5, 2) + plane(2, true, 5, 1),
        plane(1, true, 5, 4)},
       {"I*", "P", "B"}},
      {"unless it starts a visual object sequence",
       start,
       {plane(0, true, 5, 0), plane(1, true, 5, 2) + plane(2, true, 5, 1),
        startCode(0xB0, {1}) + plane(0, true, 5, 4)},
       {"I*", "P", "I*"}},
      {"a P VOP after an anchor is not kept",
       start,
       {plane(0, true, 5, 0), plane(1, true, 5, 2) + plane(1, true, 5, 3),
        plane(1, true, 5, 4)},
       {"I*", "P", "P"}},
      {"a kept VOP that is skipped keeps nothing more",
       start,
       {plane(0, true, 5, 0), plane(0, true, 5, 1) + plane(2, true, 5, 1),
        plane(1, true, 5, 2) + plane(2, true, 5, 1), placeholder},
       {"I*", "I*", "B-", "N"}},
  };
  for (const Case& test : cases) {
    Codec codec(AV_CODEC_ID_MPEG4);
    // The cases are const, so the stream's start is joined to the first packet in a copy.
    std::vector<Bytes> packets = test.packets;
    packets[0] = test.first + packets[0];
    EXPECT_EQ(summaries(codec, packets), test.expected) << test.what;
  }
}

TEST(Mpeg4Headers, DivxUserDataSaysWhetherFramesArePacked) {
  using zedx::av::mpeg4::Packing;
  // Both a version and a build number must be there before the closing letter means anything:
  // "DivX503" lacks the build and "DivXb1393p" the version. The string with a zero byte needs its
  // length given, or the constructor would stop there; its p comes after the zero and does not
  // count. An overlong version gives NotStated.
  const std::vector<std::pair<std::string, Packing>> cases = {
      {"DivX503b1393p", Packing::Packed},
      {"DivX503b1393", Packing::Unpacked},
      {"DivX503b1393u", Packing::Unpacked},
      {"DivX501Build413p", Packing::Packed},
      {"DivX 503b 1393p", Packing::Packed},
      {"DivX-5b+1p", Packing::Packed},
      {"DivX503", Packing::NotStated},
      {"DivXb1393p", Packing::NotStated},
      {"XviD0050", Packing::NotStated},
      {"Lavc58.134.100", Packing::NotStated},
      {"", Packing::NotStated},
      {std::string("DivX503b1393\0p", 14), Packing::Unpacked},
      {"DivX" + std::string(300, '9') + "b1p", Packing::NotStated},
  };
  for (const auto& [text, packing] : cases) {
    const Bytes body(text.begin(), text.end());
    EXPECT_EQ(zedx::av::mpeg4::readPacking(body.data(), body.size()), packing)
        << text.substr(0, 40);
  }
}

// --- H.264. ---

namespace h264 {

// Puts a 3 before a byte of 3 or less that follows two zeros, so that no start code can appear
// inside a unit. The count begins again after the inserted byte: 00 00 00 01 becomes 00 00 03 00
// 01.
Bytes escape(const Bytes& rbsp) {
  Bytes out;
  int zeros = 0;
  for (const std::uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

// The header byte holds nal_ref_idc above the five bits of the type, so nal(3, 7) starts with 0x67
// and nal(2, 1) with 0x41. Only the payload after it is escaped.
Bytes nal(int refIdc, int type, const BitWriter& rbsp) {
  return Bytes{static_cast<std::uint8_t>(refIdc << 5 | type)} +
         escape(rbsp.bytes());
}

// sps() and slice() must be given the same values, since the sequence sets the widths and the
// presence of fields in the slice header. With the defaults, frame_num and the low bits of the
// order count have 4 bits each and wrap at 16.
struct Sps {
  int profile = 100;
  int frameNumBits = 4;
  int pocType = 0;
  int pocLsbBits = 4;
  bool alwaysZero = false;
  int nonRefOffset = 0;
  int topToBottom = 0;
  std::vector<int> refFrameOffsets;
  bool frameMbsOnly = true;
};

Bytes sps(const Sps& s) {
  BitWriter bits;
  bits.put(s.profile, 8).put(0, 8).put(30, 8).ue(0);
  if (s.profile == 100) {
    bits.ue(1).ue(0).ue(0).flag(false).flag(true);  // scaling lists:
    // Of the eight list flags only the first is set. Its deltas, 8 and then ones, take the scale
    // from its starting value of 8 to 16, 17 and on up to 31. It does not reach 0, which would end
    // the list early, so a parser has to read 16 codes to find the fields behind it.
    for (int i = 0; i < 8; ++i) {
      bits.flag(i == 0);
      if (i == 0) {
        for (int j = 0; j < 16; ++j) bits.se(j == 0 ? 8 : 1);
      }
    }
  }
  // Widths are stored less 4: the default 4 is written as 0 and 16 as 12.
  bits.ue(s.frameNumBits - 4).ue(s.pocType);
  if (s.pocType == 0) bits.ue(s.pocLsbBits - 4);
  if (s.pocType == 1) {
    bits.flag(s.alwaysZero).se(s.nonRefOffset).se(s.topToBottom);
    bits.ue(s.refFrameOffsets.size());
    for (const int offset : s.refFrameOffsets) bits.se(offset);
  }
  bits.ue(4).flag(false).ue(10).ue(8).flag(s.frameMbsOnly);
  if (!s.frameMbsOnly) bits.flag(false);
  bits.flag(true).flag(false).flag(false);
  return nal(3, 7, bits.trailing());
}

// bottomPoc and weighted each make a later field appear in slice headers, so slices must be built
// to match: bottomPoc is passed to slice() as well, and a weighted set needs weights in its
// reference P slices. refs is the default list length, which a slice can override.
Bytes pps(bool bottomPoc = false, bool weighted = false, int refs = 3) {
  BitWriter bits;
  bits.ue(0).ue(0).flag(true).flag(bottomPoc).ue(0).ue(refs - 1).ue(0);
  bits.flag(weighted).put(weighted ? 1 : 0, 2).se(0).se(0).se(0);
  bits.flag(true).flag(false).flag(false);
  return nal(3, 8, bits.trailing());
}

struct Slice {
  int type = 0;  // 0 P, 1 B, 2 I
  bool idr = false;
  int refIdc = 2;
  std::uint32_t frameNum = 0;
  std::uint32_t pocLsb = 0;
  int deltaBottom = 0;      // with a PPS that has it
  std::vector<int> deltas;  // type 1
  int field = 0;            // 0 frame, 1 top, 2 bottom
  std::uint32_t firstMb = 0;
  bool reset = false;    // memory management operation 5
  bool reorder = false;  // with a list modification
  int weights = 0;       // refs of a weight table (weighted PPS)

  // The setters return a reference to the slice so that they can follow pic() directly. That slice
  // is a temporary, so the chain has to be copied or used within the same expression, as it is in
  // the tests.
  Slice& bottomDelta(int delta) { return deltaBottom = delta, *this; }
  Slice& typeOneDeltas(std::vector<int> values) {
    return deltas = std::move(values), *this;
  }
  Slice& inField(int parity) { return field = parity, *this; }
  Slice& at(std::uint32_t mb) { return firstMb = mb, *this; }
  Slice& resets() { return reset = true, *this; }
  Slice& reorders() { return reorder = true, *this; }
  Slice& weighted(int refs) { return weights = refs, *this; }
};

// A slice of a picture of the type (0 P, 1 B, 2 I), IDR or not, its
// nal_ref_idc, frame_num and pic_order_cnt_lsb.
Slice pic(int type, bool idr, int refIdc, std::uint32_t frameNum,
          std::uint32_t pocLsb = 0) {
  Slice slice;
  slice.type = type;
  slice.idr = idr;
  slice.refIdc = refIdc;
  slice.frameNum = frameNum;
  slice.pocLsb = pocLsb;
  return slice;
}

Bytes slice(const Slice& s, const Sps& sequence = {}, bool bottomPoc = false) {
  BitWriter bits;
  bits.ue(s.firstMb)
      .ue(s.type + 5)
      .ue(0)
      .put(s.frameNum, sequence.frameNumBits);
  if (!sequence.frameMbsOnly) {
    // The field flags exist only when the sequence allows fields. A frame in such a sequence still
    // writes one 0 bit, and leaving that out would shift what follows.
    bits.flag(s.field != 0);
    if (s.field != 0) bits.flag(s.field == 2);
  }
  if (s.idr) bits.ue(1);
  if (sequence.pocType == 0) {
    bits.put(s.pocLsb, sequence.pocLsbBits);
    // A field has an order count of its own, so the bottom delta is written for frames only, and
    // only when the picture parameter set announces it.
    if (bottomPoc && s.field == 0) bits.se(s.deltaBottom);
  }
  if (sequence.pocType == 1 && !sequence.alwaysZero) {
    // The caller must give as many deltas as the header has room for. That is one here, because
    // the tests of type 1 use a parameter set without bottomPoc, which would ask for a second in
    // frames.
    for (const int delta : s.deltas) bits.se(delta);
  }
  // The memory management marking stands behind the reference count, the list changes and the
  // weights, so a parser must step over these exactly to find a reset. The marking exists only in
  // reference slices, and non-reference ones are written without this whole stretch.
  if (s.refIdc != 0 && !s.idr) {
    if (s.type == 1) bits.flag(true);
    if (s.type != 2) {
      bits.flag(s.weights > 0);
      if (s.weights > 0) {
        // A weight table has one entry for each active reference, so the override sets the count
        // to the number of weights written below. B slices also give a count for their second
        // list, here one.
        bits.ue(s.weights - 1);
        if (s.type == 1) bits.ue(0);
      }
      bits.flag(s.reorder);
      if (s.reorder) bits.ue(0).ue(0).ue(3);
      if (s.type == 1) bits.flag(false);
      if (s.weights > 0) {
        bits.ue(5).ue(5);
        for (int i = 0; i < s.weights; ++i) {
          bits.flag(true).se(-3).se(2).flag(true).se(1).se(1).se(1).se(1);
        }
        if (s.type == 1) bits.flag(false).flag(false);
      }
    }
    bits.flag(s.reset);
    // Operation 1 with its argument comes before operation 5, so the reset is found only by a
    // parser that knows which operations carry arguments. The last 0 ends the list.
    if (s.reset) bits.ue(1).ue(0).ue(5).ue(0);
  } else if (s.refIdc != 0) {
    // An IDR picture has two plain flags here in place of a list of operations.
    bits.flag(false).flag(false);
  }
  bits.se(0).put(0xAAAA, 16);
  return nal(s.refIdc, s.idr ? 5 : 1, bits.trailing());
}

Bytes recoveryPoint(std::uint32_t count) {
  BitWriter bits;
  // A message of another type and its three bytes come first, so the parser has to use the sizes
  // to reach the recovery point behind it, type 6.
  bits.put(5, 8).put(3, 8).put(0xAB, 8).put(0xCD, 8).put(0xEF, 8);  // other
  BitWriter payload;
  payload.ue(count).flag(true).flag(false).put(0, 2).trailing();
  const Bytes body = payload.bytes();
  bits.put(6, 8).put(body.size(), 8);
  for (const std::uint8_t byte : body) bits.put(byte, 8);
  return nal(0, 6, bits.trailing());
}

Bytes annexB(const std::vector<Bytes>& nals) {
  Bytes out;
  for (const Bytes& unit : nals) out = out + Bytes{0, 0, 0, 1} + unit;
  return out;
}

// The length is big-endian in size bytes and its upper bits are dropped if it does not fit, so
// with a size of 1 a unit must stay below 256 bytes.
Bytes lengths(const std::vector<Bytes>& nals, int size = 4) {
  Bytes out;
  for (const Bytes& unit : nals) {
    for (int i = size - 1; i >= 0; --i) {
      out.push_back(static_cast<std::uint8_t>(unit.size() >> (8 * i)));
    }
    out = out + unit;
  }
  return out;
}

Bytes avcC(const Bytes& sps, const Bytes& pps, int lengthSize = 4) {
  // The low two bits of the fifth byte hold the length size less one: 0xFF for 4 bytes, 0xFC for
  // 1. 0xE1 announces one sequence parameter set, and the sets are each preceded by a 16-bit
  // length, whatever the length size in the packets.
  Bytes out = {
      1, 100, 0, 30, static_cast<std::uint8_t>(0xFC | (lengthSize - 1)), 0xE1};
  out.push_back(static_cast<std::uint8_t>(sps.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(sps.size()));
  out = out + sps + Bytes{1};
  out.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(pps.size()));
  return out + pps;
}

struct Record {
  std::string kind;
  std::int32_t order;
  bool startsPeriod;
};

std::vector<Record> records(Codec& codec, const std::vector<Bytes>& packets) {
  std::vector<Record> out;
  for (const Bytes& packet : packets) {
    const CodedPicture picture = codec.parse(packet);
    out.push_back({summary(picture), picture.order, picture.startsPeriod});
  }
  return out;
}

// This and the output operator stand in the namespace of Record because the comparison of vectors
// and gtest's printing find them through the argument's namespace.
bool operator==(const Record& a, const Record& b) {
  return a.kind == b.kind && a.order == b.order &&
         a.startsPeriod == b.startsPeriod;
}

std::ostream& operator<<(std::ostream& out, const Record& r) {
  return out << r.kind << "(" << r.order << (r.startsPeriod ? " new" : "")
             << ")";
}

}  // namespace h264

TEST(H264Parser, PictureOrderCountsOfEachType) {
  using namespace h264;
  struct Case {
    const char* what;
    Sps sequence;
    std::vector<Slice> slices;  // a packet each
    std::vector<std::int32_t> orders;
  };
  // Low bits wrap at 16 and the higher part follows the last reference picture. From 12 to 2 is a
  // fall of 8 or more, so 2 becomes 18. The B with 14 is nearer below than above, giving 14, and
  // as it is no reference the next 8 is still judged against 18 and gives 24. An IDR with 14
  // counts as 14 - 16 = -2.
  Sps type0;
  Sps type1;
  type1.pocType = 1;
  type1.nonRefOffset = -5;
  // One cycle adds 4 + 2 = 6. Frame 1 expects 4, and its delta of 1 makes 5. The non-reference
  // frame 2 counts as one frame less, 4, and the offset of -5 makes -1; the reference frame 2 gets
  // 6. Frame 3 starts a second cycle: 6 + 4 - 2 = 8.
  type1.refFrameOffsets = {4, 2};
  Sps type2;
  // The order is twice the frame number, less 1 for a non-reference picture. After 15, giving 30,
  // frame_num wraps to 0 and stands for 16: the B gets 31 and the P 32.
  type2.pocType = 2;
  // Long runs of zero bits: emulation prevention bytes in the headers.
  Sps wide;
  wide.frameNumBits = 16;
  wide.pocLsbBits = 16;
  const std::vector<Case> cases = {
      {"type 0 across the wrap of the low bits (16)",
       type0,
       {pic(2, true, 3, 0, 0), pic(0, false, 2, 1, 6), pic(1, false, 0, 2, 2),
        pic(0, false, 2, 2, 12), pic(0, false, 2, 3, 2),
        pic(1, false, 0, 4, 14), pic(0, false, 2, 4, 8)},
       {0, 6, 2, 12, 18, 14, 24}},
      {"type 0: low bits past half the range at an IDR count as below it",
       type0,
       {pic(2, true, 3, 0, 14), pic(1, false, 0, 1, 2), pic(0, false, 2, 1, 2)},
       {-2, 2, 2}},
      {"type 1: expected counts from the cycle, offsets for non-reference",
       type1,
       {pic(2, true, 3, 0).typeOneDeltas({0}),
        pic(0, false, 2, 1).typeOneDeltas({1}),
        pic(1, false, 0, 2).typeOneDeltas({0}),
        pic(0, false, 2, 2).typeOneDeltas({0}),
        pic(0, false, 2, 3).typeOneDeltas({-2})},
       {0, 5, -1, 6, 8}},
      {"type 2 across the wrap of frame_num (16)",
       type2,
       {pic(2, true, 3, 0), pic(0, false, 2, 15), pic(1, false, 0, 0),
        pic(0, false, 2, 0), pic(0, false, 2, 1)},
       {0, 30, 31, 32, 34}},
      {"type 0 with 16-bit fields",
       wide,
       {pic(2, true, 3, 0, 0), pic(0, false, 2, 0, 0),
        pic(0, false, 2, 1, 0x100), pic(1, false, 0, 2, 0x80),
        pic(0, false, 2, 2, 0x7000), pic(0, false, 2, 3, 0xE000),
        pic(0, false, 2, 4, 0x10)},
       {0, 0, 0x100, 0x80, 0x7000, 0xE000, 0x10010}},
  };
  for (const Case& test : cases) {
    Codec codec(AV_CODEC_ID_H264);
    std::vector<std::int32_t> orders;
    bool first = true;
    for (const Slice& s : test.slices) {
      std::vector<Bytes> nals;
      // Only the first packet brings the parameter sets, so the parser must keep them for the
      // later ones.
      if (first) nals = {sps(test.sequence), pps()};
      first = false;
      nals.push_back(slice(s, test.sequence));
      orders.push_back(codec.parse(annexB(nals)).order);
    }
    EXPECT_EQ(orders, test.orders) << test.what;
  }
}

TEST(H264Parser, KeysPeriodsAndMemoryResets) {
  using namespace h264;
  const Sps sequence;
  Codec codec(AV_CODEC_ID_H264);
  const std::vector<Bytes> packets = {
      annexB({sps(sequence), pps(), slice(pic(2, true, 3, 0, 0))}),
      annexB({slice(pic(1, false, 0, 1, 2))}),
      annexB({slice(pic(2, false, 2, 1, 8))}),  // an I, not IDR
      annexB({slice(pic(0, false, 2, 2, 12))}),
      // A reset: it counts from 0 once decoded, and what follows from it.
      annexB({slice(pic(0, false, 2, 3, 4).resets())}),
      annexB({slice(pic(1, false, 0, 1, 12))}),
      annexB({slice(pic(1, false, 0, 1, 2))}),
      annexB({slice(pic(0, false, 2, 1, 4).reorders())}),
      annexB({slice(pic(2, true, 3, 0, 6))}),
  };
  const std::vector<Record> expected = {
      {"I*", 0, true},  {"B", 2, false}, {"I", 8, false},
      {"P", 12, false}, {"P", 0, true},  {"B", -4, false},
      {"B", 2, false},  {"P", 4, false}, {"I*", 6, true},
  };
  EXPECT_EQ(records(codec, packets), expected);
}

TEST(H264Parser, FieldsPairWithinAPacketOrAcrossTwo) {
  using namespace h264;
  // With fields allowed, the inField calls below take effect: slice() writes the field flag, then
  // the parity.
  Sps fields;
  fields.frameMbsOnly = false;
  Codec codec(AV_CODEC_ID_H264);
  const auto top = [&](int type, bool idr, int refIdc, std::uint32_t frameNum,
                       std::uint32_t lsb) {
    return slice(pic(type, idr, refIdc, frameNum, lsb).inField(1), fields);
  };
  const auto bottom = [&](int type, bool idr, int refIdc,
                          std::uint32_t frameNum, std::uint32_t lsb) {
    return slice(pic(type, idr, refIdc, frameNum, lsb).inField(2), fields);
  };
  const std::vector<Bytes> packets = {
      annexB({sps(fields), pps(), top(2, true, 3, 0, 0),
              bottom(2, true, 3, 0, 1)}),
      annexB({bottom(0, false, 2, 1, 9), top(0, false, 2, 1, 8)}),
      annexB({top(1, false, 0, 2, 4)}),
      annexB({bottom(1, false, 0, 2, 5)}),
      // A field of the parity of the one before, or of another frame_num,
      // starts a pair of its own.
      annexB({top(0, false, 2, 2, 10)}),
      annexB({top(0, false, 2, 2, 12)}),
      annexB({bottom(0, false, 2, 3, 13)}),
      annexB({top(0, false, 2, 3, 14)}),
  };
  // A pair has the lower order of its two fields, whichever comes first: 9 then 8 gives 8. A
  // second field in a packet of its own gives a picture marked with a minus that carries the order
  // of its pair, so 14 after 13 is reported as 13.
  const std::vector<Record> expected = {
      {"I*", 0, true},  {"P", 8, false},  {"B", 4, false},  {"B-", 4, false},
      {"P", 10, false}, {"P", 12, false}, {"P", 13, false}, {"P-", 13, false},
  };
  EXPECT_EQ(records(codec, packets), expected);
}

TEST(H264Parser, AnnexBAndLengthPrefixedGiveTheSameRecords) {
  using namespace h264;
  Sps sequence;
  sequence.frameMbsOnly = false;
  const Bytes parameters[] = {sps(sequence), pps(true, true, 2)};
  // The order is the lower of top and bottom: 0 - 1 gives -1, and 8 + 1 leaves 8. The first
  // picture has two slices, and the one at macroblock 40 must not count as another picture. The
  // last has list and weight fields ahead of its reset, which makes its order 0 and starts a
  // period.
  const std::vector<std::vector<Bytes>> pictures = {
      {slice(pic(2, true, 3, 0, 0).bottomDelta(-1), sequence, true),
       slice(pic(2, true, 3, 0, 0).bottomDelta(-1).at(40), sequence, true)},
      {slice(pic(0, false, 2, 1, 8).bottomDelta(1).reorders().weighted(2),
             sequence, true)},
      {slice(pic(1, false, 0, 2, 4), sequence, true)},
      {slice(pic(0, false, 2, 2, 12).bottomDelta(-2).resets().weighted(1),
             sequence, true)},
  };
  Codec annex(AV_CODEC_ID_H264);
  std::vector<Bytes> annexPackets;
  for (std::size_t i = 0; i < std::size(pictures); ++i) {
    std::vector<Bytes> nals = pictures[i];
    // Only this first run carries the parameter sets in its packets; the runs after it have them
    // from the extradata alone.
    if (i == 0) nals.insert(nals.begin(), {parameters[0], parameters[1]});
    annexPackets.push_back(annexB(nals));
  }
  const std::vector<Record> fromAnnexB = records(annex, annexPackets);
  const std::vector<Record> expected = {
      {"I*", -1, true}, {"P", 8, false}, {"B", 4, false}, {"P", 0, true}};
  EXPECT_EQ(fromAnnexB, expected);
  for (const int size : {1, 2, 4}) {
    Codec prefixed(AV_CODEC_ID_H264, avcC(parameters[0], parameters[1], size));
    std::vector<Bytes> packets;
    for (const std::vector<Bytes>& nals : pictures) {
      packets.push_back(lengths(nals, size));
    }
    EXPECT_EQ(records(prefixed, packets), expected) << size << "-byte lengths";
  }
  // Parameter sets in Annex B extradata.
  Codec fromExtradata(AV_CODEC_ID_H264, annexB({parameters[0], parameters[1]}));
  std::vector<Bytes> packets;
  for (const std::vector<Bytes>& nals : pictures)
    packets.push_back(annexB(nals));
  EXPECT_EQ(records(fromExtradata, packets), expected);
}

TEST(H264Parser, BeforeAnIdrOnlyARecoveryPointIsShown) {
  using namespace h264;
  const Sps sequence;
  const Bytes start = annexB({sps(sequence), pps()});
  struct Case {
    const char* what;
    std::vector<Bytes> packets;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no recovery point: nothing until the IDR",
       {start + annexB({slice(pic(0, false, 2, 5, 2))}),
        annexB({slice(pic(2, false, 2, 6, 6))}),
        annexB({slice(pic(2, true, 3, 0, 0))}),
        annexB({slice(pic(0, false, 2, 1, 4))})},
       {"P-", "I-", "I*", "P"}},
      {"a recovery point: its picture and what is shown after it",
       {start + annexB({slice(pic(0, false, 2, 5, 2))}),
        annexB({recoveryPoint(0), slice(pic(2, false, 2, 6, 8))}),
        annexB({slice(pic(1, false, 0, 7, 4))}),
        annexB({slice(pic(0, false, 2, 7, 12))}),
        annexB({slice(pic(1, false, 0, 8, 10))})},
       {"P-", "I", "B-", "P", "B"}},
      {"a recovery point some frames on",
       {start + annexB({recoveryPoint(2), slice(pic(0, false, 2, 5, 2))}),
        annexB({slice(pic(0, false, 2, 6, 4))}),
        annexB({slice(pic(0, false, 2, 7, 6))}),
        annexB({slice(pic(0, false, 2, 8, 8))})},
       {"P-", "P-", "P", "P"}},
      {"a packet of parameter sets alone", {start}, {"?-"}},
  };
  for (const Case& test : cases) {
    Codec codec(AV_CODEC_ID_H264);
    EXPECT_EQ(summaries(codec, test.packets), test.expected) << test.what;
  }
}

TEST(H264Parser, DamagedUnitsAreLeftOut) {
  using namespace h264;
  const Sps sequence;
  Codec codec(AV_CODEC_ID_H264);
  const Bytes idr = slice(pic(2, true, 3, 0, 0));
  Bytes forbidden = slice(pic(0, false, 2, 1, 4));
  // Sets the top bit of the header byte, which must be 0 in a valid unit.
  forbidden[0] |= 0x80;
  Bytes cut = slice(pic(0, false, 2, 1, 4));
  // Leaves the header byte and one more. The first three codes use 7 of its 8 bits, so the data
  // ends one bit into frame_num.
  cut.resize(2);
  const std::vector<Bytes> packets = {
      annexB({sps(sequence), pps(), idr}),
      // The P is read from the slice that is whole.
      annexB({forbidden, cut, slice(pic(0, false, 2, 1, 4))}),
      // A slice naming a parameter set never seen.
      annexB({nal(2, 1, BitWriter().ue(0).ue(5).ue(9).put(0, 8))}),
  };
  EXPECT_EQ(summaries(codec, packets),
            (std::vector<std::string>{"I*", "P", "?-"}));
}

// --- Hostile data: every parser, any bytes. ---

TEST(PictureParsers, SurviveHostileData) {
  // The checks are loose on purpose: the point is that the parsers return. A read past the data
  // shows up as a sanitizer fault, because Codec::parse hands over a block of exactly the size
  // given.
  const std::vector<AVCodecID> codecs = {
      AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG4,
      AV_CODEC_ID_H264,       AV_CODEC_ID_MSMPEG4V1,  AV_CODEC_ID_MSMPEG4V3,
      AV_CODEC_ID_WMV2,       AV_CODEC_ID_WMV3,       AV_CODEC_ID_MJPEG,
      AV_CODEC_ID_H263};
  // Truncated and absurd headers.
  std::vector<Bytes> packets = {
      {},
      {0},
      {0, 0, 1},
      {0, 0, 1, 0},
      {0, 0, 1, 0xB3, 0xFF},
      {0, 0, 1, 0xB6},
      {0, 0, 1, 0, 0, 1},
      {0, 0, 1, 0xB3, 0, 0, 1, 0, 0, 1},
      {0, 0, 1, 0xB6, 0xFF, 0xFF, 0xFF, 0xFF},
      {0, 0, 1, 0x20, 0, 0, 0},
      {0, 0, 0, 1, 0x67, 0x64, 0, 30, 0, 0, 0, 0},
      {0, 0, 0, 1, 0x68, 0xFF},
      {0, 0, 0, 1, 0x65, 0xFF, 0xFF},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      Bytes(64, 0),
      Bytes(64, 0xFF),
  };
  // H.264 parameter sets with absurd fields.
  packets.push_back(h264::annexB({h264::nal(
      3, 7,
      BitWriter().put(66, 8).put(0, 16).ue(0).ue(200).ue(7).trailing())}));
  // An order count cycle of 100000 entries is announced and the data ends there. A loop that
  // trusts the count would run on with no data.
  packets.push_back(h264::annexB({h264::nal(3, 7,
                                            BitWriter()
                                                .put(66, 8)
                                                .put(0, 16)
                                                .ue(0)
                                                .ue(0)
                                                .ue(1)
                                                .flag(false)
                                                .se(0)
                                                .se(0)
                                                .ue(100000)
                                                .trailing())}));
  // Asks for eight slice groups of the type that lists a group for each map unit, with a count of
  // about four thousand million, far more than the unit can hold.
  packets.push_back(h264::annexB({h264::nal(3, 8,
                                            BitWriter()
                                                .ue(0)
                                                .ue(0)
                                                .flag(false)
                                                .flag(false)
                                                .ue(7)
                                                .ue(6)
                                                .ue(4000000000u)
                                                .trailing())}));
  // Long runs of start codes, and of ones where a count is read.
  Bytes codes;
  // Each start code is followed at once by the next, so the units found have no body at all.
  for (int i = 0; i < 200; ++i)
    codes = codes + Bytes{0, 0, 1, static_cast<std::uint8_t>(i)};
  packets.push_back(codes);
  packets.push_back(mpeg4::layer(25) + startCode(0xB6, Bytes(4000, 0x7F)));
  // Lengths that run past the packet (read as avcC below).
  packets.push_back({0xFF, 0xFF, 0xFF, 0xFF, 0x65, 1, 2});
  // Pseudo-random bytes, with start codes sprinkled in.
  std::uint32_t seed = 12345;
  // The seed is fixed, so each run has the same packets, 1 to 300 bytes long. About one byte in
  // sixteen is turned into 0 to make runs of zeros likelier.
  for (int n = 0; n < 200; ++n) {
    Bytes noise(static_cast<std::size_t>(1 + n * 7 % 300));
    for (std::uint8_t& byte : noise) {
      seed = seed * 1103515245 + 12345;
      byte = static_cast<std::uint8_t>(seed >> 16);
      if ((seed >> 8 & 15) == 0) byte = 0;
    }
    // Each third packet long enough begins with a start code: the three-byte form for even n, the
    // four-byte form for odd n.
    if (noise.size() > 8 && n % 3 == 0) {
      noise[0] = 0;
      noise[1] = 0;
      noise[2] = n % 2 == 0 ? 1 : 0;
      noise[3] = 1;
    }
    packets.push_back(noise);
  }
  const std::vector<Bytes> extradata = {
      {},
      {1},
      {1, 100, 0, 30, 0xFF, 0xFF, 0xFF},
      h264::avcC(Bytes(3, 0x67), Bytes(1, 0x68)),
      {0xFF, 0xFF, 0xFF, 0xFF}};
  for (const AVCodecID id : codecs) {
    for (const Bytes& extra : extradata) {
      // The size of 16384 by 16384 puts the picture's macroblock count at over a million. One
      // parser reads all the packets in turn, so whatever a damaged one leaves behind is met by
      // the next.
      Codec codec(id, extra, 1 << 14, 1 << 14);
      for (const Bytes& packet : packets) {
        const CodedPicture picture = codec.parse(packet, true);
        // The container's flag is passed as true, so this shows that the parser takes the key away
        // from an empty packet.
        if (packet.empty()) {
          EXPECT_FALSE(picture.key) << avcodec_get_name(id);
        }
        EXPECT_LE(static_cast<int>(picture.kind),
                  static_cast<int>(PictureKind::NotCoded));
      }
    }
  }
}

// --- Motion JPEG: keys are the pictures that bring their own tables. ---

namespace jpeg {

Bytes segment(std::uint8_t marker, const Bytes& body) {
  // A segment's length counts its own two bytes but not the marker: two quantisation tables of 65
  // bytes give 132.
  const std::size_t length = body.size() + 2;
  return Bytes{0xFF, marker, static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(length & 0xFF)} +
         body;
}

Bytes quantTables(std::initializer_list<std::uint8_t> ids) {
  Bytes body;
  // The high half of the id byte is 0, which means entries of 8 bits, so 64 bytes follow.
  for (std::uint8_t id : ids) body = body + Bytes{id} + Bytes(64, 1);
  return segment(0xDB, body);
}

// Huffman tables by class and id (0x00 DC 0, 0x10 AC 0, ...), one code each.
Bytes huffmanTables(std::initializer_list<std::uint8_t> tables) {
  Bytes body;
  for (std::uint8_t table : tables) {
    Bytes counts(16, 0);
    // One code of length 1, which stands for the symbol 0. The sixteen counts say how many symbols
    // come after them, so the single byte has to match their sum.
    counts[0] = 1;
    body = body + Bytes{table} + counts + Bytes{0};
  }
  return segment(0xC4, body);
}

// Three components: Y with quantisation table 0, Cb and Cr with 1.
Bytes frameHeader(std::uint8_t marker = 0xC0) {
  return segment(marker,
                 {8, 0, 16, 0, 16, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
}

// Y with Huffman tables DC 0 / AC 0, Cb and Cr with DC 1 / AC 1.
Bytes scanHeader() {
  return segment(0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
}

// The tables go before the frame and scan headers that refer to them. Leaving some out of the
// argument gives a picture that depends on tables from elsewhere.
Bytes picture(const Bytes& tables, std::uint8_t frameMarker = 0xC0) {
  return Bytes{0xFF, 0xD8} + segment(0xE0, Bytes(14, 0)) + tables +
         frameHeader(frameMarker) + scanHeader() +
         Bytes{0x12, 0x34, 0xFF, 0xD9};
}

}  // namespace jpeg

TEST(MjpegParser, KeysBringTheTablesTheyUse) {
  using namespace jpeg;
  const Bytes quant = quantTables({0, 1});
  const Bytes huffman = huffmanTables({0x00, 0x10, 0x01, 0x11});
  const Bytes whole = picture(quant + huffman);
  struct Case {
    std::string name;
    std::vector<Bytes> packets;
    std::vector<std::string> expected;
  };
  // A picture without Huffman tables relies on the standard ones, so it stays a key only while no
  // earlier picture has put others in their place. Even a single table, as in the case that brings
  // only DC 0, makes the next picture without tables depend on it. A progressive picture, or one
  // whose tables and scan cannot be followed, is not called a key.
  const std::vector<Case> cases = {
      {"every table", {whole, whole}, {"I*", "I*"}},
      {"no quantisation tables", {whole, picture(huffman)}, {"I*", "I"}},
      {"one of two quantisation tables",
       {whole, picture(quantTables({0}) + huffman)},
       {"I*", "I"}},
      {"the standard Huffman tables throughout",
       {picture(quant), picture(quant)},
       {"I*", "I*"}},
      {"the standard Huffman tables after others",
       {whole, picture(quant)},
       {"I*", "I"}},
      {"some Huffman tables of the standard ones",
       {picture(quant + huffmanTables({0x00})), picture(quant)},
       {"I*", "I"}},
      {"progressive", {picture(quant + huffman, 0xC2)}, {"I"}},
      {"no scan", {Bytes{0xFF, 0xD8} + quant + huffman}, {"I"}},
      {"a segment running past the end",
       {Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x40, 0x00, 0, 1, 2}},
       {"I"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Codec codec(AV_CODEC_ID_MJPEG);
    EXPECT_EQ(summaries(codec, c.packets), c.expected);
  }
}

// --- The codecs read from a bit or two, and the rest. ---

TEST(PictureParsers, ChosenByCodec) {
  struct Case {
    AVCodecID id;
    Bytes packet;
    bool containerKey;
    std::string expected;
  };
  // At 176 x 144 there are 99 macroblocks, so a single byte is too little for an MSMPEG4 picture
  // and two are enough. WMV2 has a type bit, five bits of quantiser and, in a P, two bits for the
  // way skipped macroblocks are sent. The picture has 9 rows and 11 columns: nine ones skip all
  // the rows and give N, while 0x1FE leaves the last row to decode and gives P.
  const std::vector<Case> cases = {
      {AV_CODEC_ID_MJPEG, {0xFF, 0xD8}, false, "I"},
      {AV_CODEC_ID_RAWVIDEO, {1}, false, "I*"},
      {AV_CODEC_ID_MJPEG, {}, true, "?"},
      {AV_CODEC_ID_H263, {0, 0, 0x80, 2}, true, "?*"},
      {AV_CODEC_ID_H263, {0, 0, 0x80, 2}, false, "?"},
      {AV_CODEC_ID_VC1, {0, 0, 1, 0x0D}, true, "?*"},
      {AV_CODEC_ID_MSMPEG4V3, {0x00, 0xFF}, true, "I*"},
      {AV_CODEC_ID_MSMPEG4V3, {0x00, 0xFF}, false, "I"},
      {AV_CODEC_ID_MSMPEG4V3, {0x40, 0xFF}, true, "P"},
      {AV_CODEC_ID_MSMPEG4V3, {0x80, 0xFF}, true, "P-"},
      {AV_CODEC_ID_MSMPEG4V3, {0x00}, true, "I-"},  // under a bit per 8 MBs
      {AV_CODEC_ID_WMV1, {0x40, 0xFF}, true, "P"},
      {AV_CODEC_ID_MSMPEG4V1, {0, 0, 1, 0, 0x02, 0xFF}, true, "P"},
      {AV_CODEC_ID_MSMPEG4V1, {0, 0, 1, 0, 0x00, 0xFF}, true, "I*"},
      {AV_CODEC_ID_MSMPEG4V1, {0, 0, 2, 0, 0x00, 0xFF}, true, "I-"},
      {AV_CODEC_ID_WMV2, {0x0A, 0xFF}, true, "I*"},
      {AV_CODEC_ID_WMV2, {0x94, 0x00}, true, "P"},
      {AV_CODEC_ID_WMV2, {0x80, 0x00}, true, "P-"},  // quantiser 0
      // Every row skipped (9), or every column (11): nothing decoded.
      {AV_CODEC_ID_WMV2,
       BitWriter().put(0b100101, 6).put(0b10, 2).put(0x1FF, 9).bytes(), true,
       "N"},
      {AV_CODEC_ID_WMV2,
       BitWriter().put(0b100101, 6).put(0b11, 2).put(0x7FF, 11).bytes(), true,
       "N"},
      {AV_CODEC_ID_WMV2,
       BitWriter().put(0b100101, 6).put(0b10, 2).put(0x1FE, 9).bytes(), true,
       "P"},
  };
  for (const Case& test : cases) {
    Codec codec(test.id);
    EXPECT_EQ(summary(codec.parse(test.packet, test.containerKey)),
              test.expected)
        << avcodec_get_name(test.id) << " " << test.packet.size() << " bytes";
  }
  // Without the packet's size, a head is not taken for a packet too small
  // for its picture (1920 x 1088: 8160 macroblocks, 128 bytes at least).
  Codec wide(AV_CODEC_ID_MSMPEG4V3, {}, 1920, 1088);
  Bytes whole(2000, 0xFF);
  whole[0] = 0x00;
  CodedPicture head;
  head.key = true;
  // Called directly, because Codec::parse would fill in the size. The buffer of 2000 bytes must be
  // at least as long as the head asked for.
  wide.parser->parse(whole.data(), wide.parser->headBytes(), head);
  EXPECT_EQ(summary(head), "I*");
  EXPECT_EQ(summary(wide.parse(Bytes(100, 0))), "I-");
}

// The WMV3 sequence header (4 bytes of extradata) of a profile, with or
// without B-frames, interpolation and range reduction.
Bytes wmv3Header(int profile, int bFrames, bool interpolation,
                 bool rangeReduction, bool sprite = false) {
  // The fields add up to 32 bits. Counted from 0, range reduction is bit 24, the number of
  // B-frames bits 25 to 27 and interpolation bit 30; these three change the layout of the frame
  // headers.
  return BitWriter()
      .put(profile, 2)
      .flag(false)
      .flag(sprite)
      .put(3, 3)
      .put(31, 5)
      .flag(profile != 0)
      .flag(false)
      .flag(false)
      .flag(true)
      .flag(true)
      .flag(false)
      .put(0, 2)
      .flag(true)
      .flag(false)
      .flag(false)
      .flag(false)
      .flag(rangeReduction)
      .put(bFrames, 3)
      .put(0, 2)
      .flag(interpolation)
      .flag(false)
      .bytes();
}

TEST(Wmv3Parser, FrameTypesFromTheSequenceHeadersLayout) {
  // A frame header: [interpolation] frame count (2), [range reduction],
  // then 1 for P, else (with B-frames) 0 for B and 1 for I.
  const auto frame = [](bool interpolation, bool range, const char* type) {
    BitWriter bits;
    if (interpolation) bits.flag(true);
    bits.put(3, 2);
    if (range) bits.flag(true);
    for (const char* c = type; *c != 0; ++c) bits.flag(*c == '1');
    bits.put(0x55, 8);
    return bits.bytes();
  };
  for (const bool interpolation : {false, true}) {
    for (const bool range : {false, true}) {
      Codec codec(AV_CODEC_ID_WMV3, wmv3Header(1, 2, interpolation, range));
      const std::vector<Bytes> packets = {
          frame(interpolation, range, "01"), frame(interpolation, range, "00"),
          frame(interpolation, range, "1"), frame(interpolation, range, "00"),
          frame(interpolation, range, "1")};
      std::vector<std::string> got;
      for (const Bytes& packet : packets) {
        got.push_back(summary(codec.parse(packet, true)));
      }
      EXPECT_EQ(got, (std::vector<std::string>{"I*", "B-", "P", "B", "P"}))
          << interpolation << range;
    }
  }
  // Without B-frames the second bit is not read.
  Codec noB(AV_CODEC_ID_WMV3, wmv3Header(1, 0, false, false));
  // After the two bits of the frame count, the next 0 alone means I. With B-frames the same zeros
  // would be read as 00, a B.
  EXPECT_EQ(summary(noB.parse(BitWriter().put(0, 8).bytes(), true)), "I*");
  // What the decoder refuses, or this does not read: the container's word.
  for (const Bytes& header :
       {wmv3Header(3, 0, false, false), wmv3Header(1, 0, false, false, true),
        Bytes{0x40}}) {
    // The headers are one with profile 3, one with the sprite flag set and one of a single byte,
    // too short to hold the fields. In each case the kind stays unknown and the key flag passed in
    // is kept.
    Codec other(AV_CODEC_ID_WMV3, header);
    EXPECT_EQ(summary(other.parse(BitWriter().put(0, 8).bytes(), true)), "?*");
  }
}

}  // namespace
}  // namespace qf_test::graph
