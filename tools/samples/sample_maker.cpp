/*
 * Produces one sample video, with an optional test tone, by painting numbered frames and passing
 * them through FFmpeg's encoders and muxers. writeSample first refuses an unworkable spec, then
 * has a MediaWriter write the media file and, for a playlist container, writes the playlist that
 * points to it. Inside the writer a picture goes from planar RGB through the scaler into one
 * reused frame, then to the encoder, whose packets drain stamps in stream time and gives to the
 * muxer. Audio is encoded in step with the pictures, up to the end of the frame just handled.
 * Encoders and streams must be set up before the header is written, and encoders flushed before
 * the trailer. Failures travel as exceptions, and the functions that created files remove them on
 * the way out.
 */
#include "tools/samples/sample_maker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/samples/frame_pattern.h"
#include "zedx_av/av_error.h"
#include "zedx_av/av_ptr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

using namespace zedx::av;
using qf_samples::formatOf;

constexpr int kAudioRate = 44100;
constexpr int kAudioChannels = 2;
constexpr double kToneHz = 1000.0;
// Samples per audio frame for an encoder that reports frame_size 0 and so takes any length, as PCM
// does.
constexpr int kVariableFrameSamples = 1024;

[[noreturn]] void fail(const std::string& message) {
  throw std::runtime_error("samplemaker: " + message);
}

// FFmpeg reports failure as a negative number; zero and positive results pass, which matters for
// avformat_write_header, whose success value may be 1.
void check(int rc, const std::string& what) {
  if (rc < 0) fail(what + ": " + errorText(rc));
}

bool has(unsigned traits, unsigned trait) { return (traits & trait) != 0; }

// A whole rate loses its denominator: 25/1 gives 25, while 24000/1001 stays a fraction.
std::string rateText(int num, int den) {
  return den == 1 ? std::to_string(num)
                  : std::to_string(num) + "/" + std::to_string(den);
}

// "24000/1001, 24, ... or 60"
std::string mpegRateList() {
  std::string list;
  const std::size_t count = std::size(qf_samples::kMpegRates);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) list += i + 1 == count ? " or " : ", ";
    list +=
        rateText(qf_samples::kMpegRates[i].num, qf_samples::kMpegRates[i].den);
  }
  return list;
}

// Reduces the fraction before comparing, so 50/2 matches the row 25/1. Both arguments must be
// positive, since 0/0 would divide by a gcd of zero; validate checks that first.
bool isMpegRate(int num, int den) {
  const int g = std::gcd(num, den);
  for (const qf_samples::Rate& rate : qf_samples::kMpegRates) {
    if (rate.num == num / g && rate.den == den / g) return true;
  }
  return false;
}

// Looks up the coded format, not an encoder. An unknown name gives AV_CODEC_ID_NONE, for which no
// encoder is found, so the callers' null check reports it.
AVCodecID codecId(const char* ffmpegName) {
  const AVCodecDescriptor* descriptor =
      avcodec_descriptor_get_by_name(ffmpegName);
  return descriptor != nullptr ? descriptor->id : AV_CODEC_ID_NONE;
}

// The last frame of each group of repeatEvery is the repeat: with 5 these are frames 4, 9, 14 and
// so on. Frame 0 can't be one, so there is a coded picture before the first repeat.
bool isRepeatFrame(const SampleSpec& spec, std::int64_t n) {
  return spec.repeatEvery >= 2 && n % spec.repeatEvery == spec.repeatEvery - 1;
}

