// The AVI packet reader on files the ffmpeg program writes, held to
// FFmpeg's own demux of them; on OpenDML files made from those; and on
// damaged copies, where it must list just the chunks the data holds and
// read each of them back exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "avi_reader.h"
#include "ffmpeg_files.h"
#include "packet_reader_checks.h"
#include "samples.h"
#include "tests/support/file_bytes.h"

namespace qf_test::graph {
namespace {

using zedx::av::AviReader;
using Step = zedx::av::PacketReader::Step;

// Checks the AVI packet reader against two independent witnesses: FFmpeg's demux of the same file,
// and the raw bytes as parsed by small RIFF helpers here. Files come from the ffmpeg program; the
// helpers locate their chunks so that tests can patch rates, rebuild a file as OpenDML or damage
// it in known places. A test then opens the reader, scans it to list the pictures with their data,
// and mostly reads them back by number in mixed order. The table of damaged copies pairs a change
// with the entries that should survive it, the index still in use and whether the stated length
// holds.
const std::vector<std::string> kPictures = {
    "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2"};
// Sound puts chunks of a second stream between the pictures, which the reader has to pass over.
const std::vector<std::string> kSound = {"-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=2"};

// Joins argument lists in order. The order matters to ffmpeg: inputs have to come before the codec
// options that apply to the output.
std::vector<std::string> operator+(std::vector<std::string> a,
                                   const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::unique_ptr<AviReader> openAvi(const std::string& path, int stream = 0,
                                   const std::atomic<bool>* stop = nullptr) {
  auto reader = std::make_unique<AviReader>(openShared(path), stream, stop);
  // An EXPECT rather than an ASSERT, because ASSERT cannot be used in a function that returns a
  // value. The reader comes back even when opening failed.
  EXPECT_EQ(reader->open(), Step::Ready) << path;
  return reader;
}

// RIFF chunks as the tests see them, read without the reader.
std::uint32_t le32(const std::string& bytes, std::int64_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    // Goes from the highest byte down, so 40 01 00 00 (hex) gives 0x140 = 320. Without the cast to
    // unsigned char, a byte of 0x80 or more could turn negative and fill the upper bits with ones.
    value = (value << 8) |
            static_cast<unsigned char>(bytes[static_cast<std::size_t>(at + i)]);
  }
  return value;
}

// Overwrites four bytes that must already exist and keeps the low 32 bits of value, so callers can
// pass sizes and positions without casting.
void putLe32(std::string& bytes, std::int64_t at, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<std::size_t>(at + i)] =
        static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

void appendLe32(std::string& bytes, std::uint64_t value) {
  bytes.append(4, '\0');
  putLe32(bytes, static_cast<std::int64_t>(bytes.size()) - 4, value);
}

// One RIFF chunk: a four-byte id, a four-byte size, then the data. Data of odd length is followed
// by a pad byte that size does not count: at pos 100 with size 5 the data begins at 108 and the
// next chunk at 114. A list's data begins with its four-byte type, so its children start at pos +
// 12.
struct Chunk {
  std::string id;
  std::int64_t pos = 0;  // of the header
  std::uint32_t size = 0;
  std::string type;  // a list's
  std::int64_t data() const { return pos + 8; }
  std::int64_t end() const { return pos + 8 + size + (size & 1); }
};

std::vector<Chunk> chunksIn(const std::string& bytes, std::int64_t from,
                            std::int64_t to) {
  std::vector<Chunk> chunks;
  // Lists one level and does not enter lists. Stops when fewer than 8 bytes remain, too few for a
  // header. A size that runs past the range is taken as it stands and ends the walk.
  while (from + 8 <= to) {
    Chunk chunk;
    chunk.id = bytes.substr(static_cast<std::size_t>(from), 4);
    chunk.pos = from;
    chunk.size = le32(bytes, from + 4);
    if (chunk.id == "LIST" || chunk.id == "RIFF") {
      chunk.type = bytes.substr(static_cast<std::size_t>(from + 8), 4);
    }
    chunks.push_back(chunk);
    from = chunk.end();
  }
  return chunks;
}

// Returns the first match; a list is found only when its type is given too. The reference points
// into the caller's vector, so a result found in a temporary has to be copied in the same
// statement. Throws when nothing matches, which fails the test on a file of another layout.
const Chunk& find(const std::vector<Chunk>& chunks, const std::string& id,
                  const std::string& type = "") {
  for (const Chunk& chunk : chunks) {
    if (chunk.id == id && chunk.type == type) return chunk;
  }
  throw std::runtime_error("no " + id + " " + type);
}

// An ffmpeg AVI's layout: the first RIFF's top chunks.
struct Layout {
  Chunk hdrl, movi, idx1;
  std::vector<Chunk> moviChunks;
  explicit Layout(const std::string& bytes) {
    // Starts at 12 to step over the RIFF id, its size and its type.
    const std::vector<Chunk> top =
        chunksIn(bytes, 12, static_cast<std::int64_t>(bytes.size()));
    hdrl = find(top, "LIST", "hdrl");
    movi = find(top, "LIST", "movi");
    idx1 = find(top, "idx1");
    moviChunks = chunksIn(bytes, movi.pos + 12, movi.end());
  }
};

// A standard index chunk "ix00" of the video chunks among chunks, whose
// data now begins `shift` bytes further on, relative to base.
std::string standardIndex(const std::string& bytes,
                          const std::vector<Chunk>& chunks, std::int64_t shift,
                          std::int64_t base,
                          const std::map<std::int64_t, bool>& keys) {
  std::string entries;
  std::uint32_t count = 0;
  for (const Chunk& chunk : chunks) {
    // Sound chunks are passed over, so count and entries cover the pictures alone.
    if (chunk.id != "00dc") continue;
    ++count;
    // Offsets here lead to a chunk's data, whereas those of idx1 lead to its header. shift moves
    // the position from the source file to where the chunk lies now.
    appendLe32(entries,
               static_cast<std::uint64_t>(chunk.data() + shift - base));
    // The top bit marks a picture that is not a key picture; the other bits are its size. at()
    // throws for a chunk that idx1 did not list.
    appendLe32(entries, chunk.size | (keys.at(chunk.pos) ? 0u : 0x80000000u));
  }
  (void)bytes;
  std::string index = "ix00";
  // 24 is the fixed part after the size field, 4 + 4 + 4 + 8 + 4 bytes, and an entry adds 8. Ten
  // pictures give 104.
  appendLe32(index, 24 + entries.size());
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  index += std::string("\x02\x00\x00\x01", 4);
  appendLe32(index, count);
  index += "00dc";
  appendLe32(index, static_cast<std::uint64_t>(base) & 0xFFFFFFFFu);
  appendLe32(index, static_cast<std::uint64_t>(base) >> 32);
  appendLe32(index, 0);
  return index + entries;
}

// The file as an OpenDML writer lays out a file past 1 GiB: its movi chunks
// split in two, the second half in a RIFF AVIX, each part's video chunks in
// a standard index at the end of its movi list, a super index in place of
// the reserved JUNK of the video stream's header, idx1 for the first part.
// FFmpeg's muxer writes this form only past 1 GiB.
std::string toOpenDml(const std::string& bytes) {
  const Layout layout(bytes);
  std::map<std::int64_t, bool> keys;  // by chunk header position
  for (std::int64_t at = layout.idx1.data(); at + 16 <= layout.idx1.end();
       at += 16) {
    // An idx1 entry is 16 bytes: id, flags, offset, size. The offset counts from the movi list's
    // type, at movi.pos + 8, so the first chunk, at movi.pos + 12, has offset 4. Flag 0x10 marks a
    // key picture.
    keys[layout.movi.pos + 8 + le32(bytes, at + 8)] =
        (le32(bytes, at + 4) & 0x10) != 0;
  }
  const std::vector<Chunk>& chunks = layout.moviChunks;
  const std::size_t half = chunks.size() / 2;
  const std::vector<Chunk> first(chunks.begin(), chunks.begin() + half);
  const std::vector<Chunk> second(chunks.begin() + half, chunks.end());
  const std::int64_t split = second.front().pos;

  std::string out = bytes.substr(0, static_cast<std::size_t>(split));
  const std::int64_t firstIndex = static_cast<std::int64_t>(out.size());
  // The first part does not move, hence shift 0. The index goes in before the movi size is patched
  // below, so that the list includes it.
  out += standardIndex(bytes, first, 0, layout.movi.pos + 8, keys);
  putLe32(out, layout.movi.pos + 4,
          out.size() - static_cast<std::size_t>(layout.movi.pos) - 8);
  const std::int64_t firstIndexSize =
      static_cast<std::int64_t>(out.size()) - firstIndex;
  std::string idx1 = "idx1";
  appendLe32(idx1, 0);
  for (std::int64_t at = layout.idx1.data(); at + 16 <= layout.idx1.end();
       at += 16) {
    // Keeps the entries whose chunk header lies before the split. Their offsets still hold, since
    // this movi list has not moved.
    if (layout.movi.pos + 8 + le32(bytes, at + 8) < split) {
      idx1 += bytes.substr(static_cast<std::size_t>(at), 16);
    }
  }
  putLe32(idx1, 4, idx1.size() - 8);
  out += idx1;
  // Patched after idx1 is appended and before the second RIFF begins, so the first RIFF's size
  // ends exactly where the next one starts.
  putLe32(out, 4, out.size() - 8);

  const std::int64_t riff = static_cast<std::int64_t>(out.size());
  // The blanks hold the places of the two sizes, filled in once the part is complete.
  out += "RIFF    AVIXLIST    movi";
  const std::int64_t movi = riff + 12;
  // The first moved chunk lands at movi + 12. With split at 5000 and riff at 9000, movi is 9012
  // and shift is 9024 - 5000 = 4024, so a chunk once at 5200 is now at 9224.
  const std::int64_t shift = movi + 12 - split;
  out += bytes.substr(static_cast<std::size_t>(split),
                      static_cast<std::size_t>(layout.movi.end() - split));
  const std::int64_t secondIndex = static_cast<std::int64_t>(out.size());
  out += standardIndex(bytes, second, shift, movi + 8, keys);
  const std::int64_t secondIndexSize =
      static_cast<std::int64_t>(out.size()) - secondIndex;
  putLe32(out, movi + 4, out.size() - static_cast<std::size_t>(movi) - 8);
  putLe32(out, riff + 4, out.size() - static_cast<std::size_t>(riff) - 8);

  // The video stream's reserved index space becomes its super index.
  const Chunk strl = find(
      chunksIn(bytes, layout.hdrl.pos + 12, layout.hdrl.end()), "LIST", "strl");
  const Chunk junk = find(chunksIn(bytes, strl.pos + 12, strl.end()), "JUNK");
  out.replace(static_cast<std::size_t>(junk.pos), 4, "indx");
  // The number of parts. The chunk's size and the header fields not set here stay as the muxer
  // left them.
  putLe32(out, junk.data() + 4, 2);
  std::int64_t entry = junk.data() + 24;
  for (const auto& [pos, size, count] :
       {std::tuple(firstIndex, firstIndexSize, first.size()),
        std::tuple(secondIndex, secondIndexSize, second.size())}) {
    // A part's position takes 64 bits; the high half is 0 because these files are small. It leads
    // to the header of the standard index, and the size after it includes that header.
    putLe32(out, entry, static_cast<std::uint64_t>(pos));
    putLe32(out, entry + 4, 0);
    putLe32(out, entry + 8, static_cast<std::uint64_t>(size));
    putLe32(out, entry + 12, count);
    entry += 16;
  }
  return out;
}

struct AviCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* encoder;
};

// GoogleTest finds this by argument type and prints the name instead of the struct's raw bytes.
void PrintTo(const AviCase& c, std::ostream* out) { *out << c.name; }

// Other tests take cases by position: 0 is the plain file that gets damaged, 2 the MJPEG file and
// 6 the one with dropped pictures. Add new cases at the end.
const AviCase kAviCases[] = {
    {"mpeg4_b2_audio.avi",
     kPictures + kSound + std::vector<std::string>{"-c:v", "mpeg4", "-bf", "2"},
     "mpeg4"},
    {"h264_b2.avi",
     kPictures + std::vector<std::string>{"-c:v", "libx264", "-preset",
                                          "veryfast", "-bf", "2"},
     "libx264"},
    {"mjpeg.avi", kPictures + std::vector<std::string>{"-c:v", "mjpeg"},
     "mjpeg"},
    {"msmpeg4_audio.avi",
     kPictures + kSound + std::vector<std::string>{"-c:v", "msmpeg4"},
     "msmpeg4"},
    {"mpeg1video_b2.avi",
     kPictures + std::vector<std::string>{"-c:v", "mpeg1video", "-bf", "2"},
     "mpeg1video"},
    {"mpeg2video_b2_audio.avi",
     kPictures + kSound +
         std::vector<std::string>{"-c:v", "mpeg2video", "-bf", "2"},
     "mpeg2video"},
    // Every fourth picture dropped, the rest keeping their times: the muxer
    // writes an empty chunk for each picture dropped.
    {"mpeg4_dropped.avi",
     kPictures + std::vector<std::string>{"-vf",
                                          "select=not(eq(mod(n\\,4)\\,2))",
                                          "-fps_mode", "vfr", "-c:v", "mpeg4"},
     "mpeg4"},
};

class AviFiles : public testing::TestWithParam<AviCase> {};

TEST_P(AviFiles, EveryEntryReadsAsFfmpegsPacketForIt) {
  const AviCase& c = GetParam();
  if (!ffmpegHasEncoder(c.encoder)) GTEST_SKIP() << "no " << c.encoder;
  const std::string& path = ffmpegFile(c.name, c.arguments);
  const Demuxed oracle = demuxVideo(path);
  // Opened on the stream FFmpeg chose, so both sides speak of the same chunks.
  std::unique_ptr<AviReader> reader = openAvi(path, oracle.stream);
  ASSERT_TRUE(reader->listedAhead());
  // The muxer states the entries it wrote, those without data included.
  EXPECT_EQ(*reader->listedAhead(), oracle.statedFrames);
  EXPECT_TRUE(reader->statedLengthConfirmed());
  EXPECT_FALSE(reader->damaged());
  EXPECT_EQ(reader->index(), AviReader::Index::Idx1);

  const Listed listed = scanAll(*reader);
  ASSERT_EQ(static_cast<std::int64_t>(listed.pictures.size()),
            *reader->listedAhead());
  // FFmpeg's dts counts the entries, so it names the entry of each packet;
  // the entries it names none for have no data.
  std::vector<bool> named(listed.pictures.size());
  for (std::size_t i = 0; i < oracle.packets.size(); ++i) {
    const DemuxedPacket& packet = oracle.packets[i];
    ASSERT_GE(packet.dts, 0);
    ASSERT_LT(packet.dts, static_cast<std::int64_t>(named.size()));
    const auto entry = static_cast<std::size_t>(packet.dts);
    named[entry] = true;
    EXPECT_EQ(listed.data[entry], packet.data) << "entry " << entry;
    EXPECT_EQ(listed.pictures[entry].pos, packet.pos) << "entry " << entry;
    // FFmpeg takes the last entry's flag from the picture itself.
    if (i + 1 < oracle.packets.size()) {
      EXPECT_EQ(listed.pictures[entry].key, packet.key) << "entry " << entry;
    }
  }
  // An entry FFmpeg gave no packet for must be an empty chunk; one with data would be a picture
  // that FFmpeg had missed or the reader made up.
  for (std::size_t entry = 0; entry < named.size(); ++entry) {
    if (!named[entry]) {
      EXPECT_EQ(listed.pictures[entry].size, 0) << entry;
    }
  }
  // Reading in mixed order first shows that a read does not depend on the one before it.
  expectReadsAsListed(*reader, listed,
                      shuffledThenInOrder(*reader->listedAhead()));
}

INSTANTIATE_TEST_SUITE_P(FfmpegMade, AviFiles, testing::ValuesIn(kAviCases),
                         [](const testing::TestParamInfo<AviCase>& info) {
                           std::string name = info.param.name;
                           // Test names may hold only letters, digits and underscores, so the
                           // extension goes: mpeg4_b2_audio.avi becomes mpeg4_b2_audio.
                           name.erase(name.find('.'));
                           return name;
                         });

TEST(AviReader, MpegFourWithDroppedPicturesHasEmptyEntries) {
  const std::string& path =
      ffmpegFile(kAviCases[6].name, kAviCases[6].arguments);
  std::unique_ptr<AviReader> reader = openAvi(path);
  const Listed listed = scanAll(*reader);
  int empty = 0;
  for (const auto& picture : listed.pictures) empty += picture.size == 0;
  // 50 pictures, every fourth of them dropped but the last.
  EXPECT_EQ(listed.pictures.size(), 50u);
  // The filter drops pictures 2, 6 and so on up to 46, which makes 12; the other 38 entries have
  // data.
  EXPECT_EQ(empty, 12);
}

// The stream header's rate and scale, patched into a file: what the reader
// states, FFmpeg reads too.
TEST(AviReader, StatedRatesAsTheyStand) {
  const std::string& plain = ffmpegFile(
      "rate25.avi", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
                     "-frames:v", "20", "-c:v", "mpeg4"});
  const std::string bytes = readBytes(plain);
  const std::size_t strh = bytes.find("strh");
  ASSERT_NE(strh, std::string::npos);
  struct Rate {
    std::uint32_t rate;
    std::uint32_t scale;
    AVRational expected;
  };
  for (const Rate& r :
       {Rate{2000, 1, {2000, 1}}, Rate{30000, 1001, {30000, 1001}},
        Rate{1000000, 40000, {25, 1}}, Rate{1, 7, {1, 7}}}) {
    SCOPED_TRACE(std::to_string(r.rate) + "/" + std::to_string(r.scale));
    std::string patched = bytes;
    // The 8 steps over the id and size of the strh chunk; scale lies 20 bytes into its data and
    // rate 24. The time base is expected to be their inverse, and the length of 20 must not change
    // with the rate.
    putLe32(patched, static_cast<std::int64_t>(strh) + 8 + 20, r.scale);
    putLe32(patched, static_cast<std::int64_t>(strh) + 8 + 24, r.rate);
    const std::string path = scratchPath("rate.avi");
    writeBytes(path, patched);
    std::unique_ptr<AviReader> reader = openAvi(path);
    ASSERT_TRUE(reader->frameRate());
    EXPECT_EQ(av_cmp_q(*reader->frameRate(), r.expected), 0);
    EXPECT_EQ(av_cmp_q(reader->timeBase(), av_inv_q(r.expected)), 0);
    EXPECT_EQ(reader->listedAhead(), 20);
    EXPECT_TRUE(reader->statedLengthConfirmed());
  }
}

