// The reference the plug-in is measured against: a plain FFmpeg reader that
// does the same job the most direct way. It demuxes only the video stream,
// decodes with the codec's own frame and slice threads (thread_count 0, as
// the plug-in's graph does) and converts each wanted frame straight into the
// caller's planar buffer, with no queue, no frame objects and no extra copy.
//
// One thread: every call runs on the caller's thread; FFmpeg's decoding
// threads live inside the calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qfbench {

// How a decoded picture reaches the caller's R, G, B planes.
enum class ConvertPath {
  Gbrp,        // one sws_scale to GBRP, aimed at the caller's planes (G, B, R)
  Rgb24Split,  // sws_scale to packed RGB24, then split into three planes
};

const char* convertPathName(ConvertPath path);

// Keeps FFmpeg's warnings (the sample encoders', the decoders' after a seek)
// off the terminal for the whole process; errors still show.
void limitFfmpegLogToErrors();

// Where every frame of the video stream lies, from a demux-only pass.
struct StreamIndex {
  // Time stamp of frame n (presentation order) in the stream's time base.
  std::vector<std::int64_t> pts;
  // Decode time stamp of frame n's packet: demuxers seek by these.
  std::vector<std::int64_t> dts;
  // Number of the key frame at or before frame n.
  std::vector<std::int64_t> keyFrameOf;
};

class BaselineReader {
 public:
  // Opens the file and its video decoder; throws std::runtime_error with
  // FFmpeg's reason when it cannot.
  BaselineReader(const std::string& path, ConvertPath convert);
  ~BaselineReader();
  BaselineReader(const BaselineReader&) = delete;
  BaselineReader& operator=(const BaselineReader&) = delete;

  int width() const;
  int height() const;
  // Bytes of one frame in the host's planar layout: 3 x width x height.
  std::size_t frameBytes() const;

  // Demuxes the whole file once, without decoding, and keeps the index. The
  // next readFrameAt positions the reader itself. The index stays valid for
  // the life of the reader.
  const StreamIndex& buildIndex();

  // Decodes the next frames in file order into destination (room for count
  // frames, the host's planar layout); returns how many were written, fewer
  // than count only at the end of the file.
  std::int64_t readNext(std::int64_t count, std::uint8_t* destination);

  // Writes frame n into destination: seeks to the key frame at or before n
  // unless the frames already decoded lead there sooner, then decodes
  // forward from that key frame (packets the seek lands on before it are
  // dropped undecoded). Needs buildIndex. Returns false for a frame outside
  // the file.
  bool readFrameAt(std::int64_t n, std::uint8_t* destination);

  // Demuxes and decodes the rest of the file without converting; the number
  // of frames the decoder returned.
  std::int64_t decodeAll();

  // Times a seek landed after its target, so the reader had to start over
  // from the beginning of the file (expected to stay 0).
  std::int64_t fallbackSeeks() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl;
};

}  // namespace qfbench
