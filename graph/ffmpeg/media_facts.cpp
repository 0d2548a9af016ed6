/*
 * Gathers the facts describeMedia reports, taking each from the container where that can be relied
 * on and from the packets otherwise. It first decides whether the stated length is only an
 * estimate and which of rate, seconds and samples are already known. If one is missing,
 * measureSpans reads the packets through a second Demuxer, and the resulting spans feed the frame
 * rate, the length and the sample count in that order. When the pass fails the spans are empty, so
 * every use of them checks the index first and the length or sample count stays empty.
 */
#include "media_facts.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "time_line.h"
#include "time_scan.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace zedx::av {
namespace {

// Tests the sign of both parts before av_q2d divides them. Both limits are included, so 1/10 and
// 1000/1 pass while 90000/1, a clock rate and not a frame rate, does not.
bool saneRate(AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0) return false;
  double value = av_q2d(rate);
  return value >= 0.1 && value <= 1000.0;
}

// In the ticks of the stream's own time base. start and end begin at opposite extremes so that the
// first packet sets both through min and max. One packet without a duration leaves end equal to
// start, which known() reports as unknown.
struct Span {
  std::int64_t start = std::numeric_limits<std::int64_t>::max();
  std::int64_t end = std::numeric_limits<std::int64_t>::min();
  std::int64_t lastStart = std::numeric_limits<std::int64_t>::min();
  std::int64_t packets = 0;
  bool timed = false;  // some packet stated its duration
  bool known() const { return packets > 0 && end > start; }
};

// A demux-only pass: per stream, the earliest time stamp and the latest
// end (time stamp plus duration), in the stream's time base, on a time line
// that goes on where the stream's own time stamps restart.
std::vector<Span> measureSpans(const std::shared_ptr<RegularFile>& file,
                               const std::string& path, bool constantRate) {
  Demuxer demuxer(nullptr, nullptr);
  if (FAILED(demuxer.open(file, path))) return {};
  const AVFormatContext& context = *demuxer.context();
  std::vector<Span> spans(context.nb_streams);
  std::vector<TimeLine> lines;
  PacketPtr packet = makePacket();
  while (demuxer.read(packet.get()) == Demuxer::Read::Packet) {
    auto index = static_cast<std::size_t>(packet->stream_index);
    // A demuxer may add streams while it reads, so an index can lie past the count taken at
    // opening.
    if (index >= spans.size()) spans.resize(index + 1);
    while (lines.size() <= index) {
      const AVRational base = context.streams[lines.size()]->time_base;
      // The gap is given in seconds but the line works in ticks: in a 1/90000 time base each
      // second becomes 90000.
      lines.emplace_back(1, constantRate
                                ? av_rescale_q(TimeLine::kForwardGapSeconds,
                                               AVRational{1, 1}, base)
                                : TimeLine::kNoForwardRestart);
    }
    // A packet with neither time stamp is left out of the packet count too, so it does not shift
    // the averages taken from it.
    std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts == AV_NOPTS_VALUE) continue;
    // The line is asked with the decoding time first, because presentation times step back
    // wherever pictures are reordered and would look like a restart. The offset it gives is then
    // added to the presentation time.
    ts += lines[index].offsetFor(
        packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts,
        packet->duration);
    Span& span = spans[index];
    span.start = std::min(span.start, ts);
    span.end =
        std::max(span.end, ts + std::max<std::int64_t>(0, packet->duration));
    span.lastStart = std::max(span.lastStart, ts);
    ++span.packets;
    span.timed = span.timed || packet->duration > 0;
  }
  for (Span& span : spans) {
    // Packets without durations (ASF): the last one lasts as long as the
    // average before it.
    if (!span.timed && span.packets > 1 && span.end > span.start) {
      // Five packets at 0, 40, 80, 120 and 160 span 160 over four gaps, so the end moves by 40 to
      // 200. The test for more than one packet also keeps the divisor above zero.
      span.end += (span.end - span.start) / (span.packets - 1);
    }
  }
  return spans;
}

