#include "picture_parser.h"

#include "bit_reader.h"
#include "picture_parsers.h"

extern "C" {
#include <libavcodec/codec_desc.h>
}

namespace zedx::av {
namespace {

// A codec this code does not read: every picture taken as shown in
// decoding order, the container's key flags believed.
class ContainerKeyParser final : public PictureParser {
 public:
  std::size_t headBytes() const override { return 1; }
  void parse(const std::uint8_t*, std::size_t size,
             CodedPicture& picture) override {
    startParse(size, picture);
  }
};

// Every picture stands alone (intra-only codecs that keep no tables from
// one picture to the next).
class IntraOnlyParser final : public PictureParser {
 public:
  std::size_t headBytes() const override { return 1; }
  void parse(const std::uint8_t*, std::size_t size,
             CodedPicture& picture) override {
    if (startParse(size, picture)) return;
    picture.kind = PictureKind::Intra;
    picture.key = true;
  }
};

// Motion JPEG: every picture is intra, but FFmpeg's decoder keeps the
// quantisation and Huffman tables of the pictures before (a flush keeps
// them too), so a picture that does not define the tables it uses decodes
// with whatever the decoder last saw. Decoding may start at a baseline
// picture that defines, before its first scan, every quantisation table
// its components use, and every Huffman table its scan uses, or that
// relies on the standard Huffman tables no picture before it replaced: a
// new decoder starts with those (startsNeedNewDecoder).
class MjpegParser final : public PictureParser {
 public:
  // The markers before the first scan; application data (EXIF, ICC) may
  // take several segments of up to 64 KiB.
  std::size_t headBytes() const override { return 4 * 65536; }
  bool startsNeedNewDecoder() const override { return true; }

  void parse(const std::uint8_t* data, std::size_t size,
             CodedPicture& picture) override {
    if (startParse(size, picture)) return;
    picture.kind = PictureKind::Intra;
    const Tables tables = read(data, size);
    const bool huffmanKnown =
        (tables.huffmanUsed & ~tables.huffmanDefined) == 0 || !huffmanSeen;
    picture.key = tables.scanReached && tables.baseline &&
                  (tables.quantUsed & ~tables.quantDefined) == 0 &&
                  huffmanKnown;
    if (tables.huffmanDefined != 0) huffmanSeen = true;
  }

 private:
  struct Tables {
    bool scanReached = false;
    bool baseline = false;
    unsigned quantDefined = 0;
    unsigned quantUsed = 0;
    // Bit 4 * class + id: class 0 DC, 1 AC.
    unsigned huffmanDefined = 0;
    unsigned huffmanUsed = 0;
  };

  static Tables read(const std::uint8_t* data, std::size_t size) {
    Tables t;
    std::size_t at = 0;
    while (at + 1 < size) {
      if (data[at] != 0xFF) {
        ++at;
        continue;
      }
      const std::uint8_t marker = data[at + 1];
      if (marker == 0xFF) {
        ++at;  // fill byte
        continue;
      }
      if (marker == 0xD8 || marker == 0x01 ||
          (marker >= 0xD0 && marker <= 0xD7)) {
        at += 2;
        continue;
      }
      if (marker == 0xD9 || at + 3 >= size) break;
      const std::size_t length =
          (std::size_t{data[at + 2]} << 8) | data[at + 3];
      if (length < 2 || at + 2 + length > size) break;
      const std::uint8_t* body = data + at + 4;
      const std::size_t bytes = length - 2;
      if (marker == 0xDB) {
        for (std::size_t p = 0; p < bytes;) {
          const unsigned precision = body[p] >> 4;
          const unsigned id = body[p] & 15;
          p += 1 + (precision != 0 ? 128 : 64);
          if (p <= bytes && id < 4) t.quantDefined |= 1u << id;
        }
      } else if (marker == 0xC4) {
        for (std::size_t p = 0; p + 17 <= bytes;) {
          const unsigned cls = body[p] >> 4;
          const unsigned id = body[p] & 15;
          std::size_t symbols = 0;
          for (std::size_t i = 1; i <= 16; ++i) symbols += body[p + i];
          p += 17 + symbols;
          if (p <= bytes && cls < 2 && id < 4) {
            t.huffmanDefined |= 1u << (4 * cls + id);
          }
        }
      } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                 marker != 0xC8 && marker != 0xCC) {
        t.baseline = marker == 0xC0 || marker == 0xC1;
        if (bytes < 6) return t;
        const std::size_t components = body[5];
        for (std::size_t c = 0; c < components && 6 + 3 * c + 2 < bytes; ++c) {
          const unsigned id = body[6 + 3 * c + 2];
          t.quantUsed |= id < 4 ? 1u << id : 1u << 4;
        }
      } else if (marker == 0xDA) {
        if (bytes < 1) return t;
        const std::size_t components = body[0];
        for (std::size_t c = 0; c < components && 1 + 2 * c + 1 < bytes; ++c) {
          const unsigned dc = body[1 + 2 * c + 1] >> 4;
          const unsigned ac = body[1 + 2 * c + 1] & 15;
          t.huffmanUsed |= (dc < 4 ? 1u << dc : 1u << 8) |
                           (ac < 4 ? 1u << (4 + ac) : 1u << 8);
        }
        t.scanReached = true;
        return t;
      }
      at += 2 + length;
    }
    return t;
  }