// Runs before any file is touched. The order of the checks matters: the rate is known to be
// positive before isMpegRate divides by its gcd, and the frame count is in range before the first
// index is compared with a bound made from it.
void validate(const SampleSpec& spec) {
  // Hides the namespace's fail within this function, so that a refused spec throws
  // InvalidSampleSpec and callers can tell it from a failure while writing.
  auto fail = [](const std::string& message) {
    throw InvalidSampleSpec("samplemaker: " + message);
  };
  const qf_samples::ContainerFormat& container = formatOf(spec.container);
  const qf_samples::CodecFormat& codec = formatOf(spec.codec);
  if (!takes(container, spec.codec)) {
    fail(std::string(codec.option) + " in " + container.label +
         " is not supported; use " + formatOf(container.defaultCodec).option);
  }
  if (spec.width < 64 || spec.height < 48 || spec.width > 4095 ||
      spec.height > 4095) {
    fail("size " + std::to_string(spec.width) + "x" +
         std::to_string(spec.height) +
         " is outside 64x48 .. 4095x4095, where the frame stamp is readable");
  }
  if (has(codec.traits, qf_samples::kEvenWidth) && spec.width % 2 != 0) {
    fail(std::string(codec.option) + " needs an even width (asked for " +
         std::to_string(spec.width) +
         "); MJPEG or MPEG-4 in AVI take odd widths");
  }
  if (has(codec.traits, qf_samples::kEvenHeight) && spec.height % 2 != 0) {
    fail(std::string(codec.option) + " needs an even height (asked for " +
         std::to_string(spec.height) + ")");
  }
  if (spec.rateNum <= 0 || spec.rateDen <= 0) {
    fail("frame rate " + std::to_string(spec.rateNum) + "/" +
         std::to_string(spec.rateDen) + " must be positive");
  }
  if (has(codec.traits, qf_samples::kMpegRatesOnly) &&
      !isMpegRate(spec.rateNum, spec.rateDen)) {
    fail(std::string(codec.option) + " takes only " + mpegRateList() +
         " fps, not " + std::to_string(spec.rateNum) + "/" +
         std::to_string(spec.rateDen));
  }
  if (spec.frames < 1 || spec.frames > qf_samples::kMaxIndex) {
    fail("frame count " + std::to_string(spec.frames) + " must be 1 .. " +
         std::to_string(qf_samples::kMaxIndex));
  }
  // Subtracting from kMaxIndex avoids the overflow that adding a huge first index to the count
  // could cause. For 100 frames the limit is 16777215 - 100 = 16777115, and the last frame is then
  // stamped 16777214, which still fits the 24 index bits.
  if (spec.firstIndex < 0 ||
      spec.firstIndex > qf_samples::kMaxIndex - spec.frames) {
    fail("first index " + std::to_string(spec.firstIndex) + " must be 0 .. " +
         std::to_string(qf_samples::kMaxIndex - spec.frames));
  }
  if (spec.gop < 1) fail("GOP length must be at least 1");
  if (spec.sceneCuts != decltype(spec.sceneCuts){} && spec.bframes > 0) {
    fail("scene cuts need a stream without B-frames");
  }
  if (spec.bframes < 0) fail("B-frame count must not be negative");
  if (spec.bframes > 0 && !has(codec.traits, qf_samples::kBFrames)) {
    fail(std::string(codec.option) + " has no B-frames");
  }
  if (spec.bframes > 16) fail("at most 16 consecutive B-frames");
  if (spec.repeatEvery != 0) {
    if (!has(container.traits, qf_samples::kRepeatChunks)) {
      fail("repeat chunks exist only in AVI");
    }
    // With 1, each frame would be the last of its own group, leaving no coded picture to repeat.
    if (spec.repeatEvery < 2) {
      fail("repeat-every must be 0 (none) or at least 2");
    }
    // A repeat is expressed as a gap in the decoding times, and drain makes those equal to the
    // display times only when there are no B-frames.
    if (spec.bframes > 0) {
      fail("repeat chunks need a stream without B-frames");
    }
  }
  if (spec.quality < 1 || spec.quality > 31) {
    fail("quality must be 1 (best) .. 31");
  }
}

