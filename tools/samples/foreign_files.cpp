/*
 * Makes media files for tests by reworking existing files, by writing raw video, or by joining
 * freshly written samples. The copying, PNG and raw video functions go through FFmpeg's readers,
 * codecs and writers, while cutting, repeating and joining work on the bytes of the file. To find
 * those bytes, the cutting and repeating functions first read packet positions through FFmpeg and
 * close that input before they open the file again. The joining functions call writeSample for one
 * temporary piece after another beside the target. No state is kept between calls, and failures
 * are reported as exceptions.
 */
#include "tools/samples/foreign_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <vector>

#include "zedx_av/av_error.h"
#include "zedx_av/av_input.h"
#include "zedx_av/av_ptr.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

using namespace zedx::av;

// Only negative codes are errors. Calls that return something useful on success, such as a stream
// index or a buffer size, can therefore be passed through here too.
void check(int rc, const std::string& what) {
  if (rc < 0) throw std::runtime_error(what + ": " + errorText(rc));
}

// Picks the muxer by name, so the extension of path does not decide the format. No file is created
// yet; that happens in writeHeader.
OutputFormatContextPtr openOutput(const std::string& path,
                                  const std::string& muxer) {
  AVFormatContext* raw = nullptr;
  check(avformat_alloc_output_context2(&raw, nullptr, muxer.c_str(),
                                       path.c_str()),
        "no muxer " + muxer);
  return OutputFormatContextPtr(raw);
}

// Call this once all streams have been added, and before any packet is written. The muxer may
// change a stream's time base here, so timestamps must be scaled to the value found afterwards.
void writeHeader(AVFormatContext& output, const std::string& path) {
  // Muxers with this flag do their own input and output and must not be given an opened file.
  if (!(output.oformat->flags & AVFMT_NOFILE)) {
    check(avio_open(&output.pb, path.c_str(), AVIO_FLAG_WRITE),
          "cannot write " + path);
  }
  check(avformat_write_header(&output, nullptr), "cannot start " + path);
}

// Subtitle and data streams are left out even for StreamKinds::All.
bool wanted(AVMediaType type, StreamKinds kinds) {
  switch (kinds) {
    case StreamKinds::All:
      return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
    case StreamKinds::VideoOnly:
      return type == AVMEDIA_TYPE_VIDEO;
    case StreamKinds::AudioOnly:
      return type == AVMEDIA_TYPE_AUDIO;
  }
  // Reached only if kinds holds a value outside the enumeration.
  return false;
}

}  // namespace

// Moves the coded packets into another container without decoding them, so the pictures and sound
// stay as they were coded.
void copyToContainer(const std::string& from, const std::string& to,
                     const std::string& muxer, StreamKinds kinds) {
  FormatContextPtr input = openInputWithStreams(from);
  OutputFormatContextPtr output = openOutput(to, muxer);
  // Input stream index -> output stream index, -1 when left out.
  std::vector<int> mapped(input->nb_streams, -1);
  int count = 0;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream& in = *input->streams[i];
    if (!wanted(in.codecpar->codec_type, kinds)) continue;
    AVStream* out = avformat_new_stream(output.get(), nullptr);
    if (out == nullptr) throw std::bad_alloc();
    check(avcodec_parameters_copy(out->codecpar, in.codecpar),
          "cannot copy a stream of " + from);
    // The new container picks its own tag for the codec.
    out->codecpar->codec_tag = 0;
    out->time_base = in.time_base;
    // Output numbers are given out without gaps. For a file with video 0 and audio 1, AudioOnly
    // leaves mapped as {-1, 0}.
    mapped[i] = count++;
  }
  // Tested before writeHeader, so a file without a matching stream leaves no output behind.
  if (count == 0) throw std::runtime_error(from + " has no such stream");
  writeHeader(*output, to);
  PacketPtr packet = makePacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const auto index = static_cast<std::size_t>(packet->stream_index);
    // Some demuxers add streams while they read, so an index may lie beyond the table that was
    // sized at the start.
    if (index >= mapped.size() || mapped[index] < 0) {
      // The packet is reused for the next read, so a skipped one has to give up its data first.
      av_packet_unref(packet.get());
      continue;
    }
    AVStream* out = output->streams[mapped[index]];
    // Reads out->time_base after the header was written, when it is final. A timestamp of 3 in
    // units of 1/25 becomes 120 in units of 1/1000.
    av_packet_rescale_ts(packet.get(), input->streams[index]->time_base,
                         out->time_base);
    packet->stream_index = mapped[index];
    // The position is a byte offset in the source file and means nothing in the new one, so it is
    // set to unknown.
    packet->pos = -1;
    // This call takes over the packet's data and leaves the packet blank, which is why no unref
    // follows.
    check(av_interleaved_write_frame(output.get(), packet.get()),
          "cannot write " + to);
  }
  check(av_write_trailer(output.get()), "cannot finish " + to);
}