  bool huffmanSeen = false;
};

int macroblocks(int pixels) { return pixels > 0 ? (pixels + 15) / 16 : 0; }

// The MPEG-4 variants of Microsoft (msmpeg4 1 to 3, WMV1, WMV2) have no B
// pictures; the frame type is the first bit or two. The container's key
// flag stands, except on a P picture. The decoder refuses a packet too
// small for its picture (under a bit per 8 macroblocks) and a forbidden
// type, and returns nothing for a WMV2 P picture whose every row or column
// of macroblocks is skipped.
class FrameTypeParser final : public PictureParser {
 public:
  enum class Variant { Msmpeg4Version1, Msmpeg4, Wmv2 };

  FrameTypeParser(Variant variant, const AVCodecParameters& codec)
      : variant(variant),
        mbWidth(macroblocks(codec.width)),
        mbHeight(macroblocks(codec.height)) {}

  // Room for the type and a WMV2 skip map of the widest picture.
  std::size_t headBytes() const override { return 1 + (2 + 512 + 7) / 8; }

  void parse(const std::uint8_t* data, std::size_t size,
             CodedPicture& picture) override {
    if (startParse(size, picture)) return;
    BitReader bits(data, size);
    bool intra = false;
    if (variant == Variant::Wmv2) {
      intra = !bits.flag();
      if (intra) bits.skip(7);
      const bool quantiserSet = bits.bits(5) != 0;
      picture.dropped = !quantiserSet;
      if (quantiserSet && !intra && allSkipped(bits)) {
        picture.kind = PictureKind::NotCoded;
        picture.key = false;
        return;
      }
    } else {
      // The packet's size: as the reader states it, or what came when that
      // is less than the head asked for.
      if (picture.size > 0 || size < headBytes()) {
        const std::uint64_t whole =
            picture.size > 0 ? static_cast<std::uint64_t>(picture.size) : size;
        picture.dropped =
            whole * 64 < static_cast<std::uint64_t>(mbWidth) * mbHeight;
      }
      if (variant == Variant::Msmpeg4Version1) {
        if (bits.bits(32) != 0x100) picture.dropped = true;
        bits.skip(5);  // frame number
      }
      const std::uint32_t type = bits.bits(2);
      if (type > 1) picture.dropped = true;
      intra = type == 0;
    }
    picture.kind = intra ? PictureKind::Intra : PictureKind::Predicted;
    picture.key = picture.key && intra && !picture.dropped;
  }

 private:
  // A WMV2 skip map that skips every row or every column.
  bool allSkipped(BitReader bits) const {
    if (!bits.flag()) return false;
    const int run = bits.flag() ? mbWidth : mbHeight;
    for (int i = 0; i < run; ++i) {
      if (!bits.flag()) return false;
    }
    return true;
  }