const std::string& plainAvi() {
  return ffmpegFile(kAviCases[0].name, kAviCases[0].arguments);
}

TEST(AviReader, FollowsAnOpenDmlFileThroughItsParts) {
  const Demuxed original = demuxVideo(plainAvi());
  const std::string path = scratchPath("opendml.avi");
  const std::string bytes = toOpenDml(readBytes(plainAvi()));
  writeBytes(path, bytes);
  // FFmpeg reads the same packets from it.
  const Demuxed oracle = demuxVideo(path);
  // Tests toOpenDml as much as the reader: if FFmpeg could not follow the rebuilt file, the
  // comparisons below would prove nothing.
  ASSERT_EQ(oracle.packets.size(), original.packets.size());

  std::unique_ptr<AviReader> reader = openAvi(path);
  EXPECT_EQ(reader->index(), AviReader::Index::OpenDml);
  EXPECT_TRUE(reader->statedLengthConfirmed());
  const Listed listed = scanAll(*reader);
  ASSERT_EQ(listed.pictures.size(), original.packets.size());
  for (std::size_t i = 0; i < listed.pictures.size(); ++i) {
    // Data is compared with the plain file and positions with the rebuilt one, since the second
    // half has moved. The last key flag is left out, as FFmpeg takes that one from the picture.
    EXPECT_EQ(listed.data[i], original.packets[i].data) << i;
    EXPECT_EQ(listed.pictures[i].pos, oracle.packets[i].pos) << i;
    if (i + 1 < listed.pictures.size()) {
      EXPECT_EQ(listed.pictures[i].key, original.packets[i].key) << i;
    }
  }
  expectReadsAsListed(*reader, listed,
                      shuffledThenInOrder(*reader->listedAhead()));

  // The second standard index claiming far more entries than it holds: no
  // more entries, and none of the index's key flags.
  std::string claiming = bytes;
  const std::size_t second = claiming.rfind("ix00");
  // The entry count lies 12 bytes in, after the id, the size and four more bytes. rfind gives the
  // second part's index, which is the later one in the file.
  putLe32(claiming, static_cast<std::int64_t>(second) + 12, 10000);
  writeBytes(path, claiming);
  std::unique_ptr<AviReader> mutant = openAvi(path);
  EXPECT_EQ(mutant->listedAhead(), *reader->listedAhead());
  // With one index not to be believed, the reader has to find the pictures by walking the chunks,
  // and it must come to the same data.
  EXPECT_EQ(mutant->index(), AviReader::Index::None);
  const Listed walked = scanAll(*mutant);
  EXPECT_EQ(walked.data, listed.data);
}

