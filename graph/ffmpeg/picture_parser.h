// What the headers of a coded picture say, read without decoding: its kind
// (I, P, B, not coded), whether decoding may start at it, its picture order
// count (H.264), and whether the decoder will return it at all. Fed every
// packet of one stream in decoding order, as a scan finds them: it keeps the
// state the headers carry from one picture to the next (sequence headers,
// parameter sets, the references seen so far).
//
// Threads: one thread at a time, like the scan that feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "coded_picture.h"

extern "C" {
#include <libavcodec/codec_par.h>
}

namespace zedx::av {

class PictureParser {
 public:
  // The parser for the stream's codec: MPEG-1/2 video (picture type,
  // sequence and GOP headers), MPEG-4 part 2 (VOP type, vop_coded), H.264
  // (slice type, IDR, picture order count), intra-only codecs (every
  // picture a key), codecs without reordering (the container's key flags
  // stand); never null. unitsArePictures: the reader's packets are each one
  // frame's access unit (PacketReader::unitsArePictures).
  static std::unique_ptr<PictureParser> forStream(
      const AVCodecParameters& codec, bool unitsArePictures = false);

  virtual ~PictureParser() = default;

  // How many bytes of a packet parse needs to see (0: all of them).
  virtual std::size_t headBytes() const = 0;
  // Whether decoding from a key picture needs a new decoder: the codec's
  // decoder keeps what earlier pictures set, which a flush does not reset,
  // and the keys are chosen for a decoder that has seen nothing.
  virtual bool startsNeedNewDecoder() const { return false; }

  // Fills in picture.kind, key, order, startsPeriod and dropped from the
  // packet's data (at least headBytes() of it, or all of it). picture.key
  // comes in as the container's key flag, which a parser of a codec it
  // cannot read keeps; picture.size, where the reader has set it, as the
  // packet's size (what parse sees may be only its head). headBytes() may
  // change as the headers are read: ask it before each packet.
  virtual void parse(const std::uint8_t* data, std::size_t size,
                     CodedPicture& picture) = 0;
};

}  // namespace zedx::av
