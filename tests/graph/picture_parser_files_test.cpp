// The picture parsers on files the ffmpeg program writes, with FFmpeg's own
// decoder as the oracle: every packet goes in with its number, and the
// pictures that come out say which packets give a picture and in which
// order. The kinds (by the anchor rule) or the picture order counts must
// give exactly that order, the dropped packets must be exactly those that
// give none, and a decode from a flush at any key picture must give every
// picture shown from it on as the decode from the start does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "picture_parser.h"
#include "picture_summary.h"
#include "tests/support/ffmpeg_program.h"
#include "tests/support/temp_dir.h"
#include "zedx_av/av_input.h"
#include "zedx_av/av_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace qf_test::graph {
namespace {

using zedx::av::CodedPicture;
using zedx::av::PictureKind;
using zedx::av::PictureParser;

struct Packet {
  std::vector<std::uint8_t> data;
  bool key = false;
};

struct CodecParametersFree {
  void operator()(AVCodecParameters* codec) const {
    avcodec_parameters_free(&codec);
  }
};
using CodecParametersPtr =
    std::unique_ptr<AVCodecParameters, CodecParametersFree>;

struct Stream {
  CodecParametersPtr codec;
  std::vector<Packet> packets;  // in decoding order
};

Stream readStream(const std::string& path) {
  zedx::av::FormatContextPtr format = zedx::av::openInputWithStreams(path);
  const int index =
      av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) throw std::runtime_error("no video in " + path);
  Stream stream;
  stream.codec.reset(avcodec_parameters_alloc());
  if (!stream.codec ||
      avcodec_parameters_copy(stream.codec.get(),
                              format->streams[index]->codecpar) < 0) {
    throw std::runtime_error("cannot copy the codec parameters");
  }
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      stream.packets.push_back(
          {std::vector<std::uint8_t>(packet->data, packet->data + packet->size),
           (packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
    av_packet_unref(packet.get());
  }
  return stream;
}

std::uint64_t hashPicture(const AVFrame& frame) {
  std::uint64_t hash = 1469598103934665603ull;
  const auto format = static_cast<AVPixelFormat>(frame.format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  for (int plane = 0; plane < 4 && frame.data[plane] != nullptr; ++plane) {
    const int bytes = av_image_get_linesize(format, frame.width, plane);
    const int rows =
        plane == 1 || plane == 2
            ? AV_CEIL_RSHIFT(frame.height, descriptor->log2_chroma_h)
            : frame.height;
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t* row = frame.data[plane] + y * frame.linesize[plane];
      for (int x = 0; x < bytes; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
    }
  }
  return hash;
}

struct Shown {
  std::int64_t number;  // the packet's, in decoding order
  std::uint64_t hash;
  char type;  // as the decoder says
};

// FFmpeg's decoder, told each packet's number.
class Oracle {
 public:
  Oracle(const AVCodecParameters& codec, int threads) {
    const AVCodec* decoder = avcodec_find_decoder(codec.codec_id);
    if (decoder == nullptr) throw std::runtime_error("no decoder");
    context.reset(avcodec_alloc_context3(decoder));
    if (!context || avcodec_parameters_to_context(context.get(), &codec) < 0) {
      throw std::runtime_error("cannot configure the decoder");
    }
    context->thread_count = threads;
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
    context->flags |= AV_CODEC_FLAG_COPY_OPAQUE;
#endif
    if (avcodec_open2(context.get(), decoder, nullptr) < 0) {
      throw std::runtime_error("cannot open the decoder");
    }
  }

  // Decodes packets [from, to) after a flush, then drains.
  std::vector<Shown> decode(const std::vector<Packet>& packets,
                            std::size_t from, std::size_t to) {
    avcodec_flush_buffers(context.get());
    std::vector<Shown> shown;
    zedx::av::PacketPtr packet = zedx::av::makePacket();
    for (std::size_t i = from; i < to; ++i) {
      packet->data = const_cast<std::uint8_t*>(packets[i].data.data());
      packet->size = static_cast<int>(packets[i].data.size());
      packet->flags = packets[i].key ? AV_PKT_FLAG_KEY : 0;
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
      packet->opaque = reinterpret_cast<void*>(static_cast<std::intptr_t>(i));
#else
      context->reordered_opaque = static_cast<std::int64_t>(i);
#endif
      while (avcodec_send_packet(context.get(), packet.get()) ==
             AVERROR(EAGAIN)) {
        receive(shown);
      }
      receive(shown);
    }
    packet->data = nullptr;
    packet->size = 0;
    avcodec_send_packet(context.get(), nullptr);
    receive(shown);
    return shown;
  }

 private:
  void receive(std::vector<Shown>& shown) {
    zedx::av::FramePtr frame = zedx::av::makeFrame();
    while (avcodec_receive_frame(context.get(), frame.get()) >= 0) {
#ifdef AV_CODEC_FLAG_COPY_OPAQUE
      const auto number = reinterpret_cast<std::intptr_t>(frame->opaque);
#else
      const std::int64_t number = frame->reordered_opaque;
#endif
      // A picture given out again (FFmpeg 7's frame threads repeat the last
      // one of packed MPEG-4 at the end) shows no new frame, as in the graph.
      if (shown.empty() || shown.back().number != number) {
        shown.push_back({number, hashPicture(*frame),
                         av_get_picture_type_char(frame->pict_type)});
      }
      av_frame_unref(frame.get());
    }
  }

  zedx::av::CodecContextPtr context;
};

// Every packet through one parser, as a scan feeds it: only the bytes
// headBytes asks for, the packet's size and the container's key flag set.
std::vector<CodedPicture> parseAll(const Stream& stream) {
  std::unique_ptr<PictureParser> parser =
      PictureParser::forStream(*stream.codec);
  std::vector<CodedPicture> pictures;
  for (const Packet& packet : stream.packets) {
    CodedPicture picture;
    picture.size = static_cast<std::int32_t>(packet.data.size());
    picture.key = packet.key;
    const std::size_t head = parser->headBytes();
    const std::size_t given =
        head == 0 ? packet.data.size() : std::min(head, packet.data.size());
    parser->parse(packet.data.data(), given, picture);
    pictures.push_back(picture);
  }
  return pictures;
}

// The order in which pictures are shown, by packet number: by picture
// order count within each period (H.264), else by the anchor rule (a B
// picture at once, an anchor when the next anchor comes).
std::vector<std::int64_t> presentation(
    const std::vector<CodedPicture>& pictures, bool byOrder) {
  std::vector<std::int64_t> shown;
  if (byOrder) {
    std::vector<std::int64_t> period;
    const auto flush = [&]() {
      std::stable_sort(period.begin(), period.end(),
                       [&](std::int64_t a, std::int64_t b) {
                         return pictures[a].order < pictures[b].order;
                       });
      shown.insert(shown.end(), period.begin(), period.end());
      period.clear();
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      if (pictures[i].startsPeriod) flush();
      if (!pictures[i].dropped) period.push_back(static_cast<std::int64_t>(i));
    }
    flush();
    return shown;
  }
  std::int64_t held = -1;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const CodedPicture& picture = pictures[i];
    if (picture.dropped || picture.kind == PictureKind::NotCoded) continue;
    if (picture.kind == PictureKind::Bidirectional ||
        picture.kind == PictureKind::Unknown) {
      shown.push_back(static_cast<std::int64_t>(i));
    } else {
      if (held >= 0) shown.push_back(held);
      held = static_cast<std::int64_t>(i);
    }
  }
  if (held >= 0) shown.push_back(held);
  return shown;
}

std::string describe(const std::vector<CodedPicture>& pictures) {
  std::string text;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    text += " " + std::to_string(i) + summary(pictures[i]);
    if (pictures[i].order != 0)
      text += "(" + std::to_string(pictures[i].order) + ")";
  }
  return text;
}

std::vector<std::int64_t> numbers(const std::vector<Shown>& shown) {
  std::vector<std::int64_t> out;
  for (const Shown& picture : shown) out.push_back(picture.number);
  return out;
}

// --- Edits: what users' tools and other encoders do to streams. ---

constexpr std::uint8_t kVop = 0xB6;

std::size_t findCode(const std::vector<std::uint8_t>& data, std::uint8_t code,
                     std::size_t from = 0) {
  for (std::size_t i = from; i + 3 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
        data[i + 3] == code) {
      return i;
    }
  }
  return data.size();
}

