/*
 * Builds two lists as the file is scanned: coded pictures in decoding order and frames in the
 * order they are shown. Each scanned picture is parsed, numbered and handed to the picture order;
 * the frames that gives back receive a time and the key picture to decode from. Lookups by frame,
 * picture or time scan only as far as they need, so an answer may extend the lists. An interrupted
 * scan keeps what it listed and goes on at the next call.
 */
#include "picture_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace zedx::av {
namespace {

// Pictures listed per call of the reader's scan: few enough that a stop is
// seen at once, enough that the calls cost nothing.
constexpr std::size_t kScanBatch = 64;

bool showsNothing(const CodedPicture& picture) {
  return picture.size <= 0 || picture.kind == PictureKind::NotCoded ||
         picture.dropped;
}

}  // namespace

PictureIndex::PictureIndex(PacketReader& reader,
                           std::unique_ptr<PictureParser> parser,
                           const Config& config)
    : reader(reader),
      parser(std::move(parser)),
      config(config),
      order(config.rule, config.slots) {
  if (!config.frameRate) {
    const AVRational base = reader.timeBase();
    const AVRational rate =
        config.nominalRate.num > 0 && config.nominalRate.den > 0
            ? config.nominalRate
            : AVRational{25, 1};
    // The length of one frame in time base units: at 25 frames per second and a base of 1/1000 it
    // is 40. The minimum of 1 keeps times rising when the base is coarser than a frame.
    stampLength =
        std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), base));
  }
}

PictureIndex::Step PictureIndex::scanMore() {
  if (scanEnded) return Step::End;
  const std::size_t before = coded.size();
  // A parser that reads only heads may come to need whole packets at any
  // picture: one picture per call then, each with the head size it asks.
  const std::size_t head = parser->headBytes();
  const PacketReader::Step step =
      reader.scan(head > 0 ? 1 : kScanBatch, head,
                  [this](CodedPicture& picture, const std::uint8_t* data,
                         std::size_t size) {
                    parser->parse(data, size, picture);
                    // Taken before the push, so it is the picture's position in both coded and
                    // framesOfPictures, which must grow together. The -1 stands until list()
                    // places the picture.
                    const auto number = static_cast<std::int64_t>(coded.size());
                    coded.push_back(picture);
                    framesOfPictures.push_back(-1);
                    order.add(number, picture);
                  });
  if (step == PacketReader::Step::Interrupted) {
    listFrames();
    return Step::Interrupted;
  }
  // A Ready step that added no picture also counts as the end; otherwise the loops that call this
  // until enough is listed could spin.
  if (step != PacketReader::Step::Ready || coded.size() == before) {
    // A read error ends the stream where it happened: what was listed
    // stays, nothing is guessed beyond it.
    scanEnded = true;
    // Must precede the listFrames() below: once scanEnded is set, no later call gets far enough to
    // list what the order still gives out.
    order.end();
  }
  listFrames();
  return Step::Ready;
}

void PictureIndex::listFrames() {
  while (std::optional<PictureOrder::Frame> placed = order.next()) {
    list(*placed);
  }
}

// Called before the frame is pushed, so frameCount() is the new frame's own number. The result
// counts frames when there is a frame rate, else time base units since the first stamp. With a
// first stamp of 500, a previous time of 80 and a length of 40, a stamp of 580 does not advance
// and gives 120.
std::int64_t PictureIndex::timeOfNext(const PictureOrder::Frame& placed) const {
  if (config.frameRate) return frameCount();
  if (frames.empty()) return 0;
  const std::int64_t previous = frames.back().ts;
  const std::int64_t stamp =
      placed.repeat ? AV_NOPTS_VALUE
                    : coded[static_cast<std::size_t>(placed.picture)].pts;
  // A stamp that does not follow the frame before (none, a restart, a
  // repeated packet) is no time: the frame lasts one frame's length.
  if (stamp == AV_NOPTS_VALUE || firstStamp == AV_NOPTS_VALUE ||
      stamp - firstStamp <= previous) {
    return previous + stampLength;
  }
  return stamp - firstStamp;
}

