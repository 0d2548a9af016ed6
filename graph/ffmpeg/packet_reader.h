// The video packets of one file, in decoding order: listed once by a scan
// that never decodes, and read again for decoding by their place in that
// list. Each container has its own reader (AVI from its verified index or
// its chunks, MPEG program and elementary streams from their start codes,
// ASF through FFmpeg's demuxer); the picture index is built on any of them.
//
// Threads: one thread at a time (the graph's decoding thread during a run,
// the host between runs). The file is shared with the graph's other readers
// of it and read only with RegularFile::readAt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "coded_picture.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

class PacketReader {
 public:
  enum class Step {
    // Done what was asked.
    Ready,
    // Nothing more: the stream ends here (scan), or picture `number` is not
    // there (read: the file changed since the scan).
    End,
    // The stop flag given to the reader was set; calling again once it is
    // cleared goes on where it left off.
    Interrupted,
    // The data cannot be read or does not match the scan's record (read).
    Failed,
  };

  virtual ~PacketReader() = default;

  // The time base of CodedPicture::pts.
  virtual AVRational timeBase() const = 0;
  // The constant rate the stream's frames are shown at, where the container
  // times frames by it (AVI: the stream header's rate and scale; MPEG: the
  // sequence header's frame rate); empty where each frame carries its own
  // time (ASF).
  virtual std::optional<AVRational> frameRate() const = 0;
  // Whether the stream's headers change along it (files joined end to end,
  // damaged headers): a decoder that has seen headers elsewhere may then
  // decode a picture otherwise than one that came to it from a start, so
  // each start needs a new decoder (given the headers in force there by a
  // fresh read).
  virtual bool headersVary() const { return false; }
  // Where they vary: whether picture `number` (listed) is the first under
  // headers other than the pictures before it. Decoding does not go on
  // across such a place: it starts there anew, as a start there would.
  virtual bool headersChangeAt(std::int64_t /*number*/) const { return false; }
  // Whether a fresh read of any picture carries the headers in force for
  // it, so that a decoder needs none from elsewhere.
  virtual bool headersInPackets() const { return false; }
  // Whether every packet is exactly one frame's access unit (split from an
  // elementary stream), never several pictures the container put together.
  virtual bool unitsArePictures() const { return false; }
  // How many pictures the scan will list, where the container states it and
  // the data has confirmed it before any scan (AVI: a verified index, or a
  // walk of its chunks); empty otherwise.
  virtual std::optional<std::int64_t> listedAhead() const {
    return std::nullopt;
  }

  // Called for each picture found: its record (pos, offset, size, check,
  // pts and the container's key flag in `key` filled in; the caller's
  // parser fills in the rest) and its data, of which at least `headBytes`
  // are given (all of it when headBytes is 0, or when the packet is
  // shorter). data is valid during the call only.
  using Found = std::function<void(CodedPicture& picture,
                                   const std::uint8_t* data, std::size_t size)>;
  // Lists the next pictures in decoding order, calling found for each, at
  // most `limit` of them, and returns Ready; End (and no call) once the
  // stream has no more. The scan keeps its own place: reads in between do
  // not move it.
  virtual Step scan(std::size_t limit, std::size_t headBytes,
                    const Found& found) = 0;

  // The packet of picture `number` (pictures[number], listed by the scan)
  // into packet, ready for the decoder. fresh: decoding starts at this
  // picture (after a flush), so the reader prepends whatever the decoder
  // needs and has not seen (MPEG: the sequence header in force). Reading
  // number + 1 next is the cheap sequential case; any other number seeks.
  virtual Step read(const std::vector<CodedPicture>& pictures,
                    std::int64_t number, bool fresh, AVPacket* packet) = 0;
};

}  // namespace zedx::av
