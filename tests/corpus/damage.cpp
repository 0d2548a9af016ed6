/*
 * Makes broken or altered copies of media files held in memory. Each function that edits a file
 * takes the bytes by value, changes them and returns them, so the caller's original stays whole
 * and changes can be chained. AVI edits find their place through readAviLayout(), the ASF ones by
 * searching for an object's GUID, and the time stamp one by searching for packet start codes.
 * Where the place an edit needs is not found, it throws instead of returning the file unchanged.
 */
#include "damage.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "avi_layout.h"

namespace qf_test::corpus {
namespace {

// Rounds down: half of 1001 bytes is 500. A fraction of 1 gives the size itself, which works as an
// end.
std::size_t at(const Bytes& bytes, double fraction) {
  return static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction);
}

void writeLe16(Bytes& bytes, std::size_t where, std::uint16_t value) {
  bytes.at(where) = static_cast<char>(value & 0xFF);
  bytes.at(where + 1) = static_cast<char>(value >> 8);
}

void writeLe64(Bytes& bytes, std::size_t where, std::uint64_t value) {
  writeLe32(bytes, where, static_cast<std::uint32_t>(value));
  writeLe32(bytes, where + 4, static_cast<std::uint32_t>(value >> 32));
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
std::uint64_t readLe64(const Bytes& bytes, std::size_t where) {
  return readLe32(bytes, where) |
         (std::uint64_t{readLe32(bytes, where + 4)} << 32);
}

void addLe32(Bytes& bytes, std::size_t where, std::int64_t change) {
  writeLe32(bytes, where,
            static_cast<std::uint32_t>(readLe32(bytes, where) + change));
}

void addLe64(Bytes& bytes, std::size_t where, std::int64_t change) {
  writeLe64(bytes, where,
            static_cast<std::uint64_t>(readLe64(bytes, where) + change));
}

// A chunk: its four-character id, its size, its data.
Bytes chunk(const std::string& id, const Bytes& data) {
  Bytes out = id + Bytes(4, '\0') + data;
  writeLe32(out, 4, static_cast<std::uint32_t>(data.size()));
  // RIFF chunks start at even offsets. The pad byte is not counted in the size: 5 bytes of data
  // give size 5 and 14 bytes in all.
  if (data.size() & 1) out += '\0';
  return out;
}

IndexEntry videoEntry(const AviLayout& layout, std::size_t frame) {
  const std::vector<IndexEntry> video = layout.videoEntries();
  if (frame >= video.size()) {
    throw std::runtime_error("no video entry " + std::to_string(frame));
  }
  return video[frame];
}

// Chunk offsets in idx1 count from the 'movi' list type.
std::size_t moviBase(const AviLayout& layout) {
  return layout.find("movi").at + 8;
}

const unsigned char kAsfFileProperties[16] = {
    0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
    0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const unsigned char kAsfData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66,
                                    0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA,
                                    0x00, 0x62, 0xCE, 0x6C};
const unsigned char kAsfSimpleIndex[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5,
                                           0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0,
                                           0xC9, 0x03, 0x49, 0xCB};

// Takes the first match of the 16 bytes anywhere in the file, without walking the objects.
std::size_t findObject(const Bytes& bytes, const unsigned char (&guid)[16],
                       const char* what) {
  const std::size_t found =
      bytes.find(Bytes(reinterpret_cast<const char*>(guid), 16));
  if (found == Bytes::npos) {
    throw std::runtime_error(std::string("no ASF ") + what + " object");
  }
  return found;
}

}  // namespace

// Needs 0 <= from <= to <= 1. The length stays the same, so offsets elsewhere still hold.
Bytes zeroSpan(Bytes bytes, double from, double to) {
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at(bytes, from)),
            bytes.begin() + static_cast<std::ptrdiff_t>(at(bytes, to)), '\0');
  return bytes;
}