// The decoder's picture type of each packet (' ' for none).
std::vector<char> decodedTypes(const Stream& stream,
                               const std::vector<Shown>& shown) {
  std::vector<char> types(stream.packets.size(), ' ');
  for (const Shown& picture : shown) {
    types[static_cast<std::size_t>(picture.number)] = picture.type;
  }
  return types;
}

// Bits to bytes, the last byte filled with MPEG-4 stuffing (a zero, then
// ones).
std::vector<std::uint8_t> pack(std::vector<bool> bits) {
  bits.push_back(false);
  while (bits.size() % 8 != 0) bits.push_back(true);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t byte = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      byte = static_cast<std::uint8_t>(byte << 1 | (bits[i + b] ? 1 : 0));
    }
    bytes.push_back(byte);
  }
  return bytes;
}

std::vector<std::uint8_t> withStartCode(std::uint8_t code,
                                        const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> data(4 + body.size());
  data[2] = 1;
  data[3] = code;
  std::copy(body.begin(), body.end(), data.begin() + 4);
  return data;
}

// 25 frames a second: time increments of 5 bits.
constexpr int kTimeBits = 5;

// A not-coded P VOP (vop_coded 0) at time 0.
std::vector<std::uint8_t> notCodedVop() {
  // P type, no modulo time base, marker, increment 0, marker, not coded.
  std::vector<bool> bits = {false, true, false, true};
  for (int i = 0; i < kTimeBits; ++i) bits.push_back(false);
  bits.push_back(true);
  bits.push_back(false);
  return withStartCode(kVop, pack(bits));
}

