// Test videos whose every frame carries its own index, and the functions that
// read the index back from a decoded frame.
//
// Picture layout (the same at every size; all edges are integer fractions of
// width and height, so odd sizes work):
//   top half          an 8 x 4 grid of black or white cells, one bit each,
//                     row by row, most significant bit first: 24 bits of the
//                     frame index, then an 8-bit check of those 24 bits
//   lower left        the colour area, flat kColourRed/Green/Blue
//   lower right       texture that moves from frame to frame
// The pattern survives lossy coding at 64 x 48 and above.
//
// Nothing here prints; FFmpeg's own log goes wherever the caller has set
// av_log to go. All functions may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "tools/samples/sample_formats.h"

struct SampleSpec {
  Container container = Container::Avi;
  VideoCodec codec = VideoCodec::Mpeg4;  // see defaultCodec
  int width = 320;
  int height = 240;
  int rateNum = 25;  // frame rate rateNum / rateDen frames per second
  int rateDen = 1;
  int frames = 50;
  int gop = 12;     // key frame at least every gop frames
  int bframes = 0;  // consecutive B-frames; Mpeg4, Mpeg1Video, Mpeg2Video, H264
  // ~1 kHz sine, 44100 Hz stereo, as long as the video (coded audio rounded
  // up to whole frames): PCM s16le in AVI, MP2 in MPEG-1, WMA 2 in ASF.
  bool audio = false;
  // AVI only, needs bframes == 0: every repeatEvery-th frame
  // (n % repeatEvery == repeatEvery - 1) is an index entry without data, so a
  // reader shows the previous picture again. 0 = none; otherwise >= 2.
  // The AVI header's frame count includes these entries. FFmpeg's AVI
  // demuxer delivers no packet for them: the next packet's DTS (in frames)
  // is one higher per entry skipped, and an entry at the very end shows only
  // in the stream's nb_frames.
  int repeatEvery = 0;
  int quality = 4;  // encoder quantiser scale, 1 (best) .. 31 (worst)
  // The index stamped on the first frame; frame n shows firstIndex + n.
  int firstIndex = 0;
  // Frames coded as key frames besides the regular ones, as an encoder
  // adds them at scene cuts (0: no entry); needs bframes == 0.
  std::array<int, 4> sceneCuts{};
};

// What writeSample throws when the spec itself is not workable, before any
// file is touched; other failures are plain std::runtime_error.
struct InvalidSampleSpec : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The codec a container gets by default: Avi Mpeg4, Mpeg1 Mpeg1Video, the
// rest Wmv2.
constexpr VideoCodec defaultCodec(Container container) {
  return qf_samples::formatOf(container).defaultCodec;
}

// Writes the sample described by spec to path, replacing any file there.
// Throws std::runtime_error with a readable message when the spec is not
// workable (unsupported codec for the container, B-frames on a codec without
// them, an odd width for Wmv2, ...) or writing fails; a partial file is
// removed. With Container::Asx two files are written: the playlist at path
// and the video at path + ".wmv", referenced by its bare file name.
void writeSample(const SampleSpec& spec, const std::string& path);

// The index stamped into one decoded frame in the host's planar layout (three
// planes R, G, B of width x height bytes, one after another, rows top first),
// or -1 when the stamp cannot be read: a cell neither clearly black nor
// clearly white, a check that does not match, or a picture too small.
// planarRgb must hold 3 * width * height bytes; it is only read.
std::int64_t readFrameIndex(const std::uint8_t* planarRgb, int width,
                            int height);

// The index a reader should find on frame number `frame` (0-based, in
// presentation order): the frame itself, or with repeat chunks the last real
// frame at or before it. -1 for a frame outside the file.
std::int64_t expectedIndex(const SampleSpec& spec, std::int64_t frame);

// The colour of the colour area, as written (RGB, before encoding).
inline constexpr std::uint8_t kColourRed = 200;
inline constexpr std::uint8_t kColourGreen = 60;
inline constexpr std::uint8_t kColourBlue = 40;

// True when every pixel of the inner part of the colour area (the middle
// half in each direction) is within tolerance of the colour in each of R, G
// and B. Same layout and lifetime rules as readFrameIndex.
bool colourAreaMatches(const std::uint8_t* planarRgb, int width, int height,
                       int tolerance);

// The file extension writeSample's callers conventionally use, with the dot:
// ".avi", ".mpg", ".wmv", ".asf", ".asx".
constexpr const char* fileExtension(Container container) {
  return qf_samples::formatOf(container).extension;
}

// The container's name for people: "AVI", "MPEG-1", "WMV", "ASF", "ASX".
constexpr const char* containerName(Container container) {
  return qf_samples::formatOf(container).label;
}
