// Interim parsers: MPEG-1/2 and MPEG-4 picture types; the container's key
// flags elsewhere.
#include "picture_parser.h"

#include <cstring>

namespace zedx::av {
namespace {

class ContainerKeys final : public PictureParser {
 public:
  std::size_t headBytes() const override { return 0; }
  void parse(const std::uint8_t*, std::size_t, CodedPicture&) override {}
};

const std::uint8_t* findStart(const std::uint8_t* data, std::size_t size,
                              std::uint8_t code) {
  for (std::size_t i = 0; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
        data[i + 3] == code) {
      return data + i;
    }
  }
  return nullptr;
}

class Mpeg12 final : public PictureParser {
 public:
  std::size_t headBytes() const override { return 0; }
  void parse(const std::uint8_t* data, std::size_t size,
             CodedPicture& picture) override {
    if (findStart(data, size, 0xB3) != nullptr) sequenceSeen = true;
    const std::uint8_t* header = findStart(data, size, 0x00);
    picture.key = false;
    if (header == nullptr || header + 6 > data + size) return;
    const int type = (header[5] >> 3) & 0x07;
    picture.kind = type == 1 || type == 4 ? PictureKind::Intra
                   : type == 2            ? PictureKind::Predicted
                   : type == 3            ? PictureKind::Bidirectional
                                          : PictureKind::Unknown;
    picture.key = sequenceSeen && picture.kind == PictureKind::Intra;
  }

 private:
  bool sequenceSeen = false;
};

class Mpeg4 final : public PictureParser {
 public:
  std::size_t headBytes() const override { return 0; }
  void parse(const std::uint8_t* data, std::size_t size,
             CodedPicture& picture) override {
    const std::uint8_t* vop = findStart(data, size, 0xB6);
    if (vop == nullptr || vop + 5 > data + size) return;
    const int type = vop[4] >> 6;
    picture.kind = type == 0   ? PictureKind::Intra
                   : type == 2 ? PictureKind::Bidirectional
                               : PictureKind::Predicted;
    picture.key = picture.kind == PictureKind::Intra;
  }
};

}  // namespace

std::unique_ptr<PictureParser> PictureParser::forStream(
    const AVCodecParameters& codec) {
  switch (codec.codec_id) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
      return std::make_unique<Mpeg12>();
    case AV_CODEC_ID_MPEG4:
      return std::make_unique<Mpeg4>();
    default:
      return std::make_unique<ContainerKeys>();
  }
}

}  // namespace zedx::av
