#include "picture_decoder.h"

#include "packet_tag.h"

#include <algorithm>

namespace zedx::av {
namespace {

// Decoding errors in a row after which the stream counts as ended: damage
// ends the stream instead of spinning.
constexpr int kMaxErrorsInRow = 256;

}  // namespace

PictureDecoder::PictureDecoder(PacketReader& reader, PictureIndex& index,
                               Decoder& decoder, WorkCounters& counters)
    : reader(reader),
      index(index),
      decoder(decoder),
      counters(counters),
      packet(makePacket()),
      decoded(makeFrame()),
      previous(makeFrame()) {}

void PictureDecoder::startAt(std::int64_t k, std::int64_t wantedFrame) {
  // The first start, from opening's reads, is no seek: every later one is.
  if (startedOnce) bump(counters.demuxerSeeks);
  startedOnce = true;
  if (reader.headersVary()) {
    // Joined or damaged headers: a new decoder, alone, for the same result
    // by every road.
    decoder.renew(true);
  } else if (index.startsNeedNewDecoder()) {
    // The keys were chosen for a decoder that has seen nothing.
    decoder.renew();
  } else {
    decoder.flush();
  }
  av_frame_unref(decoded.get());
  running = true;
  ended = false;
  fresh = true;
  start = k;
  next = k;
  wanted = wantedFrame;
  errorsInRow = 0;
  damagedPicture = false;
  refused.clear();
  crossing = false;
  crossed.clear();
  av_frame_unref(previous.get());
  inFlight.clear();
  errorsSeen = decoder.errorsLogged();
}

void PictureDecoder::blameLoggedErrors(std::int64_t sent) {
  const std::uint64_t logged = decoder.errorsLogged();
  if (logged == errorsSeen) return;
  errorsSeen = logged;
  // Decoding alone, what sending a packet logs is that packet's; else any
  // picture still inside the decoder may be the one.
  if (sent >= 0 && decoder.decodesAlone()) {
    refused.push_back(sent);
    return;
  }
  refused.insert(refused.end(), inFlight.begin(), inFlight.end());
}

namespace {

bool sameBuffer(const AVFrame& a, const AVFrame& b) {
  return a.buf[0] != nullptr && b.buf[0] != nullptr &&
         a.buf[0]->buffer == b.buf[0]->buffer;
}

}  // namespace

bool PictureDecoder::leftOut(std::int64_t k) const {
  if (k < start) return false;
  const CodedPicture& coded = index.pictures()[static_cast<std::size_t>(k)];
  if (!coded.unreferenced || coded.size <= 0) return false;
  const std::optional<std::int64_t> frame = index.frameOf(k);
  return frame && *frame < wanted;
}

std::vector<std::int64_t> PictureDecoder::takeRefused() {
  std::vector<std::int64_t> taken;
  taken.swap(refused);
  return taken;
}

PictureDecoder::Step PictureDecoder::step() {
  if (ended) return Step::End;
  for (;;) {
    av_frame_unref(decoded.get());
    const int received = decoder.receive(decoded.get());
    blameLoggedErrors(-1);
    if (received >= 0) {
      bump(counters.framesDecoded);
      errorsInRow = 0;
      number = pictureTag(*decoded) - 1;
      damagedPicture =
          (decoded->flags & AV_FRAME_FLAG_CORRUPT) != 0 ||
          decoded->decode_error_flags != 0 || sameBuffer(*decoded, *previous) ||
          std::find(refused.begin(), refused.end(), number) != refused.end();
      inFlight.erase(number);
      av_frame_unref(previous.get());
      if (av_frame_ref(previous.get(), decoded.get()) < 0) {
        // Without it, a repeated buffer would go unseen; nothing is lost.
        av_frame_unref(previous.get());
      }
      return Step::Picture;
    }
    if (received == AVERROR_EOF ||
        (received == AVERROR(EAGAIN) && decoder.draining())) {
      if (crossing) {
        // What the headers before gave is out: a new decoder goes on.
        crossing = false;
        decoder.renew(true);
        fresh = true;
        continue;
      }
      ended = true;
      return Step::End;
    }
    if (received != AVERROR(EAGAIN)) {
      if (next > start) refused.push_back(next - 1);
      if (++errorsInRow > kMaxErrorsInRow) {
        ended = true;
        return Step::End;
      }
      continue;
    }
    const PictureIndex::Step listed = index.reachPicture(next);
    if (listed == PictureIndex::Step::Interrupted) return Step::Interrupted;
    if (listed == PictureIndex::Step::End) {
      decoder.drain();
      continue;
    }
    if (next > start && reader.headersChangeAt(next)) {
      if (!crossed.count(next)) {
        crossed.insert(next);
        crossing = true;
        decoder.drain();
        continue;
      }
    }
    if (index.pictures()[static_cast<std::size_t>(next)].size <= 0) {
      // An entry without data: nothing to decode, the frame repeats.
      ++next;
      continue;
    }
    if (index.pictures()[static_cast<std::size_t>(next)].unreferenced) {
      // Its frame (known once placed) decides whether it is wanted.
      if (index.place(next) == PictureIndex::Step::Interrupted) {
        return Step::Interrupted;
      }
      if (leftOut(next)) {
        ++next;
        continue;
      }
    }
    const PacketReader::Step read =
        reader.read(index.pictures(), next, fresh, packet.get());
    if (read == PacketReader::Step::Interrupted) return Step::Interrupted;
    if (read != PacketReader::Step::Ready) {
      // What was sent still comes out; nothing after this picture does.
      decoder.drain();
      continue;
    }
    fresh = false;
    bump(counters.packetsRead);
    inFlight.insert(next);
    const int sent = decoder.send(packet.get(), next + 1);
    av_packet_unref(packet.get());
    blameLoggedErrors(next);
    ++next;
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
      refused.push_back(next - 1);
      if (++errorsInRow > kMaxErrorsInRow) {
        ended = true;
        return Step::End;
      }
    }
  }
}

}  // namespace zedx::av
