// The containers and codecs the sample maker writes, one table row each. The
// program's option parsing, the checks that refuse an unworkable sample and
// the writer all read these rows. A new codec is an enumerator in VideoCodec,
// its row at the same place in kCodecs, its bit in the codecs taken by each
// container other than AVI (which takes every codec) that should take it,
// and a line in samplemaker's --help.
//
// FFmpeg is named only by strings here, so that this header needs none of
// its headers. Everything is constexpr and may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string_view>

enum class Container {
  Avi,    // "avi" muxer
  Mpeg1,  // MPEG-1 system stream, "mpeg" muxer (.mpg)
  Wmv,    // "asf" muxer, conventionally .wmv
  Asf,    // "asf" muxer, conventionally .asf
  Asx,    // XML playlist at the path, naming a WMV written at path + ".wmv"
};

enum class VideoCodec {
  Mpeg4,       // AVI; B-frames allowed
  Mjpeg,       // AVI; intra only, full-range 4:2:0, any size
  Mpeg1Video,  // MPEG-1 (or AVI); B-frames allowed; only the rates 24000/1001,
               // 24, 25, 30000/1001, 30, 50, 60000/1001 and 60
  Mpeg2Video,  // AVI only; B-frames allowed; the rates of Mpeg1Video
  H264,        // AVI only, with libx264; B-frames allowed; even width and
               // height
  Wmv2,        // WMV, ASF, ASX (or AVI); no B-frames, even width only
  UnknownTag,  // AVI only: tag "QFX9", which no decoder knows
};

