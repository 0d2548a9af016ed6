/*
 * Makes media files with the ffmpeg program and reads files back through FFmpeg's libraries,
 * giving tests a reference for packets and pixels. ffmpegFile sits on runFfmpeg and remembers what
 * it made by name; that map is the only state kept between calls. demuxVideo copies one stream's
 * packets out in read order, so its result outlives the demuxer, and hashPlanes reduces a decoded
 * frame to one comparable number.
 */
#include "ffmpeg_files.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "samples.h"
#include "tests/support/ffmpeg_program.h"
#include "tests/support/file_bytes.h"
#include "zedx_av/av_ptr.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qf_test::graph {

void runFfmpeg(const std::vector<std::string>& arguments,
               const std::string& output) {
  std::vector<std::string> words = arguments;
  // ffmpeg applies options to the file named after them, so the output path must come last.
  words.push_back(output);
  // Qualified because this namespace's own runFfmpeg hides the outer one that takes a single list.
  qf_test::runFfmpeg(words);
}

const std::string& ffmpegFile(const std::string& name,
                              const std::vector<std::string>& arguments) {
  static std::mutex mutex;
  static std::map<std::string, std::string> made;
  // Held while ffmpeg runs, so a second thread asking for the same name waits instead of writing
  // the same file.
  std::lock_guard<std::mutex> lock(mutex);
  auto found = made.find(name);
  // The name alone is the key: a later call with other arguments gets the file already made.
  if (found != made.end()) return found->second;
  const std::string path = scratchPath(name);
  runFfmpeg(arguments, path);
  // A throw above skips this, so a failed name is tried again next time. Map entries never move,
  // which keeps earlier returned references valid.
  return made.emplace(name, path).first->second;
}

std::uint64_t hashPlanes(const AVFrame& frame) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ull;
  const AVPixFmtDescriptor* format =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  if (format == nullptr) return hash;
  for (int plane = 0; plane < 4 && frame.data[plane] != nullptr; ++plane) {
    const bool chroma = plane == 1 || plane == 2;
    // Subsampled sizes round up: a 4:2:0 picture 5 pixels wide has 3 chroma columns, not 2.
    const int width = chroma
                          ? AV_CEIL_RSHIFT(frame.width, format->log2_chroma_w)
                          : frame.width;
    const int height = chroma
                           ? AV_CEIL_RSHIFT(frame.height, format->log2_chroma_h)
                           : frame.height;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = frame.data[plane] + y * frame.linesize[plane];
      for (int x = 0; x < width; ++x) {
        hash = (hash ^ row[x]) * 0x100000001B3ull;
      }
    }
  }
  return hash;
}

bool ffmpegHasEncoder(const std::string& name) {
  const ProgramOutcome listed =
      runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-encoders"});
  // The spaces make it a whole-word match: "libx264" is not found in "libx264rgb".
  return listed.status == 0 &&
         listed.output.find(" " + name + " ") != std::string::npos;
}

Demuxed demuxVideo(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    throw std::runtime_error("FFmpeg cannot open " + path);
  }
  // Owned from here on, so the throws below close the file; a failed open has already freed its
  // context.
  zedx::av::FormatContextPtr format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) {
    throw std::runtime_error("FFmpeg finds no streams in " + path);
  }
  Demuxed demuxed;
  demuxed.stream =
      av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (demuxed.stream < 0) throw std::runtime_error("no video in " + path);
  demuxed.statedFrames = format->streams[demuxed.stream]->nb_frames;
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == demuxed.stream) {
      DemuxedPacket p;
      p.data.assign(reinterpret_cast<const char*>(packet->data),
                    static_cast<std::size_t>(packet->size));
      p.pos = packet->pos;
      p.pts = packet->pts;
      p.dts = packet->dts;
      p.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      demuxed.packets.push_back(std::move(p));
    }
    // Needed for skipped streams too, since each packet read holds a reference; the bytes were
    // copied above.
    av_packet_unref(packet.get());
  }
  return demuxed;
}

}  // namespace qf_test::graph
