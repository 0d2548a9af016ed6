// MPEG-1/2 video: the picture type and structure, with the decoder's rules
// for the pictures it skips (FFmpeg's mpeg12 decoder):
// - nothing is decoded before a sequence header (in-band or extradata);
// - a B picture is skipped while there is no `last` reference and the
//   group of pictures is not closed (open-GOP leading B pictures at the
//   start or after a cut; broken_link changes nothing);
// - a P picture is skipped while there is no `next` reference and no I
//   picture or GOP header has come since the last in-band sequence header;
// - picture types other than I, P and B (D pictures too) are refused;
// - field pictures pair in turn (a GOP header restarts the count): the
//   first field of a pair gives the picture its kind, a packet that starts
//   with the second field of a pair begun in the packet before returns no
//   picture of its own.
// Presentation order follows from the kinds alone: the decoder ignores
// temporal_reference.
#include <cstdint>

#include "bit_reader.h"
#include "mpeg12_headers.h"
#include "picture_parsers.h"

namespace zedx::av {
namespace {

using namespace mpeg12;

// Enough for the headers before the first slice (sequence header with both
// matrices, extensions, GOP header, user data, picture header).
constexpr std::size_t kHeadBytes = 4096;

struct Picture {
  int codingType = 0;
  int structure = kFrame;
};

class Mpeg12Parser final : public PictureParser {
 public:
  Mpeg12Parser(const AVCodecParameters& codec, bool unitsArePictures)
      : unitsArePictures(unitsArePictures) {
    if (codec.extradata != nullptr && codec.extradata_size > 0) {
      walk(codec.extradata, static_cast<std::size_t>(codec.extradata_size),
           true, nullptr);
    }
  }

  // Whole packets until the stream is known to hold frame pictures only:
  // the second field of a pair may be anywhere in a packet.
  std::size_t headBytes() const override {
    return framesOnly && !fieldSeen && !headFellShort ? kHeadBytes : 0;
  }

  void parse(const std::uint8_t* data, std::size_t size,
             CodedPicture& picture) override {
    if (startParse(size, picture)) return;
    const bool containerKey = picture.key;
    picture.key = false;
    sliceReached = false;
    picturesInPacket = 0;
    otherHeaders = false;
    const bool found = walk(data, size, false, &picture);
    const bool cut =
        picture.size > 0 && size < static_cast<std::size_t>(picture.size);
    // A B frame picture alone in its packet changes nothing the decoder
    // keeps; what lies beyond a cut head is known only where every packet
    // is one unit.
    picture.unreferenced =
        found && picture.kind == PictureKind::Bidirectional &&
        !picture.dropped && firstStructure == kFrame && picturesInPacket == 1 &&
        !otherHeaders && (!cut || unitsArePictures);
    // Headers that run past the head may have gone unseen: from now on
    // whole packets.
    if (cut && !sliceReached) headFellShort = true;
    if (found) return;
    if (cut) {
      // Its picture header is beyond the head: the container's word.
      picture.key = containerKey;
    } else {
      // No picture header: the decoder returns nothing for the packet.
      picture.dropped = true;
    }
  }

