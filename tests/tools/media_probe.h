// Reading sample files back with plain FFmpeg, independent of the plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qf_test::tools {

struct StreamFacts {
  bool video = false;
  bool audio = false;
  int codecId = 0;  // AVCodecID
  std::uint32_t codecTag = 0;
  bool decoderExists = false;
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
  std::int64_t frameCount = 0;  // as the container states it, 0 if not
  double seconds = 0.0;  // from the demuxed packets: last end - first start
  std::int64_t packets = 0;
  std::int64_t emptyPackets = 0;  // packets of size 0 the demuxer delivered
};

std::vector<StreamFacts> probeStreams(const std::string& path);

struct DecodedVideo {
  int width = 0;
  int height = 0;
  // One planar R, G, B picture per frame slot, in presentation order.
  std::vector<std::vector<std::uint8_t>> frames;
  // Slots with no picture of their own (a time stamp gap, or frames the
  // container counts beyond the last picture), filled with the previous
  // picture, as a reader shows it.
  std::vector<std::int64_t> repeatedSlots;
  // Human-readable anomalies: time stamps going backwards, a size change.
  std::vector<std::string> problems;
};

// Decodes the best video stream; slots come from time stamps at frame rate
// rateNum / rateDen, counted from the first picture (in AVI from the chunk
// count). A picture without a time stamp takes the next slot. Throws
// std::runtime_error when the file cannot be opened or decoded.
DecodedVideo decodeVideo(const std::string& path, int rateNum, int rateDen);

// Chunk ids and sizes of the AVI legacy index (idx1), in file order.
struct AviIndexEntry {
  std::string id;  // e.g. "00dc", "01wb"
  std::uint32_t size = 0;
};
std::vector<AviIndexEntry> readAviIndex(const std::string& path);

// The AVI main header's total frame count (avih dwTotalFrames).
std::uint32_t aviHeaderFrameCount(const std::string& path);

}  // namespace qf_test::tools
