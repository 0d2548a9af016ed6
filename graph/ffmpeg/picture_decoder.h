// Decodes the video stream from a coded picture of the index on: reads each
// picture's packet through the packet reader by its number, sends it tagged
// with that number, and returns the decoded pictures with the number of the
// coded picture each came from, as the decoder carried it through its
// reordering. Nothing else names a picture: the caller checks each against
// the frame the index says comes next.
//
// Threads: one thread at a time, like the frame source that owns it.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "decoder.h"
#include "packet_reader.h"
#include "picture_index.h"
#include "work_counters.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

class PictureDecoder {
 public:
  enum class Step {
    // picture() holds a decoded picture; pictureNumber() is its coded
    // picture (-1 when the decoder lost the tag).
    Picture,
    // Nothing more from this start: the stream ended (the decoder gave out
    // what it held), or a packet could not be read (the file changed) and
    // the pictures before it came out.
    End,
    // The reader's stop flag cut a read; calling again once it is cleared
    // goes on where it stopped.
    Interrupted,
  };

  // All must outlive the decoder.
  PictureDecoder(PacketReader& reader, PictureIndex& index, Decoder& decoder,
                 WorkCounters& counters);

  // Flushes the decoder; the next packets sent are coded picture k's and
  // those after it, except the unreferenced pictures (CodedPicture) whose
  // frames come before frame `wanted`: nothing needs them.
  void startAt(std::int64_t k, std::int64_t wanted);
  // Since startAt, and until the decoder lost what it held (forget).
  bool started() const { return running; }
  // Where this run began, and the next coded picture it will send.
  std::int64_t runStart() const { return start; }
  std::int64_t nextPicture() const { return next; }
  bool finished() const { return ended; }
  // The first frame this run decodes every picture for.
  std::int64_t wantedFrom() const { return wanted; }
  // Whether this run left coded picture k (listed and placed) out.
  bool leftOut(std::int64_t k) const;
  // The decoder lost what it held (Decoder::startThreads): the next
  // decoding must start afresh.
  void forget() { running = false; }

  Step step();
  AVFrame* picture() const { return decoded.get(); }
  std::int64_t pictureNumber() const { return number; }
  // Whether the picture just put out shows damage: the decoder flagged it,
  // or gave out a picture it had given out before. What a picture decoded
  // from damage holds beyond it depends on what the decoder's buffers
  // held, not only on the file.
  bool pictureDamaged() const { return damagedPicture; }
  // The coded pictures whose packets the decoder refused since the last
  // call (an error on receiving counts against the last one sent).
  std::vector<std::int64_t> takeRefused();

 private:
  PacketReader& reader;
  PictureIndex& index;
  Decoder& decoder;
  WorkCounters& counters;
  PacketPtr packet;
  FramePtr decoded;
  std::int64_t number = -1;
  bool running = false;
  bool startedOnce = false;
  bool ended = false;
  bool fresh = false;
  std::int64_t start = 0;
  std::int64_t next = 0;
  std::int64_t wanted = 0;
  int errorsInRow = 0;
  bool damagedPicture = false;
  std::vector<std::int64_t> refused;
  // Where the headers change: the decoder gives out what it holds, then a
  // new one goes on (crossing while it drains); the places passed.
  bool crossing = false;
  std::set<std::int64_t> crossed;
  // Errors the decoder logged count against the pictures sent and not yet
  // given out (blameLoggedErrors; sent: the picture just sent, or -1).
  void blameLoggedErrors(std::int64_t sent);
  std::set<std::int64_t> inFlight;
  std::uint64_t errorsSeen = 0;
  // The picture given out last, held so that its buffer cannot be reused:
  // the same buffer again is the same picture again.
  FramePtr previous;
};

}  // namespace zedx::av
