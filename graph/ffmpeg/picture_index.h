// The one source of frame numbers: per frame, in presentation order, the
// coded picture it shows, where decoding must start to produce that
// picture, and its time. A frame's number is its place here, nothing else;
// its time is computed once, when it is listed, so it is the identical
// double every time it is delivered.
//
// It is built by a scan of the packet reader that never decodes: the
// picture parser reads each picture's headers, the picture order puts the
// pictures in presentation order. The scan is lazy: nothing is scanned
// until a frame, a picture or a time is asked for, and then only as far as
// the answer needs.
//
// Decoding must start, for a frame, at the last key picture (in decoding
// order) at or before the frame's own picture whose frame comes no later:
// a B picture that an open group of pictures shows before its key picture
// starts one key picture earlier. The stream's first picture is always a
// start: decoding from there is the decode from the start.
//
// Threads: one thread at a time (the graph's decoding thread during a run,
// the host between runs), like the reader it scans.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "coded_picture.h"
#include "packet_reader.h"
#include "picture_order.h"
#include "picture_parser.h"

namespace zedx::av {

struct IndexedFrame {
  // The coded picture shown (for a repeat, the one the frame before shows).
  std::int64_t picture = 0;
  // The coded picture decoding must start at to produce it.
  std::int64_t decodeFrom = 0;
  // Its time: in frames where a rate times them, else in the reader's time
  // base, from the first frame's.
  std::int64_t ts = 0;
  double seconds = 0.0;
  // Shows the picture of the frame before again.
  bool repeat = false;
};

class PictureIndex {
 public:
  enum class Step { Ready, End, Interrupted };

  struct Config {
    PictureOrder::Rule rule = PictureOrder::Rule::Anchors;
    // Frames are the container's slots (AVI).
    bool slots = false;
    // Frames are timed by this rate (the reader's frameRate); empty: by the
    // pictures' stated stamps in the reader's time base.
    std::optional<AVRational> frameRate;
    // Stamped frames: the length of a frame without a usable stamp of its
    // own (one that does not follow the frame before).
    AVRational nominalRate{25, 1};
  };

  // reader must outlive the index.
  PictureIndex(PacketReader& reader, std::unique_ptr<PictureParser> parser,
               const Config& config);

  // Frame n is listed (Ready), or the stream has fewer frames (End).
  Step reach(std::int64_t n);
  // Coded picture k is listed.
  Step reachPicture(std::int64_t k);
  // Coded picture k is listed and its frame known (frameOf), or known to
  // have none.
  Step place(std::int64_t k);
  // Scanned to the stream's end.
  Step complete();

  bool ended() const { return scanEnded; }
  // Decoding from a key needs a new decoder (PictureParser).
  bool startsNeedNewDecoder() const { return parser->startsNeedNewDecoder(); }
  // Frames listed so far: all of them once ended().
  std::int64_t frameCount() const {
    return static_cast<std::int64_t>(frames.size());
  }
  std::int64_t pictureCount() const {
    return static_cast<std::int64_t>(coded.size());
  }
  const IndexedFrame& frame(std::int64_t n) const {
    return frames[static_cast<std::size_t>(n)];
  }
  const std::vector<CodedPicture>& pictures() const { return coded; }
  // The frame that shows coded picture k (not as a repeat); empty when it
  // is not placed yet or shows in no frame (dropped, not coded).
  std::optional<std::int64_t> frameOf(std::int64_t k) const;
  // The frame whose picture a repeat frame n shows: n itself when it is
  // not a repeat.
  std::int64_t shownBy(std::int64_t n) const;

  // The last frame whose time is at or before seconds (the first frame
  // when seconds precedes it); End when seconds lies past the last frame's
  // end, or there is no frame.
  Step frameAt(double seconds, std::int64_t& n);

  // One frame's length in seconds, as frameAt takes the last one to last.
  double frameLength() const;

 private:
  Step scanMore();
  void listFrames();
  void list(const PictureOrder::Frame& placed);
  std::int64_t timeOfNext(const PictureOrder::Frame& placed) const;

  PacketReader& reader;
  std::unique_ptr<PictureParser> parser;
  const Config config;
  PictureOrder order;

  std::vector<CodedPicture> coded;
  std::vector<IndexedFrame> frames;
  // Per coded picture: its frame, -1 while unplaced or when it has none.
  std::vector<std::int64_t> framesOfPictures;
  // Key pictures whose frames are listed, in decoding order.
  std::vector<std::int64_t> listedKeys;
  bool scanEnded = false;
  // Stamped frames: the first frame's stamp, and one frame's length, in
  // the reader's time base.
  std::int64_t firstStamp = AV_NOPTS_VALUE;
  std::int64_t stampLength = 1;
};

}  // namespace zedx::av