struct Original {
  std::string bytes;
  // A picture's pos is where its data begins; its size field is at pos - 4 and its id at pos - 8,
  // which the mutations below rely on.
  std::vector<zedx::av::CodedPicture> entries;
};

// What a damaged copy holds, and which of the original's entries survive
// in it.
struct Mutant {
  std::string bytes;
  // Asked with the original's entries, so it works on original positions. The lambdas capture
  // their bounds by value, because the locals are gone when the test calls them.
  std::function<bool(const zedx::av::CodedPicture&)> survives;
};

struct Mutation {
  const char* name;
  std::function<Mutant(const Original&)> make;
  AviReader::Index index;  // the index the copy's entries still agree with
  bool confirmed;          // the stated length still holds
};

bool always(const zedx::av::CodedPicture&) { return true; }

const Mutation kMutations[] = {
    {"a zeroed middle",
     [](const Original& o) {
       Mutant m{o.bytes, nullptr};
       // Divides first, so the bounds are whole fifths: 1003 bytes give 400 and 600.
       const std::int64_t from = o.bytes.size() / 5 * 2;
       const std::int64_t to = o.bytes.size() / 5 * 3;
       std::fill(m.bytes.begin() + from, m.bytes.begin() + to, '\0');
       m.survives = [=](const zedx::av::CodedPicture& p) {
         // What counts is the eight-byte header: it must end before the zeros or begin after them.
         // A picture whose header stands but whose data runs into the zeros is still listed, with
         // the zeros as its data.
         return p.pos <= from || p.pos - 8 >= to;
       };
       return m;
     },
     AviReader::Index::None, false},
    // The search past the damage runs into idx1's entries, which look much
    // like chunk headers ("00dc", then flags for a size).
    {"a zeroed end of the movi list and of the idx1 header",
     [](const Original& o) {
       Mutant m{o.bytes, nullptr};
       const Layout layout(o.bytes);
       // Begins at the header of the third picture from the end, so the last three are lost, along
       // with any sound among them and the id and size of idx1.
       const std::int64_t from = o.entries[o.entries.size() - 3].pos - 8;
       const std::int64_t to = layout.idx1.data();
       std::fill(m.bytes.begin() + from, m.bytes.begin() + to, '\0');
       m.survives = [=](const zedx::av::CodedPicture& p) {
         return p.pos <= from || p.pos - 8 >= to;
       };
       return m;
     },
     AviReader::Index::None, false},
    {"an idx1 entry's id changed",
     [](const Original& o) {
       Mutant m{o.bytes, always};
       const Layout layout(o.bytes);
       std::int64_t at = layout.idx1.data();
       for (int video = 0;; at += 16) {
         // The count rises only at picture entries, so this stops at the 20th of them, not the
         // 20th entry. The loop has no other end; the test asserts more than 40 pictures
         // beforehand.
         if (m.bytes.compare(static_cast<std::size_t>(at), 4, "00dc") == 0 &&
             ++video == 20) {
           break;
         }
       }
       m.bytes[static_cast<std::size_t>(at)] = 'C';
       return m;
     },
     AviReader::Index::None, true},
    // Offsets from the file's start, as some writers give them.
    {"idx1 with absolute offsets",
     [](const Original& o) {
       Mutant m{o.bytes, always};
       const Layout layout(o.bytes);
       for (std::int64_t at = layout.idx1.data(); at < layout.idx1.end();
            at += 16) {
         // With movi.pos at 5000, the offset 4 becomes 5012, the place of the chunk's header in
         // the file. The index must still be accepted.
         putLe32(m.bytes, at + 8, le32(m.bytes, at + 8) + layout.movi.pos + 8);
       }
       return m;
     },
     AviReader::Index::Idx1, true},
    {"idx1 cut to half its entries",
     [](const Original& o) {
       Mutant m{o.bytes, always};
       const Layout layout(o.bytes);
       // An entry has 16 bytes, so dividing by 32 first keeps whole entries: 1616 bytes, or 101
       // entries, give 800 bytes, or 50. The pictures are untouched, so the length is still
       // confirmed without the index.
       const std::uint32_t half = layout.idx1.size / 32 * 16;
       putLe32(m.bytes, layout.idx1.pos + 4, half);
       m.bytes.resize(static_cast<std::size_t>(layout.idx1.data() + half));
       putLe32(m.bytes, 4, m.bytes.size() - 8);
       return m;
     },
     AviReader::Index::None, true},
    {"a cut file",
     [](const Original& o) {
       Mutant m{o.bytes.substr(0, o.bytes.size() / 10 * 7), nullptr};
       const auto cut = static_cast<std::int64_t>(m.bytes.size());
       m.survives = [=](const zedx::av::CodedPicture& p) {
         // Here the data must be complete too: a picture that the cut runs through is not listed,
         // unlike one that is partly zeroed.
         return p.pos + p.size <= cut;
       };
       return m;
     },
     AviReader::Index::None, false},
    {"a damaged byte in a picture",
     [](const Original& o) {
       Mutant m{o.bytes, always};
       const zedx::av::CodedPicture& p = o.entries.at(1);
       // XOR with a value other than 0 surely changes the byte. Chunk headers and index still
       // agree, so the reader lists the picture and returns the damaged bytes as they are.
       m.bytes[static_cast<std::size_t>(p.pos + p.size / 2)] ^= 0x5A;
       return m;
     },
     AviReader::Index::Idx1, true},
    {"a chunk's size damaged",
     [](const Original& o) {
       Mutant m{o.bytes, nullptr};
       const zedx::av::CodedPicture lost = o.entries.at(10);
       // The size now points far past the end of the file, so it cannot lead to the next chunk.
       // The reader has to search for it, and must lose no more than this one picture.
       putLe32(m.bytes, lost.pos - 4, 0x7FFFFF00u);
       m.survives = [=](const zedx::av::CodedPicture& p) {
         return p.pos != lost.pos;
       };
       return m;
     },
     AviReader::Index::None, false},
    // The search starts in the movi list, not in the headers before it.
    {"the first chunk's header zeroed",
     [](const Original& o) {
       Mutant m{o.bytes, nullptr};
       const zedx::av::CodedPicture lost = o.entries.at(0);
       std::fill(m.bytes.begin() + (lost.pos - 8), m.bytes.begin() + lost.pos,
                 '\0');
       m.survives = [=](const zedx::av::CodedPicture& p) {
         return p.pos != lost.pos;
       };
       return m;
     },
     AviReader::Index::None, false},
    {"a chunk's id damaged",
     [](const Original& o) {
       Mutant m{o.bytes, nullptr};
       const zedx::av::CodedPicture lost = o.entries.at(12);
       // Turns 00dc into C0dc, which is no chunk of the stream. The size is intact, but the
       // picture no longer counts, and the stated length is one too many.
       m.bytes[static_cast<std::size_t>(lost.pos - 8)] = 'C';
       m.survives = [=](const zedx::av::CodedPicture& p) {
         return p.pos != lost.pos;
       };
       return m;
     },
     AviReader::Index::None, false},
};