// Decodes up to the first picture, converts it to RGB at its own size and writes the one packet
// that the PNG encoder returns.
void writeFirstPictureAsPng(const std::string& from, const std::string& to) {
  FormatContextPtr input = openInputWithStreams(from);
  const AVCodec* decoder = nullptr;
  const int index =
      av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  check(index, "no video stream in " + from);
  CodecContextPtr decoding(avcodec_alloc_context3(decoder));
  if (!decoding) throw std::bad_alloc();
  check(avcodec_parameters_to_context(decoding.get(),
                                      input->streams[index]->codecpar),
        "cannot set up the decoder");
  check(avcodec_open2(decoding.get(), decoder, nullptr),
        "cannot open the decoder");
  FramePtr picture = makeFrame();
  PacketPtr packet = makePacket();
  bool decoded = false;
  // A decoder may want several packets before it gives out a picture, so a failed receive only
  // leads on to the next packet.
  while (!decoded && av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index &&
        avcodec_send_packet(decoding.get(), packet.get()) >= 0) {
      decoded = avcodec_receive_frame(decoding.get(), picture.get()) >= 0;
    }
    av_packet_unref(packet.get());
  }
  if (!decoded) {
    // A null packet tells the decoder that the input has ended, which makes it release a picture
    // it was holding back. A file with a single frame may need this.
    avcodec_send_packet(decoding.get(), nullptr);
    decoded = avcodec_receive_frame(decoding.get(), picture.get()) >= 0;
  }
  if (!decoded) throw std::runtime_error("no picture decoded from " + from);

  FramePtr rgb = makeFrame();
  rgb->format = AV_PIX_FMT_RGB24;
  rgb->width = picture->width;
  rgb->height = picture->height;
  // The buffer is sized from the format, width and height, so these must be set before.
  check(av_frame_get_buffer(rgb.get(), 0), "no memory for the picture");
  SwsContextPtr scaler(sws_getContext(
      picture->width, picture->height,
      static_cast<AVPixelFormat>(picture->format), rgb->width, rgb->height,
      AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler) throw std::runtime_error("cannot convert the picture");
  check(sws_scale_frame(scaler.get(), rgb.get(), picture.get()),
        "cannot convert the picture");

  const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (png == nullptr) throw std::runtime_error("no PNG encoder");
  CodecContextPtr encoding(avcodec_alloc_context3(png));
  if (!encoding) throw std::bad_alloc();
  encoding->width = rgb->width;
  encoding->height = rgb->height;
  encoding->pix_fmt = AV_PIX_FMT_RGB24;
  // avcodec_open2 wants a time base for a video encoder even though only one picture is encoded.
  encoding->time_base = AVRational{1, 25};
  check(avcodec_open2(encoding.get(), png, nullptr), "cannot open PNG");
  check(avcodec_send_frame(encoding.get(), rgb.get()), "cannot encode PNG");
  check(avcodec_receive_packet(encoding.get(), packet.get()),
        "cannot encode PNG");
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(packet->data), packet->size);
  if (!out) throw std::runtime_error("cannot write " + to);
}

