#include "decoder.h"

#include <algorithm>
#include <string>
#include <utility>

#include "packet_tag.h"
#include "picture_limits.h"
#include "zedx/exceptions.h"
#include "zedx_av/av_error.h"

namespace zedx::av {
namespace {

// Packets kept for startThreads: more than a decoder takes before its first
// picture, little memory.
constexpr std::size_t kMaxJournal = 64;

}  // namespace

Decoder::Decoder(const AVStream& stream, const AVCodec& decoder, bool threaded,
                 int maxThreads)
    : stream(stream),
      decoder(decoder),
      threaded(threaded),
      maxThreads(maxThreads) {
  std::string name = decoder.long_name ? decoder.long_name : decoder.name;
  codec.reset(avcodec_alloc_context3(&decoder));
  if (!codec) {
    throw FilterCreationException(
        E_OUTOFMEMORY, ("Could not create the " + name + " decoder.").c_str());
  }
  int error = configure(codec.get());
  if (error < 0) {
    throw FilterCreationException(E_FAIL,
                                  ("Could not configure the " + name +
                                   " decoder: " + errorText(error) + ".")
                                      .c_str());
  }
  error = avcodec_open2(codec.get(), &decoder, nullptr);
  if (error < 0) {
    throw FilterCreationException(
        E_FAIL,
        ("Could not open the " + name + " decoder: " + errorText(error) + ".")
            .c_str());
  }
}

int Decoder::configure(AVCodecContext* context) const {
  int error = avcodec_parameters_to_context(context, stream.codecpar);
  if (error < 0) return error;
  // Frame time stamps are then in the stream's time base.
  context->pkt_timebase = stream.time_base;
  // A picture that claims more is dropped as damaged, not allocated.
  context->max_pixels = kMaxPicturePixels;
  enablePacketTags(*context);
  if (threadsOn) {
    context->thread_count = std::max(maxThreads, 0);
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  } else {
    context->thread_count = 1;
  }
  if (skipping) context->skip_frame = AVDISCARD_ALL;
  return 0;
}

CodecContextPtr Decoder::open() const {
  CodecContextPtr fresh(avcodec_alloc_context3(&decoder));
  if (fresh && configure(fresh.get()) >= 0 &&
      avcodec_open2(fresh.get(), &decoder, nullptr) >= 0) {
    return fresh;
  }
  return nullptr;
}

int Decoder::send(AVPacket* packet, std::int64_t id) {
  if (packet != nullptr) tagPacket(*codec, *packet, id);
  const int result = avcodec_send_packet(codec.get(), packet);
  if (journaling() && !journalFull && packet != nullptr &&
      result != AVERROR(EAGAIN)) {
    // Refused packets too: the decoder saw them.
    PacketPtr kept = makePacket();
    if (journal.size() >= kMaxJournal ||
        av_packet_ref(kept.get(), packet) < 0) {
      journalFull = true;
      journal.clear();
    } else {
      journal.push_back(Sent{std::move(kept), id});
    }
  }
  return result;
}

int Decoder::receive(AVFrame* frame) {
  if (!early.empty()) {
    av_frame_move_ref(frame, early.front().get());
    early.pop_front();
    return 0;
  }
  for (;;) {
    const int result = avcodec_receive_frame(codec.get(), frame);
    if (result >= 0 && toDrop > 0) {
      --toDrop;
      av_frame_unref(frame);
      continue;
    }
    if (result >= 0 && journaling()) ++returned;
    return result;
  }
}

void Decoder::drain() {
  if (drained) return;
  drained = true;
  avcodec_send_packet(codec.get(), nullptr);
}

void Decoder::forgetJournal() {
  journal.clear();
  journalFull = false;
  returned = 0;
  toDrop = 0;
  early.clear();
}

void Decoder::flush() {
  drained = false;
  forgetJournal();
  avcodec_flush_buffers(codec.get());
}

void Decoder::renew() {
  drained = false;
  forgetJournal();
  if (CodecContextPtr fresh = open()) {
    codec = std::move(fresh);
    return;
  }
  avcodec_flush_buffers(codec.get());
}

bool Decoder::startThreads() {
  if (!threaded || threadsOn) return false;
  threadsOn = true;
  CodecContextPtr fresh = open();
  if (!fresh) {
    // The decoder without threads goes on.
    threadsOn = false;
    return false;
  }
  if (journalFull) {
    codec = std::move(fresh);
    drained = false;
    forgetJournal();
    return true;
  }
  std::int64_t again = returned;
  std::deque<FramePtr> given;
  for (const Sent& sent : journal) {
    tagPacket(*fresh, *sent.packet, sent.id);
    while (avcodec_send_packet(fresh.get(), sent.packet.get()) ==
           AVERROR(EAGAIN)) {
      // It wants a picture taken out first.
      FramePtr picture = makeFrame();
      if (avcodec_receive_frame(fresh.get(), picture.get()) < 0) break;
      if (again > 0) {
        --again;
      } else {
        given.push_back(std::move(picture));
      }
    }
  }
  if (drained) avcodec_send_packet(fresh.get(), nullptr);
  codec = std::move(fresh);
  forgetJournal();
  toDrop = again;
  early = std::move(given);
  return false;
}

void Decoder::skipPictures(bool skip) {
  if (skipping == skip) return;
  skipping = skip;
  renew();
}

}  // namespace zedx::av
