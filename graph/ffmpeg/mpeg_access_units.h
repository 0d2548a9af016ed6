// The access units of an MPEG-1/2 video elementary stream: one coded frame
// each, split at start codes by the rules of FFmpeg's parser, so that each
// unit is exactly the packet FFmpeg's decoder would be given for its frame.
// A unit begins where the one before it ended (the stream's first at its
// first byte) and ends at the first start code after its slices that is no
// slice (a sequence, GOP or picture header, normally), or just after a
// sequence end code; the two fields of an MPEG-2 field picture pair are one
// unit. The stream comes in pieces of any size, in order, and is never
// copied except for the bytes handed out: the first bytes of each unit (or
// all of them) and the sequence headers.
//
// Threads: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace zedx::av {

// What a sequence header and its MPEG-2 sequence extension say.
struct MpegSequence {
  int width = 0;
  int height = 0;
  int frameRateCode = 0;
  // The sequence extension follows: MPEG-2.
  bool mpeg2 = false;
  bool progressive = true;
  int frameRateN = 0;
  int frameRateD = 0;

  // The frame rate, as FFmpeg's decoder takes it (MPEG-1's table, times
  // (n + 1) / (d + 1) for MPEG-2); empty for a code the table lacks.
  std::optional<AVRational> frameRate() const;
  // Macroblock rows of a frame picture, or of one field of a field picture.
  int macroblockRows(bool fieldPicture) const;
};

// The sequence header at data (from its start code), with the extensions
// after it; empty when it is too short to hold one.
std::optional<MpegSequence> readSequence(const std::uint8_t* data,
                                         std::size_t size);

class AccessUnitSplitter {
 public:
  // A unit larger than this is damage (a coded picture is bounded by its
  // decoder buffer, a few megabytes at most), and is not listed.
  static constexpr std::int64_t kLargestUnit = 16 << 20;

  struct Unit {
    // Offsets in the stream: where the unit begins and its bytes.
    std::int64_t start = 0;
    std::int64_t size = 0;
    // It holds a picture, is no larger than kLargestUnit and, for the
    // stream's last unit, looks complete: a unit to list.
    bool listed = false;
  };

  class Listener {
   public:
    // The first byte of a picture start code is at stream offset `at`.
    virtual void pictureStarts(std::int64_t at) = 0;
    // A unit has ended. head: its first bytes, as many as setHeadBytes asked
    // for (all of them for 0, or when the unit is shorter); the listener may
    // take them (swap), the splitter clears them after the call.
    virtual void unitEnds(const Unit& unit,
                          std::vector<std::uint8_t>& head) = 0;
    // The headers a decoder starting at the next picture would need have
    // changed: the sequence header and its extensions, followed by the
    // latest quantiser matrix extension seen since, if any.
    virtual void headersChange(const std::vector<std::uint8_t>& headers) = 0;

   protected:
    ~Listener() = default;
  };

  explicit AccessUnitSplitter(Listener& listener);

  // How many first bytes of each unit to hand out (0: all); at least
  // kFingerprintBytes are kept in any case.
  void setHeadBytes(std::size_t count);
  static constexpr std::size_t kFingerprintBytes = 64;

  // The stream's next bytes.
  void feed(const std::uint8_t* data, std::size_t size);
  // The stream ends here: the unit in progress is listed when it looks
  // complete (never when truncated: the container says it was cut short).
  // A unit that no start code ends is taken as complete when its last slice
  // starts on its picture's last macroblock row; MPEG-2 requires a slice to
  // start every row, and for MPEG-1 the rule holds where every earlier
  // picture of the stream kept it.
  void finish(bool truncated);

  // Stream bytes fed so far. Events while a piece is fed name offsets no
  // more than 3 bytes before it (a start code's prefix may begin in the
  // piece before).
  std::int64_t position() const { return fed; }
  // The stream's first sequence header.
  const std::optional<MpegSequence>& firstSequence() const { return first; }

 private:
  enum class Capture { None, SequenceGroup, Extension };

  std::size_t onStartCode(std::size_t codeIndex);
  void onExtensionByte(std::uint8_t byte);
  void copyUpTo(std::int64_t end);
  void endUnit(std::int64_t end, bool complete);
  void beginCapture(Capture kind, std::int64_t at, std::uint8_t code);
  void endCapture(std::int64_t at);
  void publishHeaders();
  void notePictureRows();

  Listener& listener;
  std::size_t headWanted = kFingerprintBytes;

  // The piece being fed and the stream's bytes before it.
  const std::uint8_t* chunk = nullptr;
  std::int64_t chunkStart = 0;
  std::int64_t fed = 0;
  // Stream bytes before this offset have been copied where wanted.
  std::int64_t copiedTo = 0;

  // Start code search: zero bytes just before the next byte that may begin
  // a prefix (0 to 2); a prefix whose code byte comes next; a byte FFmpeg's
  // parser steps over unseen; bytes of an extension header still to read.
  int zeros = 0;
  bool codePending = false;
  bool skipByte = false;
  int extensionByte = -1;

  // FFmpeg's frame_start_found: 0 looking for the picture's slices, 1 and 3
  // reading a picture coding extension, 2 between a first field and its
  // second, 4 after the slices, looking for the unit's end.
  int phase = 0;

  // The unit in progress.
  std::int64_t unitStart = 0;
  std::vector<std::uint8_t> head;
  bool hasPicture = false;
  bool fieldPicture = false;
  int lastSlice = 0;

  // Headers being copied and the headers in force.
  Capture capture = Capture::None;
  std::int64_t captureStart = 0;
  std::vector<std::uint8_t> captured;
  std::vector<std::uint8_t> sequenceGroup;
  std::vector<std::uint8_t> matrixExtension;
  std::vector<std::uint8_t> published;
  std::optional<MpegSequence> first;
  std::optional<MpegSequence> current;

  // Complete pictures seen, and whether each had a slice on its last row.
  std::int64_t picturesSeen = 0;
  bool everyLastRowSliced = true;
  bool finished = false;
};

}  // namespace zedx::av