// The packet's VOP, its type and time kept, made not coded.
std::vector<std::uint8_t> notCodedCopy(const std::vector<std::uint8_t>& data) {
  std::size_t bit = (findCode(data, kVop) + 4) * 8;
  const auto next = [&]() {
    const bool value = (data.at(bit / 8) >> (7 - bit % 8) & 1) != 0;
    ++bit;
    return value;
  };
  std::vector<bool> bits = {next(), next()};  // type
  do {
    bits.push_back(next());  // modulo time base
  } while (bits.back());
  for (int i = 0; i < 1 + kTimeBits + 1; ++i) bits.push_back(next());
  bits.push_back(false);
  return withStartCode(kVop, pack(bits));
}

void insertUserData(Packet& packet, const std::string& text) {
  const std::vector<std::uint8_t> data =
      withStartCode(0xB2, std::vector<std::uint8_t>(text.begin(), text.end()));
  const std::size_t at = findCode(packet.data, kVop);
  packet.data.insert(packet.data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin(), data.end());
}

enum class Edit {
  None,
  // The stream from the first I picture after the start, as a cut leaves it.
  CutAtSecondIntra,
  // The stream from its first P picture.
  CutAtPredicted,
  // MPEG-4: each B-frame stored after its anchor in one packet, a not-coded
  // VOP in its own, the user data saying so (as DivX and Xvid write them).
  PackedFrames,
  // The same, but the user data does not say it is packed.
  PackedUnflagged,
  // Packed, without the placeholder before an I packet.
  PackedNoPlaceholderBeforeIntra,
  // MPEG-4: some B-frames replaced by not-coded VOPs of their own time.
  NotCodedFrames,
  // MPEG-4: some B-frames replaced by not-coded P VOPs at time 0, which
  // put the B-frames after them out of order.
  NotCodedWrongTime,
  // MPEG-1/2: the second I picture marked as a D picture.
  DcPicture,
  // MPEG-1/2: broken_link set in every GOP header but the first.
  BrokenLinks,
  // MPEG-1/2: closed_gop set in the first GOP header.
  ClosedFirstGroup,
  // A P picture cut to one byte.
  TinyPicture,
  // WMV2: some P pictures replaced by headers that skip every macroblock,
  // by rows or by columns.
  SkippedPictures,
};