// Writes one media file (never the ASX playlist itself).
class MediaWriter {
 public:
  // Keeps references to spec and path, not copies, so both must outlive the writer.
  MediaWriter(const SampleSpec& spec, const std::string& path)
      : spec(spec),
        path(path),
        container(formatOf(spec.container)),
        codecRow(formatOf(spec.codec)) {}

  // Meant to be called once per writer. The encoders are opened before the file is, so a missing
  // encoder or a setting it refuses leaves a file already at the path untouched.
  void write() {
    openOutput();
    openVideo();
    if (spec.audio) openAudio();
    check(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE),
          "cannot create " + path);
    // Set only after the open succeeded; from here on a failure leaves a partial file, which
    // writeMedia removes.
    created = true;
    check(avformat_write_header(output.get(), nullptr),
          "cannot write the " + std::string(container.label) + " header of " +
              path);

    // Bytes in one colour plane, widened before multiplying. At 640x480 this is 307200, and the
    // picture holds three such planes, 921600 bytes.
    const std::size_t plane =
        static_cast<std::size_t>(spec.width) * spec.height;
    std::vector<std::uint8_t> picture(3 * plane);
    for (std::int64_t n = 0; n < spec.frames; ++n) {
      // A repeat frame is skipped: the AVI muxer turns the gap in the DTS of
      // the next packet into an index entry without data.
      if (!isRepeatFrame(spec, n)) {
        // The stamp counts from firstIndex but the motion counts from 0, so samples that differ
        // only in their first index move their texture alike.
        qf_samples::paintFrame(picture.data(), spec.width, spec.height,
                               spec.firstIndex + n, n);
        encodeVideo(picture.data(), n);
      }
      // Also runs for repeat frames, so the sound continues across them. The target is computed
      // from the start each time, so rounding does not build up: at 25 fps it grows by 1764
      // samples a frame, and at 30000/1001 the first target is 1471.47, rounded to 1471.
      if (audio) {
        encodeAudioUntil(
            av_rescale(n + 1, std::int64_t{kAudioRate} * spec.rateDen,
                       spec.rateNum),
            false);
      }
    }
    // A null picture flushes the encoder, which may still hold delayed pictures. This has to
    // precede the trailing empty packet, whose time stamp is later than those of the flushed
    // packets.
    sendVideo(nullptr);
    // A trailing repeat frame has no following packet to open the gap.
    if (isRepeatFrame(spec, spec.frames - 1)) writeEmptyVideo(spec.frames - 1);
    // Sends the remainder that was too short for a whole frame, then flushes the audio encoder.
    if (audio) {
      encodeAudioUntil(audioEnd(), true);
      sendAudio(nullptr);
    }
    // The trailer still writes through output->pb, so the file is closed after it. Closing writes
    // out buffered bytes, which is why its result is checked too.
    check(av_write_trailer(output.get()), "cannot finish " + path);
    check(avio_closep(&output->pb), "cannot close " + path);
  }

  // Whether write got as far as creating (or truncating) the file.
  bool createdFile() const { return created; }

 private:
  void openOutput() {
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, container.muxer,
                                         path.c_str()),
          "no muxer for " + std::string(container.label));
    output.reset(raw);
    packet.reset(av_packet_alloc());
    if (!packet) fail("out of memory");
  }

  // The encoder's buffer properties, which the program stream muxer sizes
  // its buffers from.
  static void copySideData(const AVCodecContext* encoder, AVStream* stream) {
    // The encoder must already be open, as it fills in this list while opening. The bytes are
    // copied into memory that the stream owns, so they don't depend on the encoder's lifetime.
    for (int i = 0; i < encoder->nb_coded_side_data; ++i) {
      const AVPacketSideData& side = encoder->coded_side_data[i];
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
      // FFmpeg 6.1 moved a stream's side data into its parameters.
      AVCodecParameters* parameters = stream->codecpar;
      AVPacketSideData* added = av_packet_side_data_new(
          &parameters->coded_side_data, &parameters->nb_coded_side_data,
          side.type, side.size, 0);
      std::uint8_t* copy = added != nullptr ? added->data : nullptr;
#else
      std::uint8_t* copy =
          av_stream_new_side_data(stream, side.type, side.size);
#endif
      if (copy == nullptr) fail("out of memory");
      std::copy(side.data, side.data + side.size, copy);
    }
  }

  // The encoder's preferred sample format (the first it names).
  static AVSampleFormat firstSampleFormat(const AVCodecContext& context,
                                          const AVCodec& codec) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
    // FFmpeg 7.1 deprecated AVCodec's lists for this query.
    const void* formats = nullptr;
    int count = 0;
    if (avcodec_get_supported_config(&context, &codec,
                                     AV_CODEC_CONFIG_SAMPLE_FORMAT, 0, &formats,
                                     &count) >= 0 &&
        formats != nullptr && count > 0) {
      return static_cast<const AVSampleFormat*>(formats)[0];
    }
