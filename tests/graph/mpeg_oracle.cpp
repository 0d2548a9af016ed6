/*
 * Gives the tests FFmpeg's view of a video file to hold against the MPEG reader's. Each function
 * taking a path opens its own demuxer context and picks the video stream, then builds a reader,
 * copies out the packets or decodes them. Both decoding functions run a fresh decoder over their
 * packets in order and end with a drain, so no decoder state passes between calls. Setup failures
 * throw, while a demuxer read error ends the packet loop just as the end of the file does.
 */
#include "mpeg_oracle.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

#include "samples.h"
#include "tests/support/file_bytes.h"
#include "zedx_av/av_ptr.h"

extern char** environ;

namespace qf_test::graph {
namespace {

using zedx::av::CodecContextPtr;
using zedx::av::FormatContextPtr;
using zedx::av::PacketReader;

FormatContextPtr openInput(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    throw std::runtime_error("FFmpeg cannot open " + path);
  }
  // Ownership starts only here: avformat_open_input frees the context itself when it fails, so
  // there is nothing to release before this.
  FormatContextPtr format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) {
    throw std::runtime_error("FFmpeg cannot read " + path);
  }
  return format;
}

int videoStream(AVFormatContext& format) {
  const int index =
      av_find_best_stream(&format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) throw std::runtime_error("no video stream");
  return index;
}

// Collects hashed pictures from one decoder. Packets go in first and a null packet last; once
// drained, the decoder takes no more input.
class Decoder {
 public:
  explicit Decoder(AVCodecID id) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec == nullptr) throw std::runtime_error("no decoder");
    context.reset(avcodec_alloc_context3(codec));
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
      throw std::runtime_error("decoder does not open");
    }
  }

  // packet null: drain.
  void send(AVPacket* packet, Decoded& out) {
    avcodec_send_packet(context.get(), packet);
    zedx::av::FramePtr frame = zedx::av::makeFrame();
    // One packet may yield no picture or several, as reordering holds some back. Emptying the
    // decoder each time leaves it ready for the next packet.
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      out.pictures.push_back(hashPlanes(*frame));
      out.sources.push_back(frame->pts);
      av_frame_unref(frame.get());
    }
  }

 private:
  CodecContextPtr context;
};

}  // namespace

OpenedMpeg openMpeg(const std::string& path) {
  OpenedMpeg opened;
  std::unique_ptr<zedx::av::RegularFile> file;
  if (zedx::av::RegularFile::open(path, file) != 0) {
    throw std::runtime_error("cannot open " + path);
  }
  // The reader is given this handle, while the demuxer below opens the path separately and closes
  // when the function returns.
  opened.file = std::move(file);
  FormatContextPtr format = openInput(path);
  const AVStream& stream = *format->streams[videoStream(*format)];
  opened.codec = stream.codecpar->codec_id;
  opened.demuxer = format->iformat->name;
  opened.streamId = stream.id;
  opened.frameRate = stream.avg_frame_rate;
  opened.reader =
      zedx::av::MpegReader::forStream(opened.file, *format, stream, nullptr);
  if (!opened.reader) throw std::runtime_error("no MPEG reader for " + path);
  return opened;
}

MpegPackets demuxedPackets(const std::string& path) {
  FormatContextPtr format = openInput(path);
  const int index = videoStream(*format);
  MpegPackets packets;
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      packets.data.emplace_back(reinterpret_cast<const char*>(packet->data),
                                static_cast<std::size_t>(packet->size));
      packets.pts.push_back(packet->pts);
      packets.pos.push_back(packet->pos);
    }
    av_packet_unref(packet.get());
  }
  return packets;
}

Decoded decodeFile(const std::string& path) {
  FormatContextPtr format = openInput(path);
  const int index = videoStream(*format);
  Decoder decoder(format->streams[index]->codecpar->codec_id);
  Decoded decoded;
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  std::int64_t number = 0;
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      // The packet's index among the video packets replaces its time stamp, and the decoder
      // carries it to the picture. A picture from the third video packet gets source 2.
      packet->pts = number++;
      packet->dts = AV_NOPTS_VALUE;
      decoder.send(packet.get(), decoded);
    }
    av_packet_unref(packet.get());
  }
  decoder.send(nullptr, decoded);
  return decoded;
}

Decoded decodePackets(AVCodecID codec,
                      const std::vector<std::string>& packets) {
  Decoder decoder(codec);
  Decoded decoded;
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  for (std::size_t i = 0; i < packets.size(); ++i) {
    // Allocated through FFmpeg because decoders may read past the data, and av_new_packet adds the
    // zeroed padding they require.
    if (av_new_packet(packet.get(), static_cast<int>(packets[i].size())) < 0) {
      throw std::bad_alloc();
    }
    std::memcpy(packet->data, packets[i].data(), packets[i].size());
    packet->pts = static_cast<std::int64_t>(i);
    decoder.send(packet.get(), decoded);
    av_packet_unref(packet.get());
  }
  decoder.send(nullptr, decoded);
  return decoded;
}

int pictureType(const std::string& unit) {
  // The explicit length keeps the zero bytes; without it the string would be empty and match at 0.
  const std::size_t at = unit.find(std::string("\0\0\1\0", 4));
  if (at == std::string::npos || at + 6 > unit.size()) return 0;
  // The type is bits 3 to 5 of the second byte after the start code: 0x50 shifted right by 3 is
  // 10, and masked with 7 gives 2, a P picture.
  return (static_cast<std::uint8_t>(unit[at + 5]) >> 3) & 7;
}

}  // namespace qf_test::graph