// Tries the average rate, then FFmpeg's base rate, the measured packets per second, the inverse of
// the time base, and at last 25. Each candidate must pass saneRate, so the result can be divided
// by. Five packets over 200 ticks of 1/1000 last 0.2 s and measure as 25.
AVRational chooseFrameRate(const AVStream& stream,
                           const std::vector<Span>& spans, int index) {
  if (saneRate(stream.avg_frame_rate)) return stream.avg_frame_rate;
  if (saneRate(stream.r_frame_rate)) return stream.r_frame_rate;
  if (static_cast<std::size_t>(index) < spans.size()) {
    const Span& span = spans[static_cast<std::size_t>(index)];
    if (span.known() && span.packets > 1) {
      double seconds =
          static_cast<double>(span.end - span.start) * av_q2d(stream.time_base);
      AVRational measured =
          av_d2q(static_cast<double>(span.packets) / seconds, 1001000);
      if (saneRate(measured)) return measured;
    }
  }
  if (saneRate(av_inv_q(stream.time_base))) return av_inv_q(stream.time_base);
  return AVRational{25, 1};
}

// Goes by the prefix of FFmpeg's codec name, which A-law and mu-law share. audioFormatName
// therefore has to test for those two before it asks here.
bool isPcm(AVCodecID codec) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  return descriptor != nullptr &&
         std::strncmp(descriptor->name, "pcm_", 4) == 0;
}

}  // namespace

std::string audioFormatName(AVCodecID codec) {
  if (codec == AV_CODEC_ID_PCM_ALAW) return "A-law";
  if (codec == AV_CODEC_ID_PCM_MULAW) return "mu-law";
  if (isPcm(codec)) return "PCM";
  switch (codec) {
    case AV_CODEC_ID_MP1:
      return "MP1";
    case AV_CODEC_ID_MP2:
      return "MP2";
    case AV_CODEC_ID_MP3:
      return "MP3";
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
      return "WMA";
    case AV_CODEC_ID_WMAPRO:
      return "WMA Pro";
    case AV_CODEC_ID_WMALOSSLESS:
      return "WMA Lossless";
    case AV_CODEC_ID_WMAVOICE:
      return "WMA Voice";
    case AV_CODEC_ID_AC3:
      return "AC-3";
    case AV_CODEC_ID_AAC:
      return "AAC";
    case AV_CODEC_ID_ADPCM_MS:
      return "MS ADPCM";
    case AV_CODEC_ID_ADPCM_IMA_WAV:
      return "IMA ADPCM";
    case AV_CODEC_ID_GSM_MS:
      return "GSM 6.10";
    default:
      break;
  }
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  if (descriptor != nullptr && descriptor->long_name != nullptr) {
    return descriptor->long_name;
  }
  return avcodec_get_name(codec);
}

int audioBitDepth(const AVCodecParameters& codec) {
  if (isPcm(codec.codec_id)) {
    // FFmpeg gives 0 for a codec whose sample size it does not fix; the container's own figure is
    // used then, and 16 if that is missing as well.
    int bits = av_get_bits_per_sample(codec.codec_id);
    if (bits <= 0) bits = codec.bits_per_coded_sample;
    if (bits > 0) return bits;
  }
  return 16;
}