void edit(Stream& stream, Edit what) {
  if (what == Edit::None) return;
  Oracle oracle(*stream.codec, 1);
  const std::vector<char> types = decodedTypes(
      stream, oracle.decode(stream.packets, 0, stream.packets.size()));
  std::vector<Packet>& packets = stream.packets;
  const auto firstOf = [&](char type, std::size_t from) {
    std::size_t i = from;
    while (i < types.size() && types[i] != type) ++i;
    if (i == types.size()) throw std::runtime_error("no such picture");
    return i;
  };
  switch (what) {
    case Edit::None:
      break;
    case Edit::CutAtSecondIntra:
    case Edit::CutAtPredicted: {
      const std::size_t first =
          what == Edit::CutAtPredicted ? firstOf('P', 0) : firstOf('I', 1);
      packets.erase(packets.begin(),
                    packets.begin() + static_cast<std::ptrdiff_t>(first));
      break;
    }
    case Edit::PackedFrames:
    case Edit::PackedUnflagged:
    case Edit::PackedNoPlaceholderBeforeIntra: {
      const std::vector<std::uint8_t> placeholder = notCodedVop();
      std::vector<Packet> packed;
      for (std::size_t i = 0; i < packets.size(); ++i) {
        if (types[i] == 'B' && !packed.empty()) {
          std::vector<std::uint8_t>& anchor = packed.back().data;
          anchor.insert(anchor.end(), packets[i].data.begin(),
                        packets[i].data.end());
          const bool intraNext = i + 1 < types.size() && types[i + 1] == 'I';
          if (what != Edit::PackedNoPlaceholderBeforeIntra || !intraNext) {
            packed.push_back({placeholder, false});
          }
        } else {
          packed.push_back(packets[i]);
        }
      }
      packets = packed;
      insertUserData(packets[0], what == Edit::PackedUnflagged
                                     ? "DivX503b1393"
                                     : "DivX503b1393p");
      break;
    }
    case Edit::NotCodedFrames:
    case Edit::NotCodedWrongTime: {
      int b = 0;
      for (std::size_t i = 0; i < packets.size(); ++i) {
        if (types[i] != 'B' || ++b % 3 != 0) continue;
        packets[i].data = what == Edit::NotCodedFrames
                              ? notCodedCopy(packets[i].data)
                              : notCodedVop();
      }
      break;
    }
    case Edit::DcPicture: {
      std::vector<std::uint8_t>& data = packets[firstOf('I', 1)].data;
      const std::size_t at = findCode(data, 0x00);
      // picture_coding_type: bits 10 to 12 after the start code.
      data[at + 5] = static_cast<std::uint8_t>((data[at + 5] & ~0x38) | 4 << 3);
      break;
    }
    case Edit::BrokenLinks:
    case Edit::ClosedFirstGroup: {
      bool first = true;
      for (Packet& packet : packets) {
        const std::size_t at = findCode(packet.data, 0xB8);
        if (at + 8 > packet.data.size()) continue;
        // closed_gop and broken_link: bits 25 and 26 after the start code.
        if (what == Edit::ClosedFirstGroup && first)
          packet.data[at + 7] |= 0x40;
        if (what == Edit::BrokenLinks && !first) packet.data[at + 7] |= 0x20;
        first = false;
      }
      break;
    }
    case Edit::TinyPicture:
      packets[firstOf('P', 3)].data.resize(1);
      break;
    case Edit::SkippedPictures: {
      // A P picture, quantiser 5, then the skip map: rows (a bit for each
      // of 9) or columns (11).
      const std::vector<bool> head = {true, false, false, true, false, true};
      int p = 0;
      for (std::size_t i = 0; i < packets.size(); ++i) {
        if (types[i] != 'P' || ++p % 4 != 0) continue;
        std::vector<bool> bits = head;
        const bool columns = p % 8 == 0;
        bits.push_back(true);
        bits.push_back(columns);
        bits.insert(bits.end(), columns ? 11 : 9, true);
        packets[i].data = pack(bits);
      }
      break;
    }
  }
}

// --- The table. ---

struct FileCase {
  std::string name;
  std::string file;  // its extension chooses the container
  std::vector<std::string> encoding;
  std::string copyFrom;  // when set, what is read is a copy from this time
  Edit edit;
};

FileCase fileCase(std::string name, std::string file,
                  std::vector<std::string> encoding, std::string copyFrom = "",
                  Edit edit = Edit::None) {
  return {std::move(name), std::move(file), std::move(encoding),
          std::move(copyFrom), edit};
}

std::vector<std::string> args(std::initializer_list<const char*> list) {
  return {list.begin(), list.end()};
}

