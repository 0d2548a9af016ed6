/*
 * Pieces of an elementary stream are concatenated into frames, and packetize then cuts that
 * finished stream into packs and PES packets without regard to where its units begin. Nothing here
 * parses, validates or keeps state: the same arguments give the same bytes, so tests can compare a
 * reader's output with the very strings they put in. Values are packed by shifts and narrowed
 * through byte, so a value too wide for its field is cut or spills into neighbouring bits.
 */
#include "mpeg_script.h"

#include <algorithm>

namespace qf_test::graph::mpeg_script {
namespace {

char byte(int value) { return static_cast<char>(value & 0xFF); }

// A 33-bit time stamp in its five bytes, the first marked with `prefix`.
std::string stamp(int prefix, std::int64_t value) {
  // Bits 32-30, 29-22, 21-15, 14-7 and 6-0 go into the five bytes, with a marker 1 closing the
  // first, third and fifth. Prefix 2 and 90000 give 21 00 05 BF 21.
  std::string out;
  out += byte(prefix << 4 | ((value >> 29) & 0x0E) | 1);
  out += byte(value >> 22);
  out += byte(((value >> 14) & 0xFE) | 1);
  out += byte(value >> 7);
  out += byte(((value << 1) & 0xFE) | 1);
  return out;
}

}  // namespace

std::string startCode(std::uint8_t code) {
  // The explicit length matters: as a plain C string the literal would end at its first zero.
  return std::string("\0\0\1", 3) + byte(code);
}

std::string filler(std::size_t bytes, std::uint8_t seed) {
  std::string out(bytes, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : out) {
    state = state * 1103515245u + 12345u;
    // The range is 0x11 to 0xED, so a zero byte can't occur whatever the seed.
    c = byte(0x11 + (state >> 16) % 0xDD);
  }
  return out;
}

std::string sequenceHeader(const Sequence& s) {
  std::string out = startCode(0xB3);
  out += byte(s.width >> 4);
  // Width and height are 12 bits each and share this byte: 352x288 is written 16 01 20.
  out += byte((s.width & 0x0F) << 4 | (s.height >> 8 & 0x0F));
  out += byte(s.height);
  out += byte(0x10 | s.rateCode);
  out += "\xFF\xFF\xE0\x18";  // bit rate, marker, VBV size, no matrices
  if (s.mpeg2) {
    out += startCode(0xB5);
    out += byte(0x14);  // sequence extension, main profile
    out += byte(0x80 | (s.progressive ? 0x08 : 0) | 0x02);  // 4:2:0
    out += byte(0x00);
    out += byte(0x01);  // marker
    out += byte(0x00);
    // The extension scales the table's rate by (rateN + 1) / (rateD + 1): code 4 with rateN 1
    // gives 60000/1001.
    out += byte(s.rateN << 5 | s.rateD);
  }
  return out;
}

std::string groupHeader() {
  return startCode(0xB8) + std::string("\x00\x08\x00\x40", 4);
}

std::string pictureHeader(int type, bool mpeg2, int structure) {
  std::string out = startCode(0x00);
  out += byte(0x00);
  // The type sits in bits 5-3, below the two low bits of a temporal reference that stays zero.
  out += byte(type << 3);
  out += "\xFF\xF8";
  if (mpeg2) {
    out += startCode(0xB5);
    out += byte(0x8F);
    out += byte(0xFF);
    out += byte(0xF0 | structure);
    out += byte(0x41);
    out += byte(0x80);
  }
  return out;
}

std::string slices(int first, int last, std::size_t bytes) {
  std::string out;
  for (int row = first; row <= last; ++row) {
    out += startCode(static_cast<std::uint8_t>(row));
    out += filler(bytes, static_cast<std::uint8_t>(row));
  }
  return out;
}

std::string matrixExtension(std::uint8_t value) {
  // load_intra_quantiser_matrix, then 64 entries (7 bits of padding left).
  std::string out = startCode(0xB5);
  // The five bits before the entries put each one across two bytes, its top three bits first. A
  // value of 79 gives 3A, then 63 times 7A, then 78.
  out += byte(0x38 | (value >> 5));
  out += std::string(63, byte(value << 3 | value >> 5));
  out += byte(value << 3);
  return out;
}

std::string userData(std::size_t bytes) {
  return startCode(0xB2) + filler(bytes, 7);
}

std::string sequenceEnd() { return startCode(0xB7); }

int rows(const Sequence& s) {
  // Interlaced MPEG-2 needs whole macroblock rows in each field, so the count is even: 48 lines
  // make 4 rows, but 3 when progressive.
  return s.mpeg2 && !s.progressive ? 2 * ((s.height + 31) / 32)
                                   : (s.height + 15) / 16;
}

std::string frame(const Sequence& sequence, int type, bool withSequence,
                  std::size_t sliceBytes) {
  std::string out;
  if (withSequence) out += sequenceHeader(sequence) + groupHeader();
  out += pictureHeader(type, sequence.mpeg2);
  out += slices(1, rows(sequence), sliceBytes);
  return out;
}

std::string packHeader(bool mpeg2, int stuffing) {
  std::string out = startCode(0xBA);
  if (mpeg2) {
    out += std::string("\x44\x00\x04\x00\x04\x01\x01\x89\xC3", 9);
    // The low three bits state how many stuffing bytes follow, so stuffing must be 0 to 7; MPEG-1
    // packs ignore it.
    out += byte(0xF8 | stuffing);
    out += std::string(static_cast<std::size_t>(stuffing), '\xFF');
  } else {
    out += std::string("\x21\x00\x01\x00\x01\x80\x1B\x91", 8);
  }
  return out;
}

std::string systemHeader() {
  // The length 9 counts the bytes after itself.
  return startCode(0xBB) +
         std::string("\x00\x09\x80\x1B\x91\x04\xE1\xFF\xE0\xE0\x2E", 11);
}

std::string pes(const Pes& h, const std::string& payload) {
  std::string header;
  if (h.mpeg2) {
    std::string fields;
    int flags = 0;
    // A dts is written only beside a pts, in both forms; alone it is dropped.
    if (h.pts != kNoStamp) {
      flags |= 0x80;
      fields += stamp(h.dts != kNoStamp ? 3 : 2, h.pts);
      if (h.dts != kNoStamp) {
        flags |= 0x40;
        fields += stamp(1, h.dts);
      }
    }
    fields += std::string(static_cast<std::size_t>(h.stuffing), '\xFF');
    header += byte(0x80);
    header += byte(flags);
    // One byte holds this length, so stamps and stuffing together must not pass 255.
    header += byte(static_cast<int>(fields.size()));
    header += fields;
  } else {
    header += std::string(static_cast<std::size_t>(h.stuffing), '\xFF');
    if (h.bufferSize) header += "\x60\x2E";
    if (h.pts == kNoStamp) {
      header += byte(0x0F);
    } else if (h.dts == kNoStamp) {
      header += stamp(2, h.pts);
    } else {
      header += stamp(3, h.pts) + stamp(1, h.dts);
    }
  }
  // The length covers header and payload and must fit 16 bits. An unstamped MPEG-1 packet of 100
  // bytes states 101, after 6 bytes of start code and length.
  const std::size_t length = header.size() + payload.size();
  return startCode(h.id) + byte(static_cast<int>(length >> 8)) +
         byte(static_cast<int>(length)) + header + payload;
}

std::string lengthPacket(std::uint8_t id, std::size_t bytes) {
  return startCode(id) + byte(static_cast<int>(bytes >> 8)) +
         byte(static_cast<int>(bytes)) + std::string(bytes, '\xFF');
}

std::string programEnd() { return startCode(0xB9); }

std::string packetize(const std::string& stream, std::size_t payload,
                      const Pes& header) {
  std::string out;
  // The payload size must be above zero for the loop to advance. Each packet repeats the same
  // header, stamps included, and no program end code is added.
  for (std::size_t at = 0; at < stream.size(); at += payload) {
    out += packHeader(header.mpeg2);
    out += pes(header, stream.substr(at, payload));
  }
  return out;
}

}  // namespace qf_test::graph::mpeg_script
