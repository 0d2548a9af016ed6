/*
 * Reads media files back by two routes. probeStreams and decodeVideo use FFmpeg: the first demuxes
 * packets without decoding them, the second takes pictures from decodeVideoStream, converts them
 * with RgbConverter and lays them out one per frame slot. readAviIndex and aviHeaderFrameCount
 * load the whole file and walk its RIFF chunks with findChunk and le32, so their answers do not
 * depend on FFmpeg's demuxer.
 */
#include "tests/tools/media_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/video_decode.h"
#include "zedx_av/av_error.h"
#include "zedx_av/av_input.h"
#include "zedx_av/av_ptr.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qf_test::tools {
namespace {

using namespace zedx::av;

void check(int rc, const std::string& what) {
  if (rc < 0) throw std::runtime_error(what + ": " + errorText(rc));
}

// Converts decoded pictures to planar R, G, B with the stream's own matrix
// and range, BT.601 when it states none.
class RgbConverter {
 public:
  // Returns the planes without padding, R first. The scaler and the GBR picture are kept from call
  // to call and rebuilt when the format or size changes; the result is copied out, so a later call
  // does not touch it.
  std::vector<std::uint8_t> convert(const AVFrame* frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    if (!scaler || format != sourceFormat || frame->width != width ||
        frame->height != height) {
      sourceFormat = format;
      width = frame->width;
      height = frame->height;
      // Accurate rounding: FFmpeg 7.1's fast path from yuv420p rounds a
      // white of 254 down to 253, enough to move a stamp cell that is only
      // two thirds white (there are such, in MPEG-1 B-frames) below the
      // reader's threshold.
      scaler.reset(sws_getContext(
          width, height, format, width, height, AV_PIX_FMT_GBRP,
          SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
      if (!scaler) throw std::runtime_error("cannot create a converter");
      // The YUVJ formats mean full range by themselves, whatever color_range says. Taking such a
      // picture for limited range would stretch 16..235 to 0..255 and clip what lies outside.
      const bool full = frame->color_range == AVCOL_RANGE_JPEG ||
                        format == AV_PIX_FMT_YUVJ420P ||
                        format == AV_PIX_FMT_YUVJ422P ||
                        format == AV_PIX_FMT_YUVJ444P;
      int space = SWS_CS_ITU601;
      if (frame->colorspace == AVCOL_SPC_BT709) space = SWS_CS_ITU709;
      const int* table = sws_getCoefficients(space);
      check(sws_setColorspaceDetails(scaler.get(), table, full ? 1 : 0, table,
                                     1, 0, 1 << 16, 1 << 16),
            "cannot set the colour conversion");
      gbr.reset(av_frame_alloc());
      if (!gbr) throw std::runtime_error("out of memory");
      gbr->format = AV_PIX_FMT_GBRP;
      gbr->width = width;
      gbr->height = height;
      check(av_frame_get_buffer(gbr.get(), 0), "cannot allocate a picture");
    }
    check(sws_scale(scaler.get(), frame->data, frame->linesize, 0, height,
                    gbr->data, gbr->linesize),
          "conversion failed");
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> rgb(3 * plane);
    // GBRP holds G, B, R; the host's order is R, G, B.
    const int order[3] = {2, 0, 1};
    for (int p = 0; p < 3; ++p) {
      for (int y = 0; y < height; ++y) {
        // Copied row by row because FFmpeg may pad its lines: linesize can exceed width, while the
        // result has no gaps.
        std::memcpy(
            rgb.data() + p * plane + static_cast<std::size_t>(y) * width,
            gbr->data[order[p]] + y * gbr->linesize[order[p]], width);
      }
    }
    return rgb;
  }

 private:
  SwsContextPtr scaler;
  FramePtr gbr;
  AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;
  int width = 0;
  int height = 0;
};

// Little-endian whatever the host: bytes 00 01 00 00 give 256. The top byte is made unsigned
// before its shift, since 128 or more would not fit a signed int there.
std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

std::vector<unsigned char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Finds a chunk (or LIST of the given list type) among the chunks in
// [begin, end); returns the offset of its payload, or 0.
std::size_t findChunk(const std::vector<unsigned char>& d, std::size_t begin,
                      std::size_t end, const char* id,
                      const char* listType = nullptr) {
  // begin must lie on a chunk header: a 4-byte id, then a 4-byte payload size. Fewer than 8 bytes
  // left end the search.
  std::size_t at = begin;
  while (at + 8 <= end) {
    const std::uint32_t size = le32(&d[at + 4]);
    if (std::memcmp(&d[at], id, 4) == 0 &&
        (listType == nullptr ||
         (at + 12 <= end && std::memcmp(&d[at + 8], listType, 4) == 0))) {
      // For a LIST this is the offset of the list type, not of its first chunk. No payload can
      // start before offset 8, which leaves 0 free to mean not found.
      return at + 8;
    }
    // A payload of odd size is followed by a pad byte that the size does not count: 5 bytes of
    // payload take 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return 0;
}

}  // namespace

// Fills in what the container states about each stream, then demuxes the whole file to count
// packets and measure time.
std::vector<StreamFacts> probeStreams(const std::string& path) {
  FormatContextPtr input = openInputWithStreams(path);
  std::vector<StreamFacts> facts(input->nb_streams);
  std::vector<std::int64_t> first(input->nb_streams, AV_NOPTS_VALUE);
  std::vector<std::int64_t> last(input->nb_streams, AV_NOPTS_VALUE);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    StreamFacts& f = facts[i];
    f.video = par->codec_type == AVMEDIA_TYPE_VIDEO;
    f.audio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    f.codecId = par->codec_id;
    f.codecTag = par->codec_tag;
    f.decoderExists = avcodec_find_decoder(par->codec_id) != nullptr;
    f.width = par->width;
    f.height = par->height;
    f.sampleRate = par->sample_rate;
    f.channels = par->ch_layout.nb_channels;
    f.frameCount = input->streams[i]->nb_frames;
  }
  PacketPtr packet(av_packet_alloc());
  for (;;) {
    const int rc = av_read_frame(input.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    check(rc, "cannot read " + path);
    const auto s = static_cast<std::size_t>(packet->stream_index);
    StreamFacts& f = facts[s];
    ++f.packets;
    if (packet->size == 0) ++f.emptyPackets;
    const std::int64_t pts =
        packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (pts != AV_NOPTS_VALUE) {
      // The minimum and maximum are kept, not the first and last read: with B-frames, packets come
      // in decoding order and their presentation times jump about.
      if (first[s] == AV_NOPTS_VALUE || pts < first[s]) first[s] = pts;
      const std::int64_t end = pts + packet->duration;
      if (last[s] == AV_NOPTS_VALUE || end > last[s]) last[s] = end;
    }
    av_packet_unref(packet.get());
  }
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    if (first[i] != AV_NOPTS_VALUE) {
      // Ten packets of one tick each, starting at 0 in a time base of 1/25, give (10 - 0) / 25 =
      // 0.4 seconds. A stream without time stamps keeps 0.
      facts[i].seconds = static_cast<double>(last[i] - first[i]) *
                         av_q2d(input->streams[i]->time_base);
    }
  }
  return facts;
}

// Keeps frames.size() equal to the next free slot: a gap before a picture is filled with copies,
// then the picture is appended. The rate sets the slot grid, so rateDen must not be zero.
DecodedVideo decodeVideo(const std::string& path, int rateNum, int rateDen) {
  DecodedVideo out;
  RgbConverter converter;
  std::int64_t start = AV_NOPTS_VALUE;
  std::int64_t statedFrames = 0;
  decodeVideoStream(path, [&](const AVFormatContext& input,
                              const AVStream& stream, const AVFrame& frame) {
    // Copied out because the stream is at hand only inside the callback, while the count is needed
    // after decoding.
    statedFrames = stream.nb_frames;
    if (out.frames.empty()) {
      out.width = frame.width;
      out.height = frame.height;
    } else if (frame.width != out.width || frame.height != out.height) {
      out.problems.push_back("picture size changed");
    }
    // AVI has no presentation times: FFmpeg's guesses for streams with
    // B-frames are off by one near the start. Its chunk counts (the DTS
    // the picture was decoded from) are exact, and gaps in them are the
    // empty index entries.
    const bool chunkCounted = std::strcmp(input.iformat->name, "avi") == 0;
    const std::int64_t ts =
        chunkCounted ? frame.pkt_dts : frame.best_effort_timestamp;
    // Slot of a time stamp: seconds since the first picture times the rate.
    const double slotsPerTick = av_q2d(stream.time_base) * rateNum / rateDen;
    std::int64_t slot = static_cast<std::int64_t>(out.frames.size());
    if (ts != AV_NOPTS_VALUE) {
      if (start == AV_NOPTS_VALUE) start = ts;
      // Rounding absorbs coarse clocks: at 30000/1001 frames a second with millisecond stamps, a
      // picture 33 ms after the first gives 0.989, so slot 1.
      slot = std::llround(static_cast<double>(ts - start) * slotsPerTick);
    }
    const auto next = static_cast<std::int64_t>(out.frames.size());
    if (slot < next) {
      out.problems.push_back("time stamp of picture " + std::to_string(next) +
                             " goes back to slot " + std::to_string(slot));
    }
    for (std::int64_t s = next; s < slot && !out.frames.empty(); ++s) {
      out.repeatedSlots.push_back(s);
      out.frames.push_back(out.frames.back());
    }
    out.frames.push_back(converter.convert(&frame));
  });
  // Frames the container counts after the last picture (empty index
  // entries at the very end) show that picture again.
  while (!out.frames.empty() &&
         static_cast<std::int64_t>(out.frames.size()) < statedFrames) {
    out.repeatedSlots.push_back(static_cast<std::int64_t>(out.frames.size()));
    out.frames.push_back(out.frames.back());
  }
  return out;
}

std::vector<AviIndexEntry> readAviIndex(const std::string& path) {
  const std::vector<unsigned char> d = readAll(path);
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 ||
      std::memcmp(&d[8], "AVI ", 4) != 0) {
    throw std::runtime_error(path + " is not an AVI file");
  }
  // The RIFF size does not count the 8 bytes of id and size before it. A file cut short is
  // searched no further than its own end.
  const std::size_t riffEnd = std::min(d.size(), std::size_t{8} + le32(&d[4]));
  const std::size_t idx = findChunk(d, 12, riffEnd, "idx1");
  if (idx == 0) throw std::runtime_error(path + " has no idx1 index");
  const std::uint32_t size = le32(&d[idx - 4]);
  std::vector<AviIndexEntry> entries;
  // An entry is 16 bytes: id, flags, offset, size. Reading stops at the stated size or the end of
  // the file, whichever comes first, so a cut index gives a shorter list, not an error.
  for (std::size_t at = idx; at + 16 <= idx + size && at + 16 <= d.size();
       at += 16) {
    entries.push_back({std::string(reinterpret_cast<const char*>(&d[at]), 4),
                       le32(&d[at + 12])});
  }
  return entries;
}

std::uint32_t aviHeaderFrameCount(const std::string& path) {
  const std::vector<unsigned char> d = readAll(path);
  if (d.size() < 12) throw std::runtime_error(path + " is too short");
  const std::size_t riffEnd = std::min(d.size(), std::size_t{8} + le32(&d[4]));
  const std::size_t hdrl = findChunk(d, 12, riffEnd, "LIST", "hdrl");
  if (hdrl == 0) throw std::runtime_error(path + " has no header list");
  const std::size_t hdrlEnd = hdrl + le32(&d[hdrl - 4]);
  // hdrl is the offset of the list type, so the chunks inside the list begin 4 bytes later.
  const std::size_t avih = findChunk(d, hdrl + 4, hdrlEnd, "avih");
  if (avih == 0 || avih + 20 > d.size()) {
    throw std::runtime_error(path + " has no main header");
  }
  // dwMicroSecPerFrame, dwMaxBytesPerSec, dwPaddingGranularity, dwFlags,
  // then dwTotalFrames.
  return le32(&d[avih + 16]);
}

}  // namespace qf_test::tools
