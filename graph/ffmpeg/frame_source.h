// The video stream as a sequence of numbered frames in presentation order,
// positioned by frame number or time: pulls a decoded stream's events
// through the frame numbering, keeps the recent frames, and seeks.
//
// Positioning is exact: a demuxer seek lands on a key frame at or before the
// target (seeking further back when the container's seek was late), the
// frames before the target are decoded but never converted; decoding never
// starts at a key frame before the target's own. A target among the recent
// frames, or ahead of them with no key frame between, costs no demuxer
// seek. Once
// the stream's time stamps were seen to restart, seeks go to the byte
// positions of the key frames read so far, since a time no longer names one
// place.
//
// Threads: used by one thread at a time (the host while the graph is
// stopped, the graph's decoding thread while it runs); the graph's start and
// stop order the hand-over.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "decoded_stream.h"
#include "decoder.h"
#include "demuxer.h"
#include "frame_clock.h"
#include "frame_numbering.h"
#include "frame_ring.h"
#include "work_counters.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

class FrameSource {
 public:
  enum class Step { Ready, End, Interrupted };

  struct Config {
    int stream = 0;
    bool framesByTime = false;
    std::optional<std::int64_t> frameCount;  // stated and exact, or empty
    // AVI: the index's entries, those without data included (see
    // FrameNumbering::Config).
    std::optional<std::int64_t> indexedFrames;
    // See FrameNumbering::Config.
    bool restartsForward = true;
    AVRational frameRate{25, 1};
    std::size_t ringCapacity = 16;
  };

  // Decodes the file through demuxer and decoder; demuxer, decoder and
  // counters must outlive the source.
  FrameSource(Demuxer& demuxer, Decoder& decoder, const Config& config,
              WorkCounters& counters);
  // Reads any decoded stream (config.stream is not used); stream must
  // outlive the source.
  FrameSource(DecodedStream& stream, const Config& config);
  ~FrameSource();

  // Decodes the stream's first frame, which fixes frame 0 and time 0.0.
  // False when not a single frame can be decoded.
  bool begin();
  const FrameClock& clock() const { return numbering.clock(); }
  // The first frame's picture, valid after begin() succeeded.
  const AVFrame& firstPicture() const;

  // The next frame handed out is frame n (nothing when n is past the end).
  void positionAtFrame(std::int64_t n);
  // The next frame handed out is the last one whose time is at or before
  // seconds, or the first frame when seconds precedes it; nothing when
  // seconds lies past the end of the last frame.
  void positionAtSeconds(double seconds);

  // Makes sure the frame `ahead` places after the next one to hand out is
  // decoded (0: the next one itself). End: there is no such frame.
  // Interrupted: the demuxer's interrupt flag is set; calling again after it
  // is cleared goes on without losing or repeating a frame.
  Step prepare(int ahead);
  // The next frame to hand out; valid after prepare(0) returned Ready.
  const FrameEntry& current() const { return ring.at(cursor); }
  // False when the length of the stream is known (stated, or seen once the
  // stream was read to its end) and the next frame is not the last one: no
  // frame needs decoding ahead to know the end is not near. An AVI whose
  // count is not believed is damaged, and its demuxer may number a later
  // run's packets otherwise (after a seek it counts chunks anew): there
  // the length seen is no promise, and a run ending early unannounced
  // would leave the host waiting for a post.
  bool mayBeLast() const {
    const std::optional<std::int64_t> none;
    const std::optional<std::int64_t>& end =
        config.frameCount     ? config.frameCount
        : config.framesByTime ? none
                              : numbering.seenFrameCount();
    return !end || current().number + 1 >= *end;
  }
  void advance() { ++cursor; }
  // The sequence number of the next frame to hand out (that of current()).
  std::int64_t cursorSeq() const { return cursor; }
  // Makes the frame handed out earlier as sequence number seq the next one
  // again; false (nothing changed) when it is no longer among the recent
  // frames.
  bool stepBackTo(std::int64_t seq);