 private:
  // Reads the headers of one packet (or the extradata); for the first
  // picture in it fills `picture`. False when the data held no picture.
  bool walk(const std::uint8_t* data, std::size_t size, bool extradata,
            CodedPicture* picture) {
    bool pictures = false;
    bool havePicture = false;  // a header read, its slices not yet reached
    Picture current;
    bool afterSequence = false;
    std::size_t at = findStartCode(data, size, 0);
    while (at < size) {
      const std::size_t next = findStartCode(data, size, at + 3);
      if (at + 3 >= size) break;
      const std::uint8_t code = data[at + 3];
      const std::uint8_t* body = data + at + 4;
      // A start code may begin in the byte after the previous one.
      const std::size_t length = next > at + 4 ? next - (at + 4) : 0;
      const bool slice = code >= kFirstSlice && code <= kLastSlice;
      if (!extradata && code != kPicture && !slice && code != kUserData &&
          !(code == kExtension &&
            extensionId(body, length) == kPictureCodingExtension)) {
        otherHeaders = true;
      }
      if (afterSequence) {
        // MPEG-1 has no sequence extension: frame pictures only.
        afterSequence = false;
        if (code != kExtension ||
            extensionId(body, length) != kSequenceExtension) {
          framesOnly = true;
        }
      }
      if (code == kPicture) {
        if (havePicture) {
          decide(current, !pictures, picture);
          pictures = true;
        }
        PictureHeader header;
        havePicture = readPictureHeader(body, length, header);
        current = Picture{header.codingType, kFrame};
      } else if (slice) {
        sliceReached = true;
        if (havePicture) {
          decide(current, !pictures, picture);
          pictures = true;
          havePicture = false;
        }
      } else if (code == kSequenceHeader) {
        if (readSequenceHeader(body, length)) {
          sequence = true;
          refusedHeader = false;
          afterSequence = true;
          if (!extradata) sync = false;
        } else if (!extradata) {
          // Until the next header it takes, the decoder's pictures cannot
          // be told.
          refusedHeader = true;
        }
      } else if (code == kExtension) {
        const int id = extensionId(body, length);
        SequenceExtension extension;
        if (id == kSequenceExtension &&
            readSequenceExtension(body, length, extension)) {
          framesOnly = extension.progressive;
        } else if (id == kPictureCodingExtension && havePicture) {
          const int structure = readPictureStructure(body, length);
          if (structure != 0) current.structure = structure;
        }
      } else if (code == kGroup) {
        GroupHeader group;
        if (readGroupHeader(body, length, group)) {
          closedGroup = group.closed;
          sync = true;
          secondFieldNext = false;
        }
      }
      at = next;
    }
    if (havePicture) {
      decide(current, !pictures, picture);
      pictures = true;
    }
    return pictures;
  }

  // One picture header, with the decoder's view of it: fills `picture`
  // when this is the packet's first picture.
  void decide(const Picture& header, bool first, CodedPicture* picture) {
    if (picture != nullptr) {
      ++picturesInPacket;
      if (first) firstStructure = header.structure;
    }
    bool secondField = false;
    if (header.structure != kFrame) {
      fieldSeen = true;
      secondField = secondFieldNext;
      secondFieldNext = !secondFieldNext;
    } else {
      secondFieldNext = false;
    }
    PictureKind kind = PictureKind::Unknown;
    bool dropped = !sequence || refusedHeader;
    switch (header.codingType) {
      case kIntra:
        kind = PictureKind::Intra;
        break;
      case kPredicted:
        kind = PictureKind::Predicted;
        break;
      case kBidirectional:
        kind = PictureKind::Bidirectional;
        break;
      case kDc:
        // Intra, but refused by the decoder.
        kind = PictureKind::Intra;
        dropped = true;
        break;
      default:
        dropped = true;
        break;
    }
    if (secondField) {
      // Completes the pair the first field started (or was skipped with).
      if (first && picture != nullptr) {
        picture->kind = kind;
        picture->dropped = true;
      }
      return;
    }
    if (!dropped) {
      if (kind == PictureKind::Intra) sync = true;
      if (kind == PictureKind::Bidirectional && !references.last &&
          !closedGroup) {
        dropped = true;
      }
      if (kind == PictureKind::Predicted && !references.next && !sync) {
        dropped = true;
      }
    }
    if (!dropped) {
      references.start(kind == PictureKind::Intra,
                       kind == PictureKind::Bidirectional);
    }
    if (first && picture != nullptr) {
      picture->kind = kind;
      picture->dropped = dropped;
      picture->key = kind == PictureKind::Intra && !dropped;
    }
  }

  bool sequence = false;
  // The last sequence header was one the decoder refuses.
  bool refusedHeader = false;
  bool sync = false;
  bool closedGroup = false;
  bool secondFieldNext = false;
  ReferencePictures references;
  bool framesOnly = false;
  bool fieldSeen = false;
  bool headFellShort = false;
  const bool unitsArePictures;
  // In the packet being parsed:
  bool sliceReached = false;
  int picturesInPacket = 0;
  int firstStructure = kFrame;
  // A header other than the pictures' own (sequence, group, sequence end,
  // an extension other than the picture coding one).
  bool otherHeaders = false;
};

}  // namespace

std::unique_ptr<PictureParser> makeMpeg12Parser(const AVCodecParameters& codec,
                                                bool unitsArePictures) {
  return std::make_unique<Mpeg12Parser>(codec, unitsArePictures);
}

}  // namespace zedx::av