// Copies the start of a file up to the second video packet, plus one container packet where the
// format has packets of fixed size.
void writeCutAfterFirstFrame(const std::string& from, const std::string& to) {
  std::int64_t cut = -1;
  {
    FormatContextPtr input = openInputWithStreams(from);
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1,
                                          -1, nullptr, 0);
    check(index, "no video stream in " + from);
    PacketPtr packet = makePacket();
    int seen = 0;
    while (cut < 0 && av_read_frame(input.get(), packet.get()) >= 0) {
      // Only packets of the video stream raise the count. If the second one has no known position,
      // cut stays negative and the function ends in the error below.
      if (packet->stream_index == index && ++seen == 2 && packet->pos >= 0) {
        // ASF reports its data packet size here, so the packet in which the second frame starts is
        // kept whole. With a position of 5000 and a size of 3200, the copy has 8200 bytes; where
        // the size is 0 it has 5000.
        cut = packet->pos + input->packet_size;
      }
      av_packet_unref(packet.get());
    }
  }
  if (cut < 0) throw std::runtime_error(from + " has fewer than two frames");
  std::ifstream in(from, std::ios::binary);
  std::vector<char> bytes(static_cast<std::size_t>(cut));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), in.gcount());
  // A read that falls short of cut sets the fail state of in, so a source that is too short is
  // caught here as well.
  if (!in || !out) throw std::runtime_error("cannot copy " + from);
}

// Overwrites data packet number at with a copy of number earlier, leaving the file length and all
// other bytes alone. Both numbers count from 0 through the list of starts, and earlier must be the
// smaller one.
void writeAsfPacketRepeated(const std::string& from, const std::string& to,
                            int at, int earlier) {
  std::vector<std::int64_t> starts;  // of the data packets that begin a frame
  std::int64_t packetSize = 0;
  {
    FormatContextPtr input = openInputWithStreams(from);
    packetSize = input->packet_size;
    PacketPtr packet = makePacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
      // Several frames can begin in one data packet and then share its position, so only a larger
      // position is new. Positions 1000, 1000 and 4200 give the starts 1000 and 4200. Packets of
      // all streams count, not just video.
      if (packet->pos >= 0 && (starts.empty() || packet->pos > starts.back())) {
        starts.push_back(packet->pos);
      }
      av_packet_unref(packet.get());
    }
  }
  if (packetSize <= 0 || earlier < 0 || earlier >= at ||
      at >= static_cast<int>(starts.size())) {
    throw std::invalid_argument("no such ASF data packets in " + from);
  }
  std::vector<char> bytes;
  {
    std::ifstream in(from, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in),
                 std::istreambuf_iterator<char>());
  }
  const auto source = static_cast<std::size_t>(starts[earlier]);
  const auto target = static_cast<std::size_t>(starts[at]);
  const auto size = static_cast<std::size_t>(packetSize);
  // Checking the target is enough, since the source lies before it in the file.
  if (target + size > bytes.size()) {
    throw std::invalid_argument("a cut ASF data packet in " + from);
  }
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(source),
            bytes.begin() + static_cast<std::ptrdiff_t>(source + size),
            bytes.begin() + static_cast<std::ptrdiff_t>(target));
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + to);
}