  Variant variant;
  int mbWidth;
  int mbHeight;
};

// WMV3 (VC-1 simple and main profile): the frame type from the first bits,
// as the sequence header in the extradata lays them out. B pictures are
// skipped without a `last` reference. Other profiles and sprite streams
// are not read.
class Wmv3Parser final : public PictureParser {
 public:
  explicit Wmv3Parser(const AVCodecParameters& codec) {
    if (codec.extradata == nullptr || codec.extradata_size < 4) return;
    BitReader bits(codec.extradata,
                   static_cast<std::size_t>(codec.extradata_size));
    const std::uint32_t profile = bits.bits(2);
    const bool oldInterlace = bits.flag();
    const bool sprite = bits.flag();
    bits.skip(3 + 5 + 1 + 1 + 1 + 1);  // rates, loop filter, reserved
    const bool fastUvMc = bits.flag();
    const bool extendedMv = bits.flag();
    bits.skip(2 + 1);  // quantiser, variable transform
    const bool transformTable = bits.flag();
    bits.skip(1 + 1);  // overlap, sync markers
    rangeReduction = bits.flag();
    bFrames = bits.bits(3) != 0;
    bits.skip(2);  // quantiser mode
    interpolation = bits.flag();
    // What FFmpeg's decoder refuses it cannot decode at all.
    const bool simple = profile == 0;
    readable = bits.ok() && profile != 3 && !oldInterlace && !sprite &&
               !transformTable && !(simple && (!fastUvMc || extendedMv));
  }

  std::size_t headBytes() const override { return 1; }

  void parse(const std::uint8_t* data, std::size_t size,
             CodedPicture& picture) override {
    if (startParse(size, picture) || !readable) return;
    BitReader bits(data, size);
    if (interpolation) bits.skip(1);
    bits.skip(2);  // frame count
    if (rangeReduction) bits.skip(1);
    bool intra = false;
    bool bidirectional = false;
    if (!bits.flag()) {
      bidirectional = bFrames && !bits.flag();
      intra = !bidirectional;
    }
    picture.kind = intra           ? PictureKind::Intra
                   : bidirectional ? PictureKind::Bidirectional
                                   : PictureKind::Predicted;
    picture.key = picture.key && intra;
    if (bidirectional && !references.last) {
      picture.dropped = true;
      return;
    }
    references.start(intra, bidirectional);
  }

 private:
  bool readable = false;
  bool rangeReduction = false;
  bool bFrames = false;
  bool interpolation = false;
  ReferencePictures references;
};

}  // namespace

std::unique_ptr<PictureParser> PictureParser::forStream(
    const AVCodecParameters& codec, bool unitsArePictures) {
  using Variant = FrameTypeParser::Variant;
  switch (codec.codec_id) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
      return makeMpeg12Parser(codec, unitsArePictures);
    case AV_CODEC_ID_MPEG4:
      return makeMpeg4Parser(codec);
    case AV_CODEC_ID_H264:
      return makeH264Parser(codec);
    case AV_CODEC_ID_MSMPEG4V1:
      return std::make_unique<FrameTypeParser>(Variant::Msmpeg4Version1, codec);
    case AV_CODEC_ID_MSMPEG4V2:
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_WMV1:
      return std::make_unique<FrameTypeParser>(Variant::Msmpeg4, codec);
    case AV_CODEC_ID_WMV2:
      return std::make_unique<FrameTypeParser>(Variant::Wmv2, codec);
    case AV_CODEC_ID_WMV3:
      return std::make_unique<Wmv3Parser>(codec);
    case AV_CODEC_ID_MJPEG:
      return std::make_unique<MjpegParser>();
    default:
      break;
  }
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec.codec_id);
  if (descriptor != nullptr &&
      (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0) {
    return std::make_unique<IntraOnlyParser>();
  }
  return std::make_unique<ContainerKeyParser>();
}

}  // namespace zedx::av