namespace qf_samples {

using CodecSet = std::uint32_t;

constexpr CodecSet only(VideoCodec codec) {
  return CodecSet{1} << static_cast<int>(codec);
}
inline constexpr CodecSet kEveryCodec = ~CodecSet{0};

// What sets a codec apart; CodecFormat::traits holds any of these.
enum CodecTrait : unsigned {
  kBFrames = 1u << 0,    // may have consecutive B-frames
  kFullRange = 1u << 1,  // coded at full (JPEG) range instead of limited
  kEvenWidth = 1u << 2,  // the encoder refuses odd widths
  // Only the frame rates an MPEG-1 or MPEG-2 sequence header can state
  // (kMpegRates).
  kMpegRatesOnly = 1u << 3,
  // Needs bit-rate bounds, from which the program stream muxer sizes its
  // buffers and mux rate; with a fixed quantiser they are only bounds.
  kRateBounds = 1u << 4,
  // The stream claims no codec and its packets are scrambled, so that neither
  // a decoder nor a demuxer's probing can name it; with a tag, the tag alone
  // names it.
  kDisguised = 1u << 5,
  kEvenHeight = 1u << 6,  // the encoder refuses odd heights
};

struct CodecFormat {
  VideoCodec codec;
  const char* option;       // --codec value, and the codec's name in messages
  const char* label;        // for people, e.g. in benchmark tables
  const char* ffmpegCodec;  // FFmpeg's name of the coded format it writes
  const char* pixelFormat;  // FFmpeg's name of the pixel format it encodes
  const char* tag;          // FourCC written in place of FFmpeg's, or null
  unsigned traits;          // CodecTrait bits
  // The encoder by name, or null for FFmpeg's first encoder of ffmpegCodec.
  const char* encoder = nullptr;
};

// Rows in the order of VideoCodec.
// clang-format off
inline constexpr CodecFormat kCodecs[] = {
  // codec                  option        label      FFmpeg codec  pixels     tag      traits
  {VideoCodec::Mpeg4,      "mpeg4",      "MPEG-4",  "mpeg4",      "yuv420p", nullptr, kBFrames},
  {VideoCodec::Mjpeg,      "mjpeg",      "MJPEG",   "mjpeg",      "yuv420p", nullptr, kFullRange},
  {VideoCodec::Mpeg1Video, "mpeg1video", "MPEG-1",  "mpeg1video", "yuv420p", nullptr, kBFrames | kMpegRatesOnly | kRateBounds},
  {VideoCodec::Mpeg2Video, "mpeg2video", "MPEG-2",  "mpeg2video", "yuv420p", nullptr, kBFrames | kMpegRatesOnly | kRateBounds},
  {VideoCodec::H264,       "h264",       "H.264",   "h264",       "yuv420p", nullptr, kBFrames | kEvenWidth | kEvenHeight, "libx264"},
  {VideoCodec::Wmv2,       "wmv2",       "WMV2",    "wmv2",       "yuv420p", nullptr, kEvenWidth},
  // Real MPEG-4 frames under a tag that no decoder knows.
  {VideoCodec::UnknownTag, "unknown",    "unknown", "mpeg4",      "yuv420p", "QFX9",  kDisguised},
};
// clang-format on

struct Rate {
  int num;
  int den;
};

inline constexpr Rate kMpegRates[] = {{24000, 1001}, {24, 1}, {25, 1},
                                      {30000, 1001}, {30, 1}, {50, 1},
                                      {60000, 1001}, {60, 1}};

// What sets a container apart; ContainerFormat::traits holds any of these.
enum ContainerTrait : unsigned {
  // Index entries without data, which a reader shows as the previous picture
  // again (SampleSpec::repeatEvery).
  kRepeatChunks = 1u << 0,
  // An ASX playlist at the path, naming the media written beside it at the
  // path plus the WMV extension.
  kPlaylist = 1u << 1,
};

struct ContainerFormat {
  Container container;
  const char* option;     // --container value; also read from OUT's extension
  const char* alias;      // a second --container value, or null
  const char* extension;  // what callers conventionally name the file
  const char* label;      // for people and messages
  const char* muxer;      // FFmpeg's muxer
  VideoCodec defaultCodec;
  CodecSet codecs;            // the codecs it takes
  const char* audioCodec;     // FFmpeg's name of the --audio tone's codec
  std::int64_t audioBitRate;  // 0 for PCM
  unsigned traits;            // ContainerTrait bits
};

// Rows in the order of Container.
// clang-format off
inline constexpr ContainerFormat kContainers[] = {
  // container       option alias    extension label     muxer
  //                 default codec            codecs taken                   tone's codec, bit rate  traits
  {Container::Avi,   "avi", nullptr, ".avi",   "AVI",    "avi",
                     VideoCodec::Mpeg4,      kEveryCodec,                   "pcm_s16le", 0,         kRepeatChunks},
  {Container::Mpeg1, "mpg", "mpeg",  ".mpg",   "MPEG-1", "mpeg",
                     VideoCodec::Mpeg1Video, only(VideoCodec::Mpeg1Video), "mp2",       192000,    0},
  {Container::Wmv,   "wmv", nullptr, ".wmv",   "WMV",    "asf",
                     VideoCodec::Wmv2,       only(VideoCodec::Wmv2),       "wmav2",     128000,    0},
  {Container::Asf,   "asf", nullptr, ".asf",   "ASF",    "asf",
                     VideoCodec::Wmv2,       only(VideoCodec::Wmv2),       "wmav2",     128000,    0},
  {Container::Asx,   "asx", nullptr, ".asx",   "ASX",    "asf",
                     VideoCodec::Wmv2,       only(VideoCodec::Wmv2),       "wmav2",     128000,    kPlaylist},
};
// clang-format on

// The row of an enumerator; throws std::logic_error for one without a row.
constexpr const CodecFormat& formatOf(VideoCodec codec) {
  const auto i = static_cast<std::size_t>(codec);
  return i < std::size(kCodecs)
             ? kCodecs[i]
             : throw std::logic_error("no row in kCodecs for that codec");
}

constexpr const ContainerFormat& formatOf(Container container) {
  const auto i = static_cast<std::size_t>(container);
  return i < std::size(kContainers)
             ? kContainers[i]
             : throw std::logic_error(
                   "no row in kContainers for that container");
}

constexpr bool takes(const ContainerFormat& container, VideoCodec codec) {
  return (container.codecs & only(codec)) != 0;
}

// The row whose option (or alias) is `name`, or null.
constexpr const CodecFormat* codecNamed(std::string_view name) {
  for (const CodecFormat& row : kCodecs) {
    if (name == row.option) return &row;
  }
  return nullptr;
}

constexpr const ContainerFormat* containerNamed(std::string_view name) {
  for (const ContainerFormat& row : kContainers) {
    if (name == row.option || (row.alias != nullptr && name == row.alias)) {
      return &row;
    }
  }
  return nullptr;
}

namespace detail {

constexpr bool rowsInEnumOrder() {
  int i = 0;
  for (const CodecFormat& row : kCodecs) {
    if (static_cast<int>(row.codec) != i++) return false;
  }
  i = 0;
  for (const ContainerFormat& row : kContainers) {
    if (static_cast<int>(row.container) != i++) return false;
    if (!takes(row, row.defaultCodec)) return false;
  }
  return true;
}

}  // namespace detail

static_assert(detail::rowsInEnumOrder(),
              "kCodecs and kContainers must follow their enums' order, and "
              "each container must take its default codec");

}  // namespace qf_samples