TEST(AviReader, DamagedCopiesListWhatTheirDataHolds) {
  Original original;
  original.bytes = readBytes(plainAvi());
  original.entries = scanAll(*openAvi(plainAvi())).pictures;
  // The mutations reach for entries by number, up to the 20th picture, and need enough pictures
  // around them.
  ASSERT_GT(original.entries.size(), 40u);
  for (const Mutation& mutation : kMutations) {
    SCOPED_TRACE(mutation.name);
    const Mutant mutant = mutation.make(original);
    const std::string path = scratchPath("mutant.avi");
    writeBytes(path, mutant.bytes);
    std::unique_ptr<AviReader> reader = openAvi(path);
    EXPECT_EQ(reader->index(), mutation.index);
    const Listed listed = scanAll(*reader);
    std::vector<std::int64_t> expected;
    for (const auto& entry : original.entries) {
      if (mutant.survives(entry)) expected.push_back(entry.pos);
    }
    std::vector<std::int64_t> places;
    for (const auto& picture : listed.pictures) places.push_back(picture.pos);
    // Compared as ordered lists, so a missing, an invented and a doubled entry fail alike.
    EXPECT_EQ(places, expected);
    EXPECT_EQ(reader->listedAhead(),
              static_cast<std::int64_t>(listed.pictures.size()));
    EXPECT_EQ(reader->statedLengthConfirmed(), mutation.confirmed);
    // Each entry is a chunk of the stream, of its size, at its place.
    for (std::size_t i = 0; i < listed.pictures.size(); ++i) {
      const auto& picture = listed.pictures[i];
      // Checked on the copy's bytes directly, so an error in the reader's own parsing cannot hide
      // itself.
      EXPECT_EQ(
          mutant.bytes.substr(static_cast<std::size_t>(picture.pos - 8), 4),
          "00dc");
      EXPECT_EQ(le32(mutant.bytes, picture.pos - 4),
                static_cast<std::uint32_t>(picture.size));
      EXPECT_EQ(listed.data[i],
                mutant.bytes.substr(static_cast<std::size_t>(picture.pos),
                                    static_cast<std::size_t>(picture.size)));
    }
    expectReadsAsListed(
        *reader, listed,
        shuffledThenInOrder(static_cast<std::int64_t>(listed.pictures.size())));
  }
}

