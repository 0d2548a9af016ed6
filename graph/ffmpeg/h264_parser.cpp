// H.264: the picture order count, IDR pictures and memory management
// operation 5, the kind from the slice types, in Annex B or length-prefixed
// form, with FFmpeg's decoder's rules for what it returns:
// - a packet starting with the second field of a pair whose first field
//   came in the packet before returns no picture of its own;
// - before the first IDR picture nothing is shown unless a recovery point
//   message names a picture (recovery_frame_cnt frames on); then that
//   picture and what is shown after it are, the pictures shown before it
//   (an open GOP's leading pictures) are not.
// Only IDR pictures are keys: a recovery point does not drop references.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "h264_headers.h"
#include "picture_parsers.h"

namespace zedx::av {
namespace {

using namespace h264;

// What a picture's first slice says of it, once counted.
struct Entry {
  std::int64_t order = 0;
  bool secondField = false;  // completes the pair of an earlier field
  bool dropped = false;
};

// The picture whose slices are being read.
struct OpenPicture {
  SliceHeader header;
  Entry entry;
  bool intra = true;
  bool bidirectional = false;
};

struct Field {
  bool bottom = false;
  std::uint32_t frameNum = 0;
  std::int64_t order = 0;
  bool dropped = false;
};

struct RecoveryPoint {
  std::int64_t period = 0;
  std::int64_t order = 0;
};

class H264Parser final : public PictureParser {
 public:
  explicit H264Parser(const AVCodecParameters& codec) {
    if (codec.extradata == nullptr || codec.extradata_size <= 0) return;
    const auto size = static_cast<std::size_t>(codec.extradata_size);
    if (std::optional<AvcConfig> config =
            readAvcConfig(codec.extradata, size)) {
      lengthSize = config->lengthSize;
      for (const Nal& nal : config->parameterSets) sets.read(nal);
    } else {
      for (const Nal& nal : splitNals(codec.extradata, size, 0)) {
        sets.read(nal);
      }
    }
  }

  // Slices of a second field, and parameter sets, may come anywhere.
  std::size_t headBytes() const override { return 0; }

  void parse(const std::uint8_t* data, std::size_t size,
             CodedPicture& picture) override {
    if (startParse(size, picture)) return;
    picture.key = false;
    bool recorded = false;
    std::optional<OpenPicture> open;
    const auto close = [&]() {
      if (!open) return;
      record(*open, picture, recorded);
      recorded = true;
      open.reset();
    };
    for (const Nal& nal : splitNals(data, size, lengthSize)) {
      if ((nal.data[0] & 0x80) != 0) continue;  // forbidden_zero_bit
      const int type = nal.type();
      if (type == kSequenceParameters || type == kPictureParameters) {
        sets.read(nal);
      } else if (type == kSei) {
        if (std::optional<std::uint32_t> count = readRecoveryPoint(nal)) {
          recoveryCount = count;
        }
      } else if (type == kSlice || type == kIdrSlice) {
        std::optional<SliceHeader> slice = readSliceHeader(nal, sets, false);
        // Redundant slices are ignored, as the decoder does.
        if (!slice || slice->redundantPicCnt > 0) continue;
        if (!open || slice->firstMb == 0) {
          close();
          if (slice->refIdc != 0 && !slice->idr) {
            if (std::optional<SliceHeader> marked =
                    readSliceHeader(nal, sets, true)) {
              slice = marked;
            }
          }
          open = OpenPicture{*slice, start(*slice)};
        }
        open->intra =
            open->intra && (slice->sliceType == kI || slice->sliceType == kSi);
        open->bidirectional = open->bidirectional || slice->sliceType == kB;
      }
    }
    close();
    // Parameter sets or messages alone: no picture.
    if (!recorded) picture.dropped = true;
  }

 private:
  // Counts a picture at its first slice and pairs fields.
  Entry start(const SliceHeader& slice) {
    const Sps& sps = *sets.sps[sets.pps[slice.ppsId]->spsId];
    const OrderCounter::Counts counts = counter.next(sps, slice);
    Entry entry;
    entry.order = !slice.fieldPic     ? std::min(counts.top, counts.bottom)
                  : slice.bottomField ? counts.bottom
                                      : counts.top;
    if (slice.fieldPic && pending && pending->bottom != slice.bottomField &&
        pending->frameNum == slice.frameNum) {
      entry.secondField = true;
      entry.order = std::min(entry.order, pending->order);
      entry.dropped = pending->dropped;
      pending.reset();
      return entry;
    }
    entry.dropped = !recovers(slice, sps, entry.order);
    if (slice.fieldPic) {
      pending =
          Field{slice.bottomField, slice.frameNum, entry.order, entry.dropped};
    } else {
      pending.reset();
    }
    return entry;
  }

  // Whether the decoder returns the picture (frame or first field), as it
  // follows IDR pictures and recovery point messages.
  bool recovers(const SliceHeader& slice, const Sps& sps, std::int64_t order) {
    if (slice.idr || slice.resetsMemory) ++period;
    const std::uint32_t frameMask = (1u << sps.log2MaxFrameNum) - 1;
    if (recoveryCount) {
      const std::uint32_t count = *recoveryCount;
      if (slice.frameNum != count || slice.sliceType != kI) {
        validRecovery = true;
      }
      if (!recoveryFrame ||
          ((*recoveryFrame - slice.frameNum) & frameMask) > count) {
        recoveryFrame = validRecovery ? (slice.frameNum + count) & frameMask
                                      : slice.frameNum;
      }
      recoveryCount.reset();
    }
    if (slice.idr) {
      recoveryFrame.reset();
      sinceIdr = true;
      return true;
    }
    if (recoveryFrame && *recoveryFrame == slice.frameNum &&
        slice.refIdc != 0) {
      recoveryFrame.reset();
      if (!sinceIdr) recovery = RecoveryPoint{period, order};
      return true;
    }
    if (sinceIdr) return true;
    return recovery && (period != recovery->period || order >= recovery->order);
  }

  // Fills the packet's record from its first picture; a second field in
  // the same packet only lowers the order to the pair's.
  static void record(const OpenPicture& open, CodedPicture& picture,
                     bool recorded) {
    const auto order = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        open.entry.order, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max()));
    if (recorded) {
      if (open.entry.secondField) {
        picture.order = std::min(picture.order, order);
      }
      return;
    }
    picture.kind = open.intra           ? PictureKind::Intra
                   : open.bidirectional ? PictureKind::Bidirectional
                                        : PictureKind::Predicted;
    picture.order = order;
    picture.dropped = open.entry.secondField || open.entry.dropped;
    if (open.entry.secondField) return;
    picture.key = open.header.idr;
    picture.startsPeriod = open.header.idr || open.header.resetsMemory;
  }

  int lengthSize = 0;
  ParameterSets sets;
  OrderCounter counter;
  std::optional<Field> pending;
  std::optional<std::uint32_t> recoveryCount;
  std::optional<std::uint32_t> recoveryFrame;
  bool validRecovery = false;
  bool sinceIdr = false;
  std::int64_t period = 0;  // IDR pictures and resets so far
  std::optional<RecoveryPoint> recovery;
};

}  // namespace

std::unique_ptr<PictureParser> makeH264Parser(const AVCodecParameters& codec) {
  return std::make_unique<H264Parser>(codec);
}

}  // namespace zedx::av
