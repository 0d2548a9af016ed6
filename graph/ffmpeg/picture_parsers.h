// The parsers behind PictureParser::forStream, one per family of codecs,
// and what they share. Each follows the headers as FFmpeg's decoder of the
// codec does, because the picture index must expect exactly the pictures
// that decoder returns, in its order.
#pragma once

#include <cstddef>
#include <memory>

#include "picture_parser.h"

namespace zedx::av {

// The two reference pictures FFmpeg's MPEG-1/2, MPEG-4, H.263-family and
// VC-1 decoders keep, as they move them when a picture starts: a picture
// other than B becomes `next` and the old `next` becomes `last`; a picture
// that needs a reference it lacks gets a grey stand-in (an I picture needs
// none). Which of them exist decides which B pictures are decoded at all.
struct ReferencePictures {
  bool last = false;
  bool next = false;

  void start(bool intra, bool bidirectional) {
    if (bidirectional) {
      last = true;
      next = true;
    } else {
      last = next || !intra;
      next = true;
    }
  }
};

// Resets what parse fills in; true (and the picture left as not parsed, no
// key) for a packet without data.
inline bool startParse(std::size_t size, CodedPicture& picture) {
  picture.kind = PictureKind::Unknown;
  picture.order = 0;
  picture.startsPeriod = false;
  picture.dropped = false;
  picture.unreferenced = false;
  if (size > 0) return false;
  picture.key = false;
  return true;
}

// unitsArePictures: every packet is one frame's access unit, so a packet's
// head shows all the pictures it holds.
std::unique_ptr<PictureParser> makeMpeg12Parser(const AVCodecParameters& codec,
                                                bool unitsArePictures);
std::unique_ptr<PictureParser> makeMpeg4Parser(const AVCodecParameters& codec);
std::unique_ptr<PictureParser> makeH264Parser(const AVCodecParameters& codec);

}  // namespace zedx::av