#else
    static_cast<void>(context);
    if (codec.sample_fmts != nullptr) return codec.sample_fmts[0];
#endif
    // Reached when the encoder names no format at all; fillTone can write this one.
    return AV_SAMPLE_FMT_S16;
  }

  // The stream belongs to the output context and is freed with it, so the writer keeps plain
  // pointers. Video is added first and gets index 0, audio index 1.
  AVStream* newStream() {
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (stream == nullptr) fail("cannot add a stream to " + path);
    return stream;
  }

  // Needs openOutput to have run, because the muxer's flags decide an encoder flag and the stream
  // is added to its context.
  void openVideo() {
    const std::string name =
        codecRow.encoder != nullptr ? codecRow.encoder : codecRow.ffmpegCodec;
    // A row that names an encoder gets that one or fails: the H.264 settings below are private
    // options of libx264, which another H.264 encoder need not know.
    const AVCodec* codec =
        codecRow.encoder != nullptr
            ? avcodec_find_encoder_by_name(codecRow.encoder)
            : avcodec_find_encoder(codecId(codecRow.ffmpegCodec));
    if (codec == nullptr) fail("this FFmpeg has no " + name + " encoder");
    const AVPixelFormat format = av_get_pix_fmt(codecRow.pixelFormat);
    if (format == AV_PIX_FMT_NONE) {
      fail(std::string("this FFmpeg has no pixel format ") +
           codecRow.pixelFormat);
    }
    // Plain yuv420p tagged full range is what the MJPEG encoder takes
    // without the deprecated yuvj formats.
    const bool fullRange = has(codecRow.traits, qf_samples::kFullRange);
    video.reset(avcodec_alloc_context3(codec));
    if (!video) fail("out of memory");
    AVCodecContext* c = video.get();
    c->width = spec.width;
    c->height = spec.height;
    c->pix_fmt = format;
    // One tick is one frame, 1/25 s at 25 fps, so the frame number itself serves as the time stamp
    // in encodeVideo.
    c->time_base = av_inv_q(av_make_q(spec.rateNum, spec.rateDen));
    c->framerate = av_make_q(spec.rateNum, spec.rateDen);
    c->gop_size = spec.gop;
    c->max_b_frames = spec.bframes;
    // Asks for a fixed quantiser instead of a target bit rate. FFmpeg takes it in lambda units,
    // 118 to one quantiser step, so quality 5 becomes 590.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * spec.quality;
    c->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;
    if (spec.codec == VideoCodec::H264) {
      // libx264 takes no quantiser scale: a constant quantiser of about the
      // same quality instead, and the encoder's own threads off so that the
      // same spec gives the same file.
      c->flags &= ~AV_CODEC_FLAG_QSCALE;
      c->thread_count = 1;
      // Quality 1 gives 16 and 5 gives 24; 18 gives 50, and from 19 on the result is held at 51,
      // the highest quantiser of 8-bit H.264.
      av_opt_set_int(c->priv_data, "qp", std::min(51, 14 + 2 * spec.quality),
                     0);
      av_opt_set(c->priv_data, "preset", "veryfast", 0);
      // B-frames where asked for, not where the encoder finds them worth it.
      av_opt_set(c->priv_data, "x264-params", "b-adapt=0", 0);
    }
    if (has(codecRow.traits, qf_samples::kRateBounds)) {
      c->bit_rate = 4000000;
      c->rc_max_rate = 20000000;
      // Counted in bits: 224 KiB times 8 is 1835008.
      c->rc_buffer_size = 224 * 1024 * 8;
    }
    // Such muxers store the codec's headers once in the file header instead of in the packets. The
    // flag has effect only if set before the encoder is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) {
      c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    check(avcodec_open2(c, codec, nullptr),
          "cannot open the " + name + " encoder for " +
              std::to_string(spec.width) + "x" + std::to_string(spec.height) +
              " at " + std::to_string(spec.rateNum) + "/" +
              std::to_string(spec.rateDen) + " fps");

    videoStream = newStream();
    // Done after opening, since the encoder has by then settled its parameters and produced any
    // global headers.
    check(avcodec_parameters_from_context(videoStream->codecpar, c),
          "cannot describe the video stream");
    copySideData(c, videoStream);
    // Only a request: the muxer may choose another time base when the header is written, so drain
    // rescales each packet to whatever the stream then has.
    videoStream->time_base = c->time_base;
    videoStream->avg_frame_rate = c->framerate;
    // Must follow avcodec_parameters_from_context, which writes the real codec id. drain scrambles
    // the packets of the same codecs.
    if (has(codecRow.traits, qf_samples::kDisguised)) {
      videoStream->codecpar->codec_id = AV_CODEC_ID_NONE;
    }
    if (codecRow.tag != nullptr) {
      // The tag is read as four characters and packed with the first in the lowest byte, the order
      // in which a FourCC is stored in the file.
      const char* t = codecRow.tag;
      videoStream->codecpar->codec_tag = MKTAG(t[0], t[1], t[2], t[3]);
    }

    // One picture buffer serves the whole file. Its format and size must be set before
    // av_frame_get_buffer, which sizes the planes from them.
    frame.reset(av_frame_alloc());
    if (!frame) fail("out of memory");
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    frame->color_range = c->color_range;
    frame->colorspace = c->colorspace;
    check(av_frame_get_buffer(frame.get(), 0), "cannot allocate a picture");

    // Source and target have the same size, so this only converts RGB to the encoder's format and
    // subsamples the chroma.
    scaler.reset(sws_getContext(
        spec.width, spec.height, AV_PIX_FMT_GBRP, spec.width, spec.height,
        format, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!scaler) fail("cannot create the RGB to YUV converter");
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    // The input is full-range RGB. The output range must agree with the color_range set on the
    // encoder, and the BT.601 matrix with its colorspace, or players would show shifted colours.
    // The last three values leave brightness, contrast and saturation unchanged, 1 << 16 being 1.0
    // in fixed point.
    check(sws_setColorspaceDetails(scaler.get(), bt601, 1, bt601,
                                   fullRange ? 1 : 0, 0, 1 << 16, 1 << 16),
          "cannot set up the RGB to YUV conversion");
  }

  void openAudio() {
    const AVCodec* codec = avcodec_find_encoder(codecId(container.audioCodec));
    if (codec == nullptr) {
      fail("this FFmpeg has no " + std::string(container.audioCodec) +
           " encoder");
    }
    audio.reset(avcodec_alloc_context3(codec));
    if (!audio) fail("out of memory");
    AVCodecContext* c = audio.get();
    c->sample_rate = kAudioRate;
    av_channel_layout_default(&c->ch_layout, kAudioChannels);
    c->sample_fmt = firstSampleFormat(*c, *codec);
    c->bit_rate = container.audioBitRate;
    // One tick is one sample, so a count of samples is also a time stamp.
    c->time_base = av_make_q(1, kAudioRate);
    if (output->oformat->flags & AVFMT_GLOBALHEADER) {
      c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    check(avcodec_open2(c, codec, nullptr),
          "cannot open the " + std::string(codec->name) + " encoder");
    audioStream = newStream();
    check(avcodec_parameters_from_context(audioStream->codecpar, c),
          "cannot describe the audio stream");
    copySideData(c, audioStream);
    audioStream->time_base = c->time_base;

    // Known only once the encoder is open. MP2, for one, needs 1152 samples in each frame.
    audioFrameSamples =
        c->frame_size > 0 ? c->frame_size : kVariableFrameSamples;
    audioFrame.reset(av_frame_alloc());
    if (!audioFrame) fail("out of memory");
    audioFrame->format = c->sample_fmt;
    audioFrame->sample_rate = c->sample_rate;
    check(av_channel_layout_copy(&audioFrame->ch_layout, &c->ch_layout),
          "cannot set the channel layout");
    // The buffer is made for a full frame; encodeAudioUntil later only lowers nb_samples, never
    // raising it above this.
    audioFrame->nb_samples = audioFrameSamples;
    check(av_frame_get_buffer(audioFrame.get(), 0),
          "cannot allocate audio samples");
  }

  // The same formula that write uses for the last frame, so tone and picture end together: 250
  // frames at 25 fps give 441000 samples.
  std::int64_t audioEnd() const {
    return av_rescale(spec.frames, std::int64_t{kAudioRate} * spec.rateDen,
                      spec.rateNum);
  }

  void encodeVideo(const std::uint8_t* planarRgb, std::int64_t n) {
    // The encoder may still hold a reference to the previous picture. This gives the frame a fresh
    // buffer in that case, so that painting doesn't alter a picture waiting to be coded.
    check(av_frame_make_writable(frame.get()), "cannot reuse a picture");
    const std::size_t plane =
        static_cast<std::size_t>(spec.width) * spec.height;
    // GBRP's plane order is G, B, R.
    const std::uint8_t* source[3] = {planarRgb + plane, planarRgb + 2 * plane,
                                     planarRgb};
    // The painted planes have no padding between rows, unlike the frame's own, whose row lengths
    // come from linesize.
    const int strides[3] = {spec.width, spec.width, spec.width};
    if (sws_scale(scaler.get(), source, strides, 0, spec.height, frame->data,
                  frame->linesize) != spec.height) {
      fail("RGB to YUV conversion failed");
    }
    frame->pts = n;
    // Cuts are given as frame numbers from 0, not as stamped indexes. Frame 0 is left out because
    // a stream starts with an intra picture anyway, and a cut on a repeat frame has no effect, as
    // that frame never gets here.
    const bool cut =
        n > 0 && std::find(spec.sceneCuts.begin(), spec.sceneCuts.end(), n) !=
                     spec.sceneCuts.end();
    // Assigned for each picture because the frame is reused; otherwise the pictures after a cut
    // would be forced to intra as well.
    frame->pict_type = cut ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    sendVideo(frame.get());
  }

  // Null starts the flush. Draining after each send empties the encoder, so it is ready to accept
  // the next picture.
  void sendVideo(AVFrame* picture) {
    check(avcodec_send_frame(video.get(), picture), "video encoding failed");
    drain(video.get(), videoStream);
  }

  void sendAudio(AVFrame* samples) {
    check(avcodec_send_frame(audio.get(), samples), "audio encoding failed");
    drain(audio.get(), audioStream);
  }

  void drain(AVCodecContext* encoder, AVStream* stream) {
    for (;;) {
      const int rc = avcodec_receive_packet(encoder, packet.get());
      // Both are normal ends: EAGAIN means the encoder wants more input, and EOF that a flush is
      // complete.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      check(rc, "encoding failed");
      if (stream == videoStream &&
          has(codecRow.traits, qf_samples::kDisguised)) {
        scramble();
      }
      // Without B-frames a picture is decoded when it is shown, whatever
      // delay the MPEG video encoders state; AVI numbers its index entries
      // by these time stamps, so a repeat chunk lands on its own frame.
      if (stream == videoStream && spec.bframes == 0 &&
          spec.container == Container::Avi) {
        packet->dts = packet->pts;
      }
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves the packet blank, which is what lets one
      // packet serve both streams. Packets of the two streams are put in time order by FFmpeg
      // here.
      check(av_interleaved_write_frame(output.get(), packet.get()),
            "cannot write to " + path);
    }
  }

  // Keeps sizes and key flags of real coded frames but makes the bytes
  // unrecognisable, so that no demuxer's probing maps the stream to a codec.
  void scramble() {
    // The encoder may share the packet's buffer, so the bytes are changed in a copy of their own
    // if need be.
    check(av_packet_make_writable(packet.get()), "cannot copy a packet");
    // Each packet starts from the same state, so the result depends on its own bytes alone and
    // repeated runs scramble alike. The unsigned arithmetic wraps by design.
    std::uint32_t state = 0x51465839u;
    for (int i = 0; i < packet->size; ++i) {
      state = state * 1664525u + 1013904223u;
      packet->data[i] ^= static_cast<std::uint8_t>(state >> 24);
    }
  }

  // Gives a final repeat frame its index entry, as a packet without data. With repeatEvery 5 and
  // 10 frames, the gap at frame 4 shows when packet 5 arrives, but nothing follows frame 9. Times
  // are set in frames and then rescaled, as in drain.
  void writeEmptyVideo(std::int64_t n) {
    packet->data = nullptr;
    packet->size = 0;
    packet->pts = n;
    packet->dts = n;
    packet->duration = 1;
    packet->flags = 0;
    av_packet_rescale_ts(packet.get(), video->time_base,
                         videoStream->time_base);
    packet->stream_index = videoStream->index;
    check(av_interleaved_write_frame(output.get(), packet.get()),
          "cannot write to " + path);
  }

  // Encodes whole audio frames up to sample `end`; with `last`, also the
  // remainder, padded with silence for encoders that need full frames.
  void encodeAudioUntil(std::int64_t end, bool last) {
    for (;;) {
      const std::int64_t left = end - audioWritten;
      if (left <= 0) return;
      int count = audioFrameSamples;
      if (left < count) {
        // Too little for a whole frame, so it waits for a later call. With frames of 1152 at 25
        // fps, the first call has 1764 samples, sends 1152 and leaves 612.
        if (!last) return;
        count = static_cast<int>(left);
      }
      check(av_frame_make_writable(audioFrame.get()), "cannot reuse samples");
      const bool shortAllowed =
          audio->codec->capabilities &
          (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
      // count is the tone still due, frameSamples what the encoder receives. With 441000 samples
      // in frames of 1152, the last 936 are sent as they are if the encoder allows short frames,
      // or else followed by 216 silent ones.
      const int frameSamples = shortAllowed ? count : audioFrameSamples;
      audioFrame->nb_samples = frameSamples;
      fillTone(count, frameSamples);
      audioFrame->pts = audioWritten;
      // Advanced only after fillTone and the time stamp have used the old value, which is the
      // position of this frame's first sample.
      audioWritten += count;
      sendAudio(audioFrame.get());
    }
  }

  // Computes the sine from the absolute sample position, not from the start of the frame, so the
  // wave runs on unbroken from one audio frame to the next. Samples from count on are silent.
  void fillTone(int count, int frameSamples) {
    const auto format = static_cast<AVSampleFormat>(audioFrame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    for (int i = 0; i < frameSamples; ++i) {
      const double t = static_cast<double>(audioWritten + i) / kAudioRate;
      const double v =
          i < count ? 0.3 * std::sin(2 * 3.14159265358979323846 * kToneHz * t)
                    : 0.0;
      for (int ch = 0; ch < kAudioChannels; ++ch) {
        const int plane = planar ? ch : 0;
        // Planar formats keep a plane per channel, the others alternate channels in plane 0.
        // Sample 3 of channel 1 is entry 3 of plane 1, or entry 3 * 2 + 1 = 7 of plane 0.
        const int at = planar ? i : i * kAudioChannels + ch;
        std::uint8_t* base = audioFrame->data[plane];
        switch (format) {
          case AV_SAMPLE_FMT_S16:
          case AV_SAMPLE_FMT_S16P:
            // The peak of 0.3 becomes 9830, well within 16 bits.
            reinterpret_cast<std::int16_t*>(base)[at] =
                static_cast<std::int16_t>(std::lround(v * 32767));
            break;
          case AV_SAMPLE_FMT_FLT:
          case AV_SAMPLE_FMT_FLTP:
            reinterpret_cast<float*>(base)[at] = static_cast<float>(v);
            break;
          default:
            fail(std::string("unsupported audio sample format ") +
                 av_get_sample_fmt_name(format));
        }
      }
    }
  }

  const SampleSpec& spec;
  const std::string& path;
  const qf_samples::ContainerFormat& container;
  const qf_samples::CodecFormat& codecRow;
  OutputFormatContextPtr output;
  PacketPtr packet;
  CodecContextPtr video;
  AVStream* videoStream = nullptr;
  FramePtr frame;
  SwsContextPtr scaler;
  CodecContextPtr audio;
  AVStream* audioStream = nullptr;
  FramePtr audioFrame;
  int audioFrameSamples = 0;
  // Tone samples sent so far, without padding; it gives both the next time stamp and the phase of
  // the tone.
  std::int64_t audioWritten = 0;
  bool created = false;
};

// Works in one pass over the input, so the ampersands it inserts are not escaped again. Single
// quotes pass unchanged, which suits the double-quoted attribute in writePlaylist.
std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Used while another error is being reported, so a failure to delete must not take that error's
// place.
void removeQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void writePlaylist(const std::string& path, const std::string& target) {
  // Binary mode keeps the line ends the same on each platform.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) fail("cannot create the playlist " + path);
  out << "<asx version=\"3.0\">\n"
      << "  <entry>\n"
      << "    <ref href=\"" << xmlEscaped(target) << "\"/>\n"
      << "  </entry>\n"
      << "</asx>\n";
  // Buffered text may reach the disk only now, so the stream is tested again after closing to
  // catch a full disk, for example.
  out.close();
  if (!out) {
    removeQuietly(path);
    fail("cannot write the playlist " + path);
  }
}

void writeMedia(const SampleSpec& spec, const std::string& path) {
  MediaWriter writer(spec, path);
  try {
    writer.write();
  } catch (...) {
    // A failure before the file was opened must not delete something that was already at the path.
    if (writer.createdFile()) removeQuietly(path);
    throw;
  }
}

}  // namespace

void writeSample(const SampleSpec& spec, const std::string& path) {
  validate(spec);
  if (!has(formatOf(spec.container).traits, qf_samples::kPlaylist)) {
    writeMedia(spec, path);
    return;
  }
  // The extension is added, not exchanged: clip.asx gets its media in clip.asx.wmv. The media is
  // written first, so a finished playlist names a finished file.
  const std::string media = path + formatOf(Container::Wmv).extension;
  writeMedia(spec, media);
  try {
    // Only the file name goes into the playlist, so the two files can be moved together to another
    // directory.
    writePlaylist(path, std::filesystem::path(media).filename().string());
  } catch (...) {
    // Without its playlist the sample is incomplete, so the media file goes too and the caller is
    // left with both files or neither.
    removeQuietly(media);
    throw;
  }
}