Bytes zeroMoviSpan(Bytes bytes, double from, double to) {
  // A copy, because the layout is a temporary that is gone after this statement.
  const RiffChunk movi = readAviLayout(bytes).find("movi");
  const double length = movi.size;
  const auto begin = static_cast<std::ptrdiff_t>(movi.data() + length * from);
  const auto end = static_cast<std::ptrdiff_t>(movi.data() + length * to);
  std::fill(bytes.begin() + begin, bytes.begin() + end, '\0');
  return bytes;
}

// The sizes in the headers are left alone, so they still state the uncut length.
Bytes cut(Bytes bytes, double fraction) {
  bytes.resize(at(bytes, fraction));
  return bytes;
}

Bytes cutBytesOffEnd(Bytes bytes, std::size_t count) {
  // The minimum keeps the unsigned subtraction from wrapping; a count beyond the size leaves an
  // empty file.
  bytes.resize(bytes.size() - std::min(count, bytes.size()));
  return bytes;
}

Bytes foreignIndexId(Bytes bytes, std::size_t frame) {
  const IndexEntry entry = videoEntry(readAviLayout(bytes), frame);
  // Changes the index only; the chunk it points to keeps its id.
  bytes.at(entry.at) = 'C';
  return bytes;
}

Bytes halveIndex(Bytes bytes) {
  const AviLayout layout = readAviLayout(bytes);
  const RiffChunk& idx1 = layout.find("idx1");
  // The divisions keep whole 16-byte entries: 101 entries are 1616 bytes, of which 50 entries, 800
  // bytes, stay.
  const std::uint32_t kept = idx1.size / 16 / 2 * 16;
  bytes.resize(idx1.data() + kept);
  writeLe32(bytes, idx1.at + 4, kept);
  // With both sizes corrected the file agrees with itself and merely has a short index.
  // cutInIndex() leaves them as they were, so there the index ends before its stated size.
  writeLe32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
  return bytes;
}

Bytes cutInIndex(Bytes bytes) {
  const RiffChunk idx1 = readAviLayout(bytes).find("idx1");
  bytes.resize(idx1.data() + idx1.size / 16 / 2 * 16);
  return bytes;
}

Bytes damageFrameByte(Bytes bytes, std::size_t frame, std::size_t offset) {
  const AviLayout layout = readAviLayout(bytes);
  const IndexEntry entry = videoEntry(layout, frame);
  if (offset >= entry.size) throw std::runtime_error("frame is too short");
  // The 8 skips the chunk's id and size. With base 2008 and entry offset 4, the frame's data
  // begins at 2020.
  const std::size_t where = moviBase(layout) + entry.offset + 8 + offset;
  // Inverting all eight bits changes the byte whatever it was.
  bytes.at(where) = static_cast<char>(~bytes.at(where));
  return bytes;
}

// rate must not be 0, as it divides below. For 30000/1001 the frame time becomes 33366
// microseconds, rounded down.
Bytes stateRate(Bytes bytes, std::uint32_t rate, std::uint32_t scale) {
  const AviLayout layout = readAviLayout(bytes);
  // strh: fccType, fccHandler, dwFlags, wPriority, wLanguage,
  // dwInitialFrames, then dwScale and dwRate.
  writeLe32(bytes, layout.videoHeader + 8 + 20, scale);
  writeLe32(bytes, layout.videoHeader + 8 + 24, rate);
  // avih: dwMicroSecPerFrame first.
  writeLe32(bytes, layout.find("avih").data(),
            static_cast<std::uint32_t>(1000000ull * scale / rate));
  return bytes;
}

