/*
 * Plays a list of packets back as stream events and builds such lists. Each call of next() hands
 * out one event: a picture already due, else the next packet with data, else a picture still held,
 * else the end. Decoded pictures wait in `holding`, sorted by place; one that exceeds the delay
 * moves to `returned` and comes out on the following call. A seek empties both and makes next()
 * wait for a key frame.
 */
#include "scripted_stream.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace qf_test::graph {
namespace {

using zedx::av::StreamEvent;

struct Coded {
  std::int64_t place;
  bool b;
};

// Decoding order of pictures in presentation order 0 .. frames - 1: each
// anchor (I or P) comes before the B-frames shown before it. GOPs are open:
// the B-frames before a key frame follow it.
std::vector<Coded> decodeOrder(int frames, int gop, int bframes) {
  std::vector<Coded> order;
  std::vector<Coded> pendingB;
  for (std::int64_t n = 0; n < frames; ++n) {
    const bool anchor =
        n % gop == 0 || n % (bframes + 1) == 0 || n == frames - 1;
    if (!anchor) {
      pendingB.push_back({n, true});
      continue;
    }
    order.push_back({n, false});
    order.insert(order.end(), pendingB.begin(), pendingB.end());
    pendingB.clear();
  }
  return order;
}

}  // namespace

// Undoes the + 1 of pictureEvent, which keeps place 0 apart from a null opaque.
std::int64_t placeOf(const AVFrame& picture) {
  return static_cast<std::int64_t>(
             reinterpret_cast<std::intptr_t>(picture.opaque)) -
         1;
}

ScriptedStream::ScriptedStream(std::vector<ScriptedPacket> script,
                               const Options& options)
    : packets(std::move(script)),
      options(options),
      picture(zedx::av::makeFrame()) {}

StreamEvent ScriptedStream::pictureEvent(const Returned& out) {
  // One frame serves every picture, so an event's picture pointer is good only until the next
  // picture is made. The unref also resets opaque, so that is set afterwards.
  av_frame_unref(picture.get());
  picture->format = AV_PIX_FMT_GRAY8;
  picture->width = 2;
  picture->height = 2;
  if (av_frame_get_buffer(picture.get(), 0) < 0) throw std::bad_alloc();
  picture->opaque =
      reinterpret_cast<void*>(static_cast<std::intptr_t>(out.held.place + 1));
  ++decodedCount;
  StreamEvent event;
  event.kind = StreamEvent::Kind::Picture;
  event.pts = packets[out.held.packet].pts;
  event.dts = out.dts;
  event.bestEffort = event.pts != AV_NOPTS_VALUE ? event.pts : out.dts;
  event.delay = options.delay;
  event.picture = picture.get();
  return event;
}

StreamEvent ScriptedStream::next() {
  if (!returned.empty()) {
    const Returned out = returned.front();
    returned.pop_front();
    return pictureEvent(out);
  }
  while (position < packets.size()) {
    const std::size_t index = position++;
    const ScriptedPacket& p = packets[index];
    if (p.size == 0) continue;
    if (firstTs == AV_NOPTS_VALUE) {
      firstTs = p.dts != AV_NOPTS_VALUE ? p.dts : p.pts;
    }
    StreamEvent event;
    event.kind = StreamEvent::Kind::Packet;
    event.pts = p.pts;
    event.dts = p.dts;
    event.key = p.key;
    event.size = p.size;
    event.pos = static_cast<std::int64_t>(index);
    // Packets before the wanted key frame are reported but not decoded. Without a wanted pts the
    // first key frame will do; with one, a key frame that has no pts is passed over.
    if (waitingForKey) {
      const bool reached = keyPts == AV_NOPTS_VALUE ||
                           (p.pts != AV_NOPTS_VALUE && p.pts >= keyPts);
      if (!(p.key && reached)) return event;
      waitingForKey = false;
      restartPlace = p.place;
    }
    event.decoded = true;
    const bool dropped = p.broken || (restartPlace && p.place < *restartPlace);
    if (!dropped) holding.insert(Held{p.place, index});
    // A packet adds at most one picture, so taking one out is enough. With delay 1 and places 0,
    // 3, 1, 2, picture 0 comes out on the packet of 3, with that packet's dts.
    if (holding.size() > static_cast<std::size_t>(options.delay)) {
      returned.push_back(Returned{*holding.begin(), p.dts});
      holding.erase(holding.begin());
    }
    return event;
  }
  if (!holding.empty()) {
    const Returned out{*holding.begin(), AV_NOPTS_VALUE};
    holding.erase(holding.begin());
    return pictureEvent(out);
  }
  StreamEvent end;
  end.kind = StreamEvent::Kind::End;
  end.endOfFile = true;
  return end;
}