// videoStream must be a valid index, as it is used unchecked. The steps depend on their order:
// estimated decides what counts as known, that decides whether packets are measured, and the frame
// rate must be settled before the length is worked out from it.
MediaFacts describeMedia(const Demuxer& demuxer, int videoStream,
                         const std::string& path,
                         const std::optional<std::int64_t>& entries,
                         const std::optional<AVRational>& entryRate) {
  AVFormatContext& format = *demuxer.context();
  AVStream& video = *format.streams[videoStream];
  MediaFacts facts;
  facts.videoStream = videoStream;
  facts.framesByTime = std::strcmp(format.iformat->name, "avi") == 0;
  facts.constantRate = std::strcmp(format.iformat->name, "mpeg") == 0 ||
                       std::strcmp(format.iformat->name, "mpegvideo") == 0;
  // Naming the video stream as related makes FFmpeg prefer audio of the same program. A negative
  // result means there is no usable audio.
  int audio = av_find_best_stream(&format, AVMEDIA_TYPE_AUDIO, -1, videoStream,
                                  nullptr, 0);
  facts.audioStream = audio >= 0 ? audio : -1;
  AVStream* audioStream = audio >= 0 ? format.streams[audio] : nullptr;
  const AVCodecDescriptor* descriptor =
      avcodec_descriptor_get(video.codecpar->codec_id);
  facts.videoFormatName = descriptor != nullptr && descriptor->long_name
                              ? descriptor->long_name
                              : avcodec_get_name(video.codecpar->codec_id);

  bool estimated =
      format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
  // A stated length (ASF's header, FFmpeg's span from the first to the last
  // time stamp) that the data contradicts is no more than an estimate.
  if (!facts.framesByTime && !estimated && format.duration > 0) {
    // Both values are in AV_TIME_BASE units, so a start of 500000 and a duration of 2000000 state
    // an end at 2.5 seconds.
    const double start = format.start_time != AV_NOPTS_VALUE
                             ? static_cast<double>(format.start_time)
                             : 0.0;
    estimated = dataContradictsEnd(
        demuxer.file(), path, video.id,
        (start + static_cast<double>(format.duration)) / AV_TIME_BASE);
  }
  // AVI's frames are its entries, as its reader found them in the data:
  // its header's length is only a claim.
  const std::optional<std::int64_t> aviFrames =
      facts.framesByTime ? entries : std::nullopt;
  if (aviFrames) facts.frames = aviFrames;
  // An AVI file whose entries could not be read has its length measured from packets instead of
  // taken from the header.
  const bool aviHeaderOnly = facts.framesByTime && !aviFrames;
  int sampleRate =
      audioStream != nullptr ? audioStream->codecpar->sample_rate : 0;

  const bool byEntries = facts.framesByTime && entryRate &&
                         entryRate->num > 0 && entryRate->den > 0;
  bool rateKnown = byEntries || saneRate(video.avg_frame_rate) ||
                   saneRate(video.r_frame_rate);
  bool secondsKnown = (facts.framesByTime && aviFrames) ||
                      (!estimated && !aviHeaderOnly && format.duration > 0);
  bool samplesKnown =
      audioStream == nullptr || (!estimated && audioStream->duration > 0);
  std::vector<Span> spans;
  // The pass reads the file to its end, so it runs only when a fact is missing.
  if (estimated || !rateKnown || !secondsKnown || !samplesKnown) {
    spans = measureSpans(demuxer.file(), path, facts.constantRate);
  }
  // An AVI stream's frames are one per entry at its stated rate, however
  // high or low: any other rate would put them elsewhere in time.
  facts.frameRate =
      byEntries ? *entryRate : chooseFrameRate(video, spans, videoStream);

  if (facts.framesByTime && aviFrames) {
    // 250 frames at 30000/1001 last 250 * 1001 / 30000, about 8.34 seconds.
    facts.seconds = static_cast<double>(*aviFrames * facts.frameRate.den) /
                    facts.frameRate.num;
  } else if (!estimated && !aviHeaderOnly && format.duration > 0) {
    facts.seconds = static_cast<double>(format.duration) / AV_TIME_BASE;
  } else {
    // A video packet without a duration (ASF) still lasts a frame: a file
    // of one frame has a length.
    auto index = static_cast<std::size_t>(videoStream);
    if (index < spans.size() && spans[index].packets > 0) {
      Span& span = spans[index];
      // At 25 frames a second in a 1/1000 time base, a lone packet at 0 gets an end of 40, which
      // makes its span known to the loop below.
      span.end = std::max(
          span.end, span.lastStart + av_rescale_q(1, av_inv_q(facts.frameRate),
                                                  video.time_base));
    }
    double start = std::numeric_limits<double>::max();
    double end = std::numeric_limits<double>::lowest();
    // Time bases differ between streams, so ends are compared in seconds. The bound on nb_streams
    // matters because the spans come from another demuxer, which may have met more streams than
    // this one holds.
    for (std::size_t i = 0; i < spans.size() && i < format.nb_streams; ++i) {
      if (!spans[i].known()) continue;
      double base = av_q2d(format.streams[i]->time_base);
      start = std::min(start, static_cast<double>(spans[i].start) * base);
      end = std::max(end, static_cast<double>(spans[i].end) * base);
    }
    if (end > start) facts.seconds = end - start;
  }

  if (audioStream != nullptr) {
    const AVCodecParameters& codec = *audioStream->codecpar;
    DXMediaInfo info;
    info.setAudio(codec.sample_rate, audioBitDepth(codec),
                  codec.ch_layout.nb_channels);
    info.setFormatName(audioFormatName(codec.codec_id));
    facts.audio = info;
    if (sampleRate > 0) {
      AVRational perSample{1, sampleRate};
      auto index = static_cast<std::size_t>(audio);
      if (!estimated && audioStream->duration > 0) {
        facts.samples =
            av_rescale_q_rnd(audioStream->duration, audioStream->time_base,
                             perSample, AV_ROUND_NEAR_INF);
      } else if (index < spans.size() && spans[index].known()) {
        // Uses the audio stream's own span, not the file's: 500 ticks of 1/1000 at 48000 Hz are
        // 24000 samples.
        facts.samples = av_rescale_q_rnd(spans[index].end - spans[index].start,
                                         audioStream->time_base, perSample,
                                         AV_ROUND_NEAR_INF);
      }
    }
  }
  return facts;
}

}  // namespace zedx::av