// Writes frames whose bytes all have the same value, under whatever four-letter tag the caller
// gives. The tag is not compared with the pixel format, so the two may disagree.
void writeRawVideoAvi(const std::string& to, const std::string& pixelFormat,
                      const std::string& fourcc, int width, int height,
                      int frames) {
  const AVPixelFormat format = av_get_pix_fmt(pixelFormat.c_str());
  // An unknown format name gives no descriptor, so the test below catches it together with a tag
  // of the wrong length.
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (descriptor == nullptr || fourcc.size() != 4) {
    throw std::runtime_error("no pixel format " + pixelFormat + " / " + fourcc);
  }
  // An alignment of 1 means rows without padding. For yuv420p at 64x48 that is 64 * 48 * 3 / 2 =
  // 4608 bytes.
  const int bytes = av_image_get_buffer_size(format, width, height, 1);
  check(bytes, "no picture of " + pixelFormat);
  OutputFormatContextPtr output = openOutput(to, "avi");
  AVStream* stream = avformat_new_stream(output.get(), nullptr);
  if (stream == nullptr) throw std::bad_alloc();
  AVCodecParameters& codec = *stream->codecpar;
  codec.codec_type = AVMEDIA_TYPE_VIDEO;
  codec.codec_id = AV_CODEC_ID_RAWVIDEO;
  codec.codec_tag = MKTAG(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
  codec.format = format;
  codec.width = width;
  codec.height = height;
  codec.bits_per_coded_sample = av_get_bits_per_pixel(descriptor);
  stream->time_base = AVRational{1, 25};
  writeHeader(*output, to);
  PacketPtr packet = makePacket();
  for (int n = 0; n < frames; ++n) {
    // Each round needs a new buffer because the write below takes over the previous one.
    check(av_new_packet(packet.get(), bytes), "no memory for a packet");
    std::fill(packet->data, packet->data + bytes, std::uint8_t{0x80});
    packet->pts = n;
    packet->dts = n;
    packet->duration = 1;
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->stream_index = stream->index;
    check(av_interleaved_write_frame(output.get(), packet.get()),
          "cannot write " + to);
  }
  check(av_write_trailer(output.get()), "cannot finish " + to);
}

// Writes the sample in equal parts and puts the complete files end to end, headers included. With
// 30 frames in 3 parts, the parts start at firstIndex plus 0, 10 and 20, so the index counts on
// across the joins. The division rounds down, so frames should be a multiple of parts.
void writeJoined(const SampleSpec& whole, int parts, const std::string& to) {
  SampleSpec part = whole;
  part.frames = whole.frames / parts;
  const std::string piece = to + ".part";
  std::string joined;
  for (int i = 0; i < parts; ++i) {
    part.firstIndex = whole.firstIndex + i * part.frames;
    writeSample(part, piece);
    std::ifstream in(piece, std::ios::binary);
    joined.append(std::istreambuf_iterator<char>(in),
                  std::istreambuf_iterator<char>());
  }
  std::remove(piece.c_str());
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << joined;
  if (!out) throw std::runtime_error("cannot write " + to);
}

// Joins one MPEG-1 file for each letter in parts. C leaves the file as written; D, H and P each
// change a few bytes in place, so the length of a part stays the same.
void writeJoinedMpeg1(const SampleSpec& part, const std::string& parts,
                      int indexStep, const std::string& to) {
  const std::string partPath = to + ".part";
  // The length is given because the text starts with zero bytes, at which a plain C string would
  // end.
  const std::string code("\0\0\1\xB3", 4);
  std::vector<char> joined;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const char kind = parts[k];
    if (std::string("CDHP").find(kind) == std::string::npos) {
      throw std::invalid_argument(std::string("no joined part of kind ") +
                                  kind);
    }
    SampleSpec spec = part;
    // The step is independent of the number of frames, so indices can run on, jump or overlap
    // between parts. With firstIndex 0 and a step of 10, the third part starts at 20.
    spec.firstIndex = part.firstIndex + static_cast<int>(k) * indexStep;
    writeSample(spec, partPath);
    std::vector<char> bytes;
    {
      std::ifstream in(partPath, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in),
                   std::istreambuf_iterator<char>());
    }
    // Removed as soon as it is in memory, so the errors thrown below leave no piece behind.
    std::remove(partPath.c_str());
    const auto found =
        std::search(bytes.begin(), bytes.end(), code.begin(), code.end());
    // The edits for D and H reach up to 13 bytes past the start of the header, so 16 bytes must be
    // there.
    if (found == bytes.end() || bytes.end() - found < 16) {
      throw std::runtime_error("no sequence header in the MPEG-1 part");
    }
    const auto header = static_cast<std::size_t>(found - bytes.begin());
    if (kind == 'D') {
      bytes[header + 12] = static_cast<char>(0xFF);
      bytes[header + 13] = 0x04;
    } else if (kind == 'H') {
      bytes[header + 6] = 0x35;
    } else if (kind == 'P') {
      const std::string picture("\0\0\1\0", 4);
      // The search starts at the sequence header, so the match is the first picture after it.
      const auto first =
          std::search(bytes.begin() + static_cast<long>(header), bytes.end(),
                      picture.begin(), picture.end());
      if (first == bytes.end()) {
        throw std::runtime_error("no picture in the MPEG-1 part");
      }
      // The three bytes before this one still form a start code, but it no longer announces a
      // picture.
      first[3] = static_cast<char>(0xB2);
    }
    joined.insert(joined.end(), bytes.begin(), bytes.end());
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(joined.data(), static_cast<std::streamsize>(joined.size()));
  if (!out) throw std::runtime_error("cannot write " + to);
}