// A claimed of 0 writes the true number of entries. Any other value goes into the standard index's
// count only; the super index still gives the true one.
Bytes addOpenDmlIndex(Bytes bytes, std::uint32_t claimed) {
  const AviLayout layout = readAviLayout(bytes);
  const std::vector<IndexEntry> video = layout.videoEntries();
  const std::size_t base = moviBase(layout);
  const RiffChunk& movi = layout.find("movi");
  const std::size_t moviEnd = movi.data() + movi.size;

  // The standard index: wLongsPerEntry 2, sub-type 0, type 1 (chunks),
  // nEntriesInUse, dwChunkId, qwBaseOffset 0 (offsets are absolute),
  // dwReserved; per entry the data's offset and size, bit 31 of the size
  // set on frames that are not key frames.
  Bytes ix(24 + 8 * video.size(), '\0');
  writeLe16(ix, 0, 2);
  ix[3] = 1;
  writeLe32(ix, 4,
            claimed != 0 ? claimed : static_cast<std::uint32_t>(video.size()));
  ix.replace(8, 4, video.at(0).id);
  for (std::size_t i = 0; i < video.size(); ++i) {
    const IndexEntry& e = video[i];
    const bool key = (e.flags & 0x10) != 0;
    writeLe32(ix, 24 + 8 * i, static_cast<std::uint32_t>(base + e.offset + 8));
    writeLe32(ix, 28 + 8 * i, e.size | (key ? 0u : 0x80000000u));
  }
  char name[5];
  std::snprintf(name, sizeof name, "ix%02d", layout.videoStream);
  const Bytes standard = chunk(name, ix);

  // The super index, in place of the JUNK the muxer reserved for it in the
  // video stream's list: wLongsPerEntry 4, type 0 (indexes), one entry
  // giving the standard index's place, size and frames.
  const RiffChunk* junk = nullptr;
  for (const RiffChunk& c : layout.chunks) {
    if (c.id == "JUNK" && c.at > layout.videoHeader) {
      junk = &c;
      break;
    }
  }
  // The super index needs 24 bytes of header and one entry of 16.
  if (junk == nullptr || junk->size < 24 + 16) {
    throw std::runtime_error("no room for a super index");
  }
  Bytes super(junk->size, '\0');
  writeLe16(super, 0, 4);
  writeLe32(super, 4, 1);
  super.replace(8, 4, video.at(0).id);
  writeLe64(super, 24, moviEnd);
  writeLe32(super, 32, static_cast<std::uint32_t>(standard.size()));
  writeLe32(super, 36, static_cast<std::uint32_t>(video.size()));
  // An even-sized JUNK is replaced by a chunk of equal length, so moviEnd and the absolute offsets
  // written above still hold.
  bytes.replace(junk->at, 8 + junk->size, chunk("indx", super));

  // The new chunk goes at the end of the 'movi' list, so the list and the whole file both grow by
  // its size. An idx1 behind it moves, but its offsets count from 'movi' and stay right.
  bytes.insert(moviEnd, standard);
  addLe32(bytes, movi.at + 4, static_cast<std::int64_t>(standard.size()));
  addLe32(bytes, 4, static_cast<std::int64_t>(standard.size()));
  return bytes;
}