  // Counting: the next frame to hand out is frame 0 and the stream's
  // frames are numbered by time, with no restart of their time stamps seen:
  // a count may then come from a scan that decodes no picture.
  bool mayCountWithoutPictures() const;
  // Reads scan, a stream of the same file nothing was read from yet, to
  // its end with its pictures skipped (DecodedStream::skipPictures). When
  // it vouches for every packet, agrees with the frames this source holds
  // and has no restart of its time stamps, the frames from the next one on
  // come from it, with empty pictures, and this source's own demuxer and
  // decoder are left as they were. False, nothing changed, otherwise: the
  // frames then come by decoding on, as always. scan is not used after
  // the call.
  bool countWithoutPictures(DecodedStream& scan);
  // After such a run: the entries without pictures are forgotten; the
  // next frame handed out follows the last one handed out (past the end
  // after a count to the end). Does nothing after any other run.
  void endCountWithoutPictures();
  // The decoder lost what it held (Decoder::startThreads): the frame after
  // the newest entry is decoded next after a seek to it.
  void decoderRestarted();

 private:
  // Pulls events until the numbering hands out a frame, which goes into the
  // ring.
  Step produce();
  // Pulls events until the numbering holds a picture or the stream ended.
  Step decodeOne();
  void pushNumbered(const FrameNumbering::Numbered& frame);
  void noteKeyFrame(const StreamEvent& event, std::int64_t timeOffset);
  // The key frame a decode of targetTs must start from, when the packets
  // read so far show it: the last one at or before targetTs whose packets
  // were read on to targetTs or to the next key frame.
  std::optional<std::int64_t> keyFrameFor(std::int64_t targetTs) const;
  // Reads packets, without decoding them, from a seek to targetTs until one
  // lies past it, stepping further back while no key frame at or before
  // targetTs shows; afterwards keyFrameFor(targetTs) knows its key frame.
  Step findKeyFrame(std::int64_t targetTs);
  Step restartAt(std::int64_t targetTs);
  std::optional<Step> restartAtKnownKey(std::int64_t targetTs);
  // Seeks so that the frame after `number` (at time stamp ts) comes next.
  Step resync(std::int64_t number, std::int64_t ts);
  Step resumeDecoding();
  bool scanCounted(DecodedStream& scan,
                   std::vector<FrameNumbering::Numbered>& frames);
  Step pushCounted();
  bool forwardIsCheaper(std::int64_t targetTs) const;
  void settleForward(double seconds);
  bool lastFrameCovers(double seconds) const;

  std::unique_ptr<DecodedStream> ownStream;
  DecodedStream& stream;
  Config config;
  FrameNumbering numbering;
  FrameRing ring;
  std::int64_t cursor = 0;
  // Set by a position past the end; cleared by the next positioning.
  bool beyondEnd = false;

  std::int64_t seekBias = 0;  // first frame's time stamp minus first packet's
  // Key frames read so far, in streams numbered by their time stamps
  // (MPEG program streams, ASF), whose own seeks land late or a second
  // early: the key frame's presentation time stamp (on the numbering's time
  // line) -> where it is. A seek then starts at the key frame before its
  // target.
  // Scene cuts add key frames between the regular ones, so a key frame
  // known before a target is its key frame only when the packets after it
  // were read up to the target (coveredTo) without another key frame.
  struct KeyFrame {
    std::int64_t seekTs;      // the stream's own time stamp to seek to
    std::int64_t pos;         // byte position of its packet, -1 unknown
    std::int64_t timeOffset;  // added to the stream's stamps there
    // The latest time stamp known to have no other key frame between this
    // one and it.
    std::int64_t coveredTo;
  };
  std::map<std::int64_t, KeyFrame> keyFrames;
  // The key frame whose packets are being read, since the last seek.
  std::optional<std::int64_t> readingAfterKey;
  // Where time stamps restart, a seek by time is ambiguous: the stream is
  // then positioned by the byte positions of known key frames, as long as
  // the container lands where asked (verified on each such seek).
  bool seeksByPosition = true;
  // The byte position of the stream's first packet (-1 unknown).
  bool firstPacketRead = false;
  std::int64_t firstPacketPos = -1;
  // After a seek by position: the first packet decoded must be this one.
  std::int64_t expectedPos = -1;
  bool landedAsExpected = false;

  // Where decoding must go on by a seek before the next frame is produced:
  // after frame `number` (time stamp ts), or from the start when number is
  // negative. Cleared by any seek.
  struct Resume {
    std::int64_t number = -1;
    std::int64_t ts = 0;
  };
  std::optional<Resume> resume;
  // Counting without pictures: the frames found by the scan, the next one
  // to hand out, and the sequence number of the first entry made from
  // them (those before it were decoded).
  bool handingOutCounted = false;
  std::vector<FrameNumbering::Numbered> counted;
  std::size_t nextCounted = 0;
  std::int64_t countedFrom = 0;
};

}  // namespace zedx::av