std::optional<std::size_t> ScriptedStream::keyAtOrBefore(
    std::int64_t ts) const {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const ScriptedPacket& p = packets[i];
    if (!p.key || p.size == 0) continue;
    const std::int64_t at = p.dts != AV_NOPTS_VALUE ? p.dts : p.pts;
    if (at <= ts) found = i;
  }
  return found;
}

bool ScriptedStream::seek(std::int64_t ts, std::int64_t wantedKeyPts) {
  restartFrom(keyAtOrBefore(ts).value_or(0), wantedKeyPts);
  return true;
}

bool ScriptedStream::seekToPosition(std::int64_t pos,
                                    std::int64_t wantedKeyPts) {
  // Refused before anything changes, so a failed seek leaves the stream where it was.
  if (pos < 0 || pos >= static_cast<std::int64_t>(packets.size())) {
    return false;
  }
  restartFrom(static_cast<std::size_t>(pos), wantedKeyPts);
  return true;
}

// The index need not be a key frame, since next() skips ahead to one. The first time stamp and the
// decoded count survive a seek.
void ScriptedStream::restartFrom(std::size_t index, std::int64_t wantedKeyPts) {
  ++seekCount;
  holding.clear();
  returned.clear();
  waitingForKey = true;
  keyPts = wantedKeyPts;
  restartPlace.reset();
  position = index;
}

std::optional<std::int64_t> ScriptedStream::indexedKeyAtOrBefore(
    std::int64_t ts) const {
  if (!options.indexed) return std::nullopt;
  std::optional<std::size_t> key = keyAtOrBefore(ts);
  if (!key) return std::nullopt;
  return packets[*key].dts;
}

std::vector<ScriptedPacket> aviScript(const AviShape& shape) {
  std::vector<ScriptedPacket> script;
  const std::vector<Coded> order =
      decodeOrder(shape.frames, shape.gop, shape.bframes);
  for (std::size_t i = 0; i < order.size(); ++i) {
    ScriptedPacket p;
    p.dts = static_cast<std::int64_t>(i);
    p.place = order[i].place;
    p.key = p.place % shape.gop == 0;
    if ((shape.firstKeyPts && i == 0) || (shape.bFramePts && order[i].b)) {
      p.pts = p.dts;
    }
    // Empty entries keep their place and dts: with 4, places 3, 7, 11 and so on have no data.
    // Values below 2 turn this off.
    if (shape.repeatEvery >= 2 &&
        p.place % shape.repeatEvery == shape.repeatEvery - 1) {
      p.size = 0;
    }
    script.push_back(p);
  }
  return script;
}

std::vector<ScriptedPacket> programScript(const ProgramShape& shape) {
  std::vector<ScriptedPacket> script;
  const std::vector<Coded> order =
      decodeOrder(shape.frames, shape.gop, shape.bframes);
  // With B-frames, decoding runs one frame ahead of presentation.
  const std::int64_t lead = shape.bframes > 0 ? shape.frameTicks : 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    ScriptedPacket p;
    p.place = order[i].place;
    p.key = p.place % shape.gop == 0 ||
            std::find(shape.sceneCuts.begin(), shape.sceneCuts.end(),
                      p.place) != shape.sceneCuts.end();
    p.pts = shape.firstPts + p.place * shape.frameTicks;
    // With two B-frames and the default ticks, places 0, 3, 1, 2 get dts 45000, 48600, 52200,
    // 55800 and pts 48600, 59400, 52200, 55800. Without the lead, B-frames would have a dts after
    // their pts.
    p.dts =
        shape.firstPts - lead + static_cast<std::int64_t>(i) * shape.frameTicks;
    script.push_back(p);
  }
  return script;
}

std::vector<ScriptedPacket> joined(std::vector<ScriptedPacket> first,
                                   const std::vector<ScriptedPacket>& second) {
  std::int64_t places = 0;
  // The last packet may be a B-frame, so the largest place is searched for. Places must stay
  // distinct, because `holding` compares by place alone and would drop a duplicate.
  for (const ScriptedPacket& p : first) places = std::max(places, p.place + 1);
  for (ScriptedPacket p : second) {
    p.place += places;
    first.push_back(p);
  }
  return first;
}

}  // namespace qf_test::graph