Bytes damageFirstVideoPts(Bytes bytes) {
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once.
  static const Bytes kVideoPes("\x00\x00\x01\xE0", 4);
  for (std::size_t pes = bytes.find(kVideoPes); pes != Bytes::npos;
       pes = bytes.find(kVideoPes, pes + 4)) {
    // Skips the start code and the two-byte packet length.
    std::size_t p = pes + 6;
    auto byte = [&](std::size_t i) {
      return static_cast<unsigned char>(bytes.at(i));
    };
    std::size_t pts = 0;
    if ((byte(p) & 0xC0) == 0x80) {  // MPEG-2 header
      if ((byte(p + 1) & 0x80) == 0) continue;
      pts = p + 3;
    } else {  // MPEG-1: stuffing, buffer size, then the stamps
      while (byte(p) == 0xFF) ++p;
      if ((byte(p) & 0xC0) == 0x40) p += 2;
      // Accepts 0x2_ (PTS alone) and 0x3_ (PTS and DTS), which both begin with the PTS.
      if ((byte(p) & 0xE0) != 0x20) continue;
      pts = p;
    }
    // The 33 bits lie in five bytes as groups of 3, 15 and 15, each followed by a marker bit that
    // the shifts drop.
    std::uint64_t value = (std::uint64_t{byte(pts)} >> 1 & 0x07) << 30 |
                          std::uint64_t{byte(pts + 1)} << 22 |
                          (std::uint64_t{byte(pts + 2)} >> 1) << 15 |
                          std::uint64_t{byte(pts + 3)} << 7 |
                          std::uint64_t{byte(pts + 4)} >> 1;
    // Adds one hour at 90 kHz, 324000000 ticks, modulo 2^33: a stamp of 3600 becomes 324003600. A
    // DTS beside it is not changed.
    value = (value + 3600ull * 90000) & ((std::uint64_t{1} << 33) - 1);
    // The mask keeps the four prefix bits and the marker.
    bytes[pts] = static_cast<char>((byte(pts) & 0xF1) | ((value >> 29) & 0x0E));
    bytes[pts + 1] = static_cast<char>(value >> 22);
    bytes[pts + 2] = static_cast<char>(((value >> 14) & 0xFE) | 1);
    bytes[pts + 3] = static_cast<char>(value >> 7);
    bytes[pts + 4] = static_cast<char>(((value << 1) & 0xFE) | 1);
    return bytes;
  }
  throw std::runtime_error("no video time stamp");
}

Bytes garbleSimpleIndex(Bytes bytes) {
  const std::size_t index = findObject(bytes, kAsfSimpleIndex, "simple index");
  // GUID, size, file id, interval, maximum packet count, entry count.
  const std::size_t entries = index + 16 + 8 + 16 + 8 + 4 + 4;
  // The object states its own size, counted from its GUID; the minimum stops at the end of a
  // shorter file.
  const std::size_t end = std::min<std::size_t>(
      bytes.size(),
      index + static_cast<std::size_t>(readLe64(bytes, index + 16)));
  // A fixed start value gives the same bytes in every run. The index's header is kept, so only its
  // entries are wrong.
  std::uint32_t noise = 0x2545F491u;
  for (std::size_t i = entries; i < end; ++i) {
    noise = noise * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(noise >> 24);
  }
  return bytes;
}

Bytes duplicateDataPacket(Bytes bytes, std::size_t packet) {
  const std::size_t properties =
      findObject(bytes, kAsfFileProperties, "file properties");
  // GUID, size, file id, file size, creation date, packet count, play and
  // send duration, preroll, flags, then the minimum packet size.
  const std::size_t fileSize = properties + 16 + 8 + 16;
  const std::size_t packets = fileSize + 8 + 8;
  const std::uint32_t packetSize = readLe32(bytes, packets + 8 * 4 + 4);
  const std::size_t data = findObject(bytes, kAsfData, "data");
  // GUID, size, file id, packet count, reserved; then the packets.
  const std::size_t first = data + 16 + 8 + 16 + 8 + 2;
  // Packets have one fixed size, so with 3200 bytes packet 2 starts 6400 after the first.
  const std::size_t copied = first + packet * packetSize;
  if (copied + packetSize > bytes.size()) {
    throw std::runtime_error("no data packet " + std::to_string(packet));
  }
  bytes.insert(copied + packetSize, bytes.substr(copied, packetSize));
  // The size and packet count are raised in both the data object and the file properties, so the
  // headers agree with the added packet.
  addLe64(bytes, data + 16, packetSize);
  addLe64(bytes, data + 16 + 8 + 16, 1);
  addLe64(bytes, fileSize, packetSize);
  addLe64(bytes, packets, 1);
  return bytes;
}

// The target goes in unescaped, so it must hold no quote, ampersand or angle bracket.
Bytes playlistNaming(const std::string& target) {
  return "<asx version=\"3.0\">\n  <entry>\n    <ref href=\"" + target +
         "\"/>\n  </entry>\n</asx>\n";
}

}  // namespace qf_test::corpus