std::vector<FileCase> fileCases() {
  const auto mpeg1 = [](const char* bf, const char* g) {
    return args({"-c:v", "mpeg1video", "-bf", bf, "-g", g});
  };
  const auto mpeg2 = [](const char* bf, const char* g) {
    return args({"-c:v", "mpeg2video", "-bf", bf, "-g", g});
  };
  const auto mpeg4 = [](const char* bf) {
    return args({"-c:v", "mpeg4", "-bf", bf, "-g", "12"});
  };
  std::vector<std::string> closedGop = mpeg2("2", "15");
  closedGop.insert(closedGop.end(),
                   {"-flags", "+cgop", "-sc_threshold", "1000000000"});
  std::vector<FileCase> cases = {
      fileCase("Mpeg1NoB", "a.mpg", mpeg1("0", "12")),
      fileCase("Mpeg1TwoB", "a.mpg", mpeg1("2", "15")),
      fileCase("Mpeg1ThreeBLongGop", "a.m1v", mpeg1("3", "250")),
      fileCase("Mpeg2TwoB", "a.mpg", mpeg2("2", "12")),
      fileCase("Mpeg2ThreeB", "a.vob", mpeg2("3", "15")),
      fileCase("Mpeg2LongGop", "a.m2v", mpeg2("2", "250")),
      fileCase("Mpeg2ClosedGop", "a.mpg", closedGop),
      fileCase("Mpeg2InAvi", "a.avi", mpeg2("2", "12")),
      fileCase("Mpeg2CopiedFromMiddle", "a.mpg", mpeg2("2", "15"), "0.9"),
      fileCase("Mpeg2CutAtPredicted", "a.mpg", mpeg2("2", "15"), "",
               Edit::CutAtPredicted),
      fileCase("Mpeg2CutAtOpenGop", "a.mpg", mpeg2("2", "15"), "",
               Edit::CutAtSecondIntra),
      fileCase("Mpeg2ClosedFlagOnCut", "a.mpg", mpeg2("2", "15"), "0.9",
               Edit::ClosedFirstGroup),
      fileCase("Mpeg2BrokenLinks", "a.mpg", mpeg2("2", "15"), "",
               Edit::BrokenLinks),
      fileCase("Mpeg1DcPicture", "a.mpg", mpeg1("2", "12"), "",
               Edit::DcPicture),
      fileCase("Mpeg4NoB", "a.avi", mpeg4("0")),
      fileCase("Mpeg4OneB", "a.avi", mpeg4("1")),
      fileCase("Mpeg4TwoB", "a.avi", mpeg4("2")),
      fileCase("Mpeg4ThreeB", "a.avi", mpeg4("3")),
      fileCase("Mpeg4CopiedFromMiddle", "a.avi", mpeg4("2"), "0.9"),
      fileCase("Mpeg4Packed", "a.avi", mpeg4("1"), "", Edit::PackedFrames),
      fileCase("Mpeg4PackedUnflagged", "a.avi", mpeg4("1"), "",
               Edit::PackedUnflagged),
      fileCase("Mpeg4PackedBeforeIntra", "a.avi", mpeg4("1"), "",
               Edit::PackedNoPlaceholderBeforeIntra),
      fileCase("Mpeg4NotCoded", "a.avi", mpeg4("2"), "", Edit::NotCodedFrames),
      fileCase("Mpeg4NotCodedWrongTime", "a.avi", mpeg4("2"), "",
               Edit::NotCodedWrongTime),
      fileCase("H264Defaults", "a.avi", args({"-c:v", "libx264"})),
      fileCase("H264NoB", "a.mkv", args({"-c:v", "libx264", "-bf", "0"})),
      fileCase("H264Pyramid", "a.mkv",
               args({"-c:v", "libx264", "-bf", "3", "-x264-params",
                     "b-pyramid=normal:keyint=25"})),
      fileCase(
          "H264OpenGop", "a.avi",
          args({"-c:v", "libx264", "-x264-params", "open-gop=1:keyint=20"})),
      fileCase(
          "H264OpenGopCut", "a.mkv",
          args({"-c:v", "libx264", "-x264-params", "open-gop=1:keyint=20"}), "",
          Edit::CutAtSecondIntra),
      fileCase("Mjpeg", "a.avi", args({"-c:v", "mjpeg"})),
      fileCase("Msmpeg4", "a.avi", args({"-c:v", "msmpeg4", "-g", "12"})),
      fileCase("Msmpeg4V2", "a.avi", args({"-c:v", "msmpeg4v2", "-g", "12"})),
      fileCase("Msmpeg4TinyPicture", "a.avi",
               args({"-c:v", "msmpeg4", "-g", "12"}), "", Edit::TinyPicture),
      fileCase("Wmv1", "a.wmv", args({"-c:v", "wmv1", "-g", "12"})),
      fileCase("Wmv2", "a.wmv", args({"-c:v", "wmv2", "-g", "12"})),
      fileCase("Wmv2Skipped", "a.wmv", args({"-c:v", "wmv2", "-g", "25"}), "",
               Edit::SkippedPictures),
  };
  return cases;
}