void PictureIndex::list(const PictureOrder::Frame& placed) {
  IndexedFrame entry;
  entry.picture = placed.picture;
  entry.repeat = placed.repeat;
  const auto number = frameCount();
  if (placed.repeat) {
    entry.decodeFrom = frames.back().decodeFrom;
  } else {
    const auto picture = static_cast<std::size_t>(placed.picture);
    if (coded[picture].key) {
      listedKeys.insert(std::upper_bound(listedKeys.begin(), listedKeys.end(),
                                         placed.picture),
                        placed.picture);
    }
    // Finds the last key at or before this picture in decoding order, among keys whose frames are
    // already listed. With keys 0 and 12, picture 14 shown after 12 decodes from 12; shown before
    // 12, it decodes from 0, because 12 is not in the list yet.
    auto after =
        std::upper_bound(listedKeys.begin(), listedKeys.end(), placed.picture);
    entry.decodeFrom = after == listedKeys.begin() ? 0 : *std::prev(after);
    framesOfPictures[picture] = number;
    if (frames.empty() && !config.frameRate) firstStamp = coded[picture].pts;
  }
  entry.ts = timeOfNext(placed);
  if (config.frameRate) {
    // One integer product and one division: the same double every time.
    entry.seconds = static_cast<double>(entry.ts * config.frameRate->den) /
                    static_cast<double>(config.frameRate->num);
  } else {
    const AVRational base = reader.timeBase();
    entry.seconds = static_cast<double>(entry.ts * base.num) /
                    static_cast<double>(base.den);
  }
  frames.push_back(entry);
}

PictureIndex::Step PictureIndex::reach(std::int64_t n) {
  if (n < 0) return Step::End;
  while (frameCount() <= n) {
    if (scanEnded) return Step::End;
    if (scanMore() == Step::Interrupted) return Step::Interrupted;
  }
  return Step::Ready;
}

// Counts coded pictures, not frames: Ready does not mean that picture k has a frame yet, which is
// what place() scans on for.
PictureIndex::Step PictureIndex::reachPicture(std::int64_t k) {
  if (k < 0) return Step::End;
  while (pictureCount() <= k) {
    if (scanEnded) return Step::End;
    if (scanMore() == Step::Interrupted) return Step::Interrupted;
  }
  return Step::Ready;
}

PictureIndex::Step PictureIndex::place(std::int64_t k) {
  const Step listed = reachPicture(k);
  if (listed != Step::Ready) return listed;
  const auto picture = static_cast<std::size_t>(k);
  // Waiting for a frame here could scan the whole file for nothing.
  if (showsNothing(coded[picture])) return Step::Ready;
  while (framesOfPictures[picture] < 0 && !scanEnded) {
    if (scanMore() == Step::Interrupted) return Step::Interrupted;
  }
  // Also reached when the scan ended without placing the picture, so callers must still check
  // frameOf() for an empty result.
  return Step::Ready;
}

PictureIndex::Step PictureIndex::complete() {
  while (!scanEnded) {
    if (scanMore() == Step::Interrupted) return Step::Interrupted;
  }
  return Step::Ready;
}

std::optional<std::int64_t> PictureIndex::frameOf(std::int64_t k) const {
  if (k < 0 || k >= pictureCount()) return std::nullopt;
  const std::int64_t frame = framesOfPictures[static_cast<std::size_t>(k)];
  if (frame < 0) return std::nullopt;
  return frame;
}

// Frame n must be listed. If frames 8 and 9 repeat 7, then 9 gives 7.
std::int64_t PictureIndex::shownBy(std::int64_t n) const {
  while (n > 0 && frame(n).repeat) --n;
  return n;
}

double PictureIndex::frameLength() const {
  if (config.frameRate) {
    return static_cast<double>(config.frameRate->den) /
           static_cast<double>(config.frameRate->num);
  }
  const AVRational base = reader.timeBase();
  return static_cast<double>(stampLength * base.num) /
         static_cast<double>(base.den);
}

PictureIndex::Step PictureIndex::frameAt(double seconds, std::int64_t& n) {
  if (!(seconds > 0.0)) seconds = 0.0;  // also NaN
  // Scan until a frame later than seconds is listed, or the end.
  while (!scanEnded && (frames.empty() || frames.back().seconds <= seconds)) {
    if (scanMore() == Step::Interrupted) return Step::Interrupted;
  }
  if (frames.empty()) return Step::End;
  auto later = std::upper_bound(
      frames.begin(), frames.end(), seconds,
      [](double t, const IndexedFrame& entry) { return t < entry.seconds; });
  if (later == frames.begin()) {
    n = 0;
    return Step::Ready;
  }
  // The frame shown is the one before the first later frame: at 25 frames per second, 0.10 s lies
  // between frame 2 at 0.08 and frame 3 at 0.12, so n is 2.
  n = static_cast<std::int64_t>(std::prev(later) - frames.begin());
  // The last frame lasts one frame length. With 100 frames at 25 per second it starts at 3.96 s:
  // 3.98 s still gives frame 99, while 4.5 s returns End, with n left at 99.
  if (later == frames.end() &&
      seconds >= frames.back().seconds + frameLength()) {
    return Step::End;
  }
  return Step::Ready;
}

}  // namespace zedx::av
