// The parts of H.264 a picture's kind and order need: the NAL units of a
// packet (Annex B start codes, or lengths as avcC extradata sets them),
// sequence and picture parameter sets, slice headers up to the reference
// marking, recovery point messages, and the picture order count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zedx::av::h264 {

enum NalType : int {
  kSlice = 1,
  kIdrSlice = 5,
  kSei = 6,
  kSequenceParameters = 7,
  kPictureParameters = 8,
};

// slice_type modulo 5.
enum SliceType : int { kP = 0, kB = 1, kI = 2, kSp = 3, kSi = 4 };

struct Nal {
  const std::uint8_t* data = nullptr;  // from the NAL header byte on
  std::size_t size = 0;
  int type() const { return data[0] & 0x1F; }
  int refIdc() const { return (data[0] >> 5) & 3; }
};

// The NAL units of a packet (lengthSize 0: start codes, else the bytes of
// each unit's length), empty ones left out. Stops at a length that runs
// past the packet.
std::vector<Nal> splitNals(const std::uint8_t* data, std::size_t size,
                           int lengthSize);

struct Sps {
  int chromaArrayType = 1;
  bool separateColourPlane = false;
  int log2MaxFrameNum = 4;
  int pocType = 0;
  int log2MaxPocLsb = 4;
  bool deltaPicOrderAlwaysZero = false;
  std::int32_t offsetForNonRefPic = 0;
  std::int32_t offsetForTopToBottomField = 0;
  std::vector<std::int32_t> offsetForRefFrame;
  bool frameMbsOnly = true;
};

struct Pps {
  int spsId = 0;
  bool bottomFieldPicOrderInFramePresent = false;
  int refIdxL0Default = 1;  // num_ref_idx_l0_default_active_minus1 + 1
  int refIdxL1Default = 1;
  bool weightedPred = false;
  int weightedBipredIdc = 0;
  bool redundantPicCntPresent = false;
};

// The parameter sets seen so far, by id; a later set of an id replaces the
// earlier one.
struct ParameterSets {
  std::array<std::optional<Sps>, 32> sps;
  std::array<std::optional<Pps>, 256> pps;
  // Reads a sequence or picture parameter set NAL unit; false when it is
  // damaged (the set of its id is then left as it was).
  bool read(const Nal& nal);
};

struct SliceHeader {
  std::uint32_t firstMb = 0;
  int sliceType = kI;
  int ppsId = 0;
  std::uint32_t frameNum = 0;
  bool fieldPic = false;
  bool bottomField = false;
  bool idr = false;
  int refIdc = 0;
  std::uint32_t idrPicId = 0;
  std::uint32_t pocLsb = 0;
  std::int32_t deltaPocBottom = 0;
  std::int32_t deltaPoc[2] = {0, 0};
  std::uint32_t redundantPicCnt = 0;
  // A memory management operation 5 (all references dropped, the picture
  // order count starts again).
  bool resetsMemory = false;
};

// Reads a slice NAL unit's header (type 1 or 5) against the parameter sets
// seen. With `marking`, on through the reference lists and weights to the
// reference marking (for resetsMemory); otherwise it stops after the
// fields of the picture order count. Nothing when the header is damaged or
// names a parameter set not seen.
std::optional<SliceHeader> readSliceHeader(const Nal& nal,
                                           const ParameterSets& sets,
                                           bool marking);

// The recovery_frame_cnt of a recovery point message in an SEI NAL unit;
// nothing when it holds none.
std::optional<std::uint32_t> readRecoveryPoint(const Nal& nal);

// The NAL length size and parameter sets of avcC extradata; nothing when
// the bytes are not avcC (Annex B extradata starts with a start code).
struct AvcConfig {
  int lengthSize = 4;
  std::vector<Nal> parameterSets;
};
std::optional<AvcConfig> readAvcConfig(const std::uint8_t* data,
                                       std::size_t size);

// The picture order count of each picture, in decoding order, as the
// standard's clause 8.2.1 computes it, kept across pictures.
class OrderCounter {
 public:
  struct Counts {
    std::int64_t top = 0;
    std::int64_t bottom = 0;
  };

  // The field order counts of the picture whose first slice is `slice`;
  // a field picture has only the count of its own parity. After a memory
  // management operation 5 the counts are those the standard sets once the
  // picture is decoded (the smaller one 0).
  Counts next(const Sps& sps, const SliceHeader& slice);

 private:
  // Of the previous reference picture (type 0), or previous picture.
  std::int64_t prevMsb = 0;
  std::int64_t prevLsb = 0;
  std::int64_t prevFrameNumOffset = 0;
  std::int64_t prevFrameNum = 0;
};

}  // namespace zedx::av::h264