TEST(AviReader, AStopInterruptsTheOpeningAndTheScanWhichThenGoOn) {
  const Listed whole = scanAll(*openAvi(plainAvi()));
  // Declared before the reader, which holds its address and has to be destroyed first. It starts
  // out true, so the first open is interrupted before it can state a length.
  std::atomic<bool> stop{true};
  AviReader reader(openShared(plainAvi()), 0, &stop);
  EXPECT_EQ(reader.open(), Step::Interrupted);
  EXPECT_FALSE(reader.listedAhead());
  stop = false;
  // The same reader is opened again: an interruption is no failure and leaves it usable.
  ASSERT_EQ(reader.open(), Step::Ready);

  int interruptions = 0;
  const Listed listed = scanStoppedEvery(reader, stop, 7, interruptions);
  // Makes sure that the scan really was interrupted several times; otherwise equal data would show
  // nothing.
  EXPECT_GT(interruptions, 5);
  EXPECT_EQ(listed.data, whole.data);
}

TEST(AviReader, AFileChangedUnderTheReaderGivesNoOtherData) {
  const std::string path = scratchPath("changing.avi");
  // Works on a copy, because the tests share the plain file.
  std::filesystem::copy_file(plainAvi(), path,
                             std::filesystem::copy_options::overwrite_existing);
  std::unique_ptr<AviReader> reader = openAvi(path);
  const Listed listed = scanAll(*reader);
  const auto last = static_cast<std::int64_t>(listed.pictures.size()) - 1;

  // Replaced under its name: the reader still reads the file it opened.
  const std::string other = scratchPath("other.avi");
  std::filesystem::copy_file(
      ffmpegFile(kAviCases[2].name, kAviCases[2].arguments), other,
      std::filesystem::copy_options::overwrite_existing);
  // On POSIX systems the rename swaps the name and leaves the old file to those who have it open,
  // so the reader must go on giving the old pictures.
  std::filesystem::rename(other, path);
  expectReadsAsListed(*reader, listed, {last, 0, 1});

  // Changed in place: the chunk is no longer the stream's.
  std::unique_ptr<AviReader> again = openAvi(path);
  const Listed mjpeg = scanAll(*again);
  // Opened before the change but not scanned yet, so that the damage is met by a scan; again has
  // already scanned and meets it in a read.
  std::unique_ptr<AviReader> late = openAvi(path);
  {
    std::FILE* out = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(out, nullptr);
    // pos - 7 is the second character of the id, so 00dc becomes 01dc, a chunk of another stream.
    // The size stays right, so the id alone has to give the change away.
    std::fseek(out, static_cast<long>(mjpeg.pictures[3].pos - 7), SEEK_SET);
    std::fputc('1', out);
    std::fclose(out);
  }
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  EXPECT_EQ(again->read(mjpeg.pictures, 3, true, packet.get()), Step::Failed);
  // A scan that comes to the changed chunk stops there.
  int scanned = 0;
  const auto count = [&](zedx::av::CodedPicture&, const std::uint8_t*,
                         std::size_t) { ++scanned; };
  EXPECT_EQ(late->scan(2, 0, count), Step::Ready);
  EXPECT_EQ(late->scan(4, 0, count), Step::Failed);
  // Pictures 0, 1 and 2 reach the callback over the two scans; the changed picture 3 must not.
  EXPECT_EQ(scanned, 3);
  // Shrunk: what lies past its end is not there.
  std::filesystem::resize_file(
      path, static_cast<std::uintmax_t>(mjpeg.pictures[20].pos));
  EXPECT_EQ(again->read(mjpeg.pictures, 25, true, packet.get()), Step::End);
  EXPECT_EQ(again->read(mjpeg.pictures, 19, true, packet.get()), Step::Ready);
  EXPECT_EQ(packetData(*packet), mjpeg.data[19]);
}

}  // namespace
}  // namespace qf_test::graph