class PictureParserFiles : public testing::TestWithParam<FileCase> {};

TEST_P(PictureParserFiles, KindsAndDropsMatchTheDecoder) {
  const FileCase& file = GetParam();
  TempDir dir("qf-parser-");
  std::vector<std::string> encode = {"-f", "lavfi", "-i",
                                     "testsrc2=s=176x144:r=25:d=2"};
  encode.insert(encode.end(), file.encoding.begin(), file.encoding.end());
  std::string path = dir.file(file.file);
  encode.push_back(path);
  runFfmpeg(encode);
  if (!file.copyFrom.empty()) {
    const std::string copy = dir.file("copy" + path.substr(path.rfind('.')));
    runFfmpeg({"-ss", file.copyFrom, "-i", path, "-c", "copy", copy});
    path = copy;
  }
  Stream stream = readStream(path);
  edit(stream, file.edit);
  ASSERT_GT(stream.packets.size(), 10u);

  const std::vector<CodedPicture> pictures = parseAll(stream);
  const bool byOrder = stream.codec->codec_id == AV_CODEC_ID_H264;
  const std::vector<std::int64_t> expected = presentation(pictures, byOrder);
  SCOPED_TRACE("parsed:" + describe(pictures));

  // Decoders with and without threads return the same pictures.
  Oracle threaded(*stream.codec, 0);
  const std::size_t count = stream.packets.size();
  const std::vector<Shown> full = threaded.decode(stream.packets, 0, count);
  EXPECT_EQ(numbers(full), expected);
  Oracle single(*stream.codec, 1);
  EXPECT_EQ(numbers(single.decode(stream.packets, 0, count)), expected);

  // From a flush at each key picture (up to its second key after it), the
  // same pictures from it on.
  std::map<std::int64_t, std::size_t> place;
  for (std::size_t i = 0; i < full.size(); ++i) place[full[i].number] = i;
  std::vector<std::size_t> keys;
  for (std::size_t i = 0; i < count; ++i) {
    if (pictures[i].key) keys.push_back(i);
  }
  // A cut may leave no picture a decode can start at (H.264 without IDR).
  if (file.edit != Edit::CutAtSecondIntra &&
      file.edit != Edit::CutAtPredicted) {
    ASSERT_FALSE(keys.empty());
  }
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::size_t from = keys[k];
    const std::size_t to =
        std::max(std::min(k + 2 < keys.size() ? keys[k + 2] + 1 : count, count),
                 std::min(from + 8, count));
    ASSERT_TRUE(place.count(static_cast<std::int64_t>(from)))
        << "key picture " << from << " is never shown";
    const std::size_t start = place[static_cast<std::int64_t>(from)];
    std::vector<std::int64_t> wanted;
    std::vector<std::uint64_t> wantedHashes;
    for (std::size_t i = start; i < full.size(); ++i) {
      if (full[i].number < static_cast<std::int64_t>(to)) {
        wanted.push_back(full[i].number);
        wantedHashes.push_back(full[i].hash);
      }
    }
    std::vector<std::int64_t> got;
    std::vector<std::uint64_t> gotHashes;
    for (const Shown& picture : threaded.decode(stream.packets, from, to)) {
      const auto known = place.find(picture.number);
      if (known != place.end() && known->second >= start) {
        got.push_back(picture.number);
        gotHashes.push_back(picture.hash);
      }
    }
    EXPECT_EQ(got, wanted) << "decoding from key picture " << from;
    EXPECT_EQ(gotHashes, wantedHashes) << "decoding from key picture " << from;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PictureParserFiles,
                         testing::ValuesIn(fileCases()),
                         [](const testing::TestParamInfo<FileCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace qf_test::graph
