/*
 * Splits H.264 data into NAL units, reads the parameter sets and slice headers in them, and
 * derives picture order counts. Units come from splitNals or readAvcConfig and point into the
 * caller's buffer, which must outlive them. ParameterSets::read stores sets by id, and it has to
 * run before readSliceHeader meets slices that use them, since the sets decide which slice fields
 * exist and how wide they are. OrderCounter::next then takes one header per coded picture in
 * decoding order and carries state between calls; it learns of a memory reset only from headers
 * read with marking on. Damaged headers give no result, while unit lists keep what preceded the
 * damage.
 */
#include "h264_headers.h"

#include <algorithm>
#include <limits>

#include "bit_reader.h"

namespace zedx::av::h264 {
namespace {

constexpr int kRecoveryPointPayload = 6;
// Memory management operations and reference list modifications a slice
// may carry: more is damage (the standard allows 66 and 33).
constexpr int kMaxOperations = 66;
constexpr int kMaxModifications = 33;
// 16 reference frames give at most 32 entries when they are addressed as single fields.
constexpr int kMaxRefIdx = 32;
// Bounds the work readRecoveryPoint does on one unit.
constexpr int kMaxSeiMessages = 64;

// Profiles whose sequence parameter sets carry the chroma format and bit
// depths.
bool hasChromaInfo(std::uint32_t profile) {
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

// Nothing is kept from the list, but it has to be parsed because its length in bits depends on its
// values: once next becomes 0, the remaining entries carry no delta.
void skipScalingList(BitReader& bits, int entries) {
  std::int64_t last = 8;
  std::int64_t next = 8;
  for (int j = 0; j < entries && bits.ok(); ++j) {
    if (next != 0) {
      // The second modulo is needed because % keeps the sign in C++. With last 8, a delta of -8
      // gives 0 and ends the deltas; a delta of -300 gives -36 first and then 220.
      next = ((last + bits.se() + 256) % 256 + 256) % 256;
    }
    if (next != 0) last = next;
  }
}

// Reads only as far as frame_mbs_only_flag, the last field needed here. Values that size later
// reads or shifts are checked at once; running out of data is caught by the one ok() test at the
// end, so nothing read before it counts until then. The id is checked against 32 because the
// caller indexes with it.
std::optional<Sps> readSps(BitReader& bits, std::uint32_t& id) {
  Sps sps;
  const std::uint32_t profile = bits.bits(8);
  bits.skip(8 + 8);  // constraint flags, level
  id = bits.ue();
  if (id >= 32) return std::nullopt;
  // Other profiles go straight on to the frame number size; reading these fields for them would
  // shift everything that follows.
  if (hasChromaInfo(profile)) {
    const std::uint32_t chroma = bits.ue();
    if (chroma > 3) return std::nullopt;
    if (chroma == 3) sps.separateColourPlane = bits.flag();
    // Separately coded colour planes are each treated like monochrome, so the type becomes 0 even
    // though chroma is 3. readSliceHeader relies on this to know that no chroma weights are
    // present.
    sps.chromaArrayType =
        sps.separateColourPlane ? 0 : static_cast<int>(chroma);
    if (bits.ue() > 6 || bits.ue() > 6) return std::nullopt;  // bit depths
    bits.skip(1);  // qpprime_y_zero_transform_bypass_flag
    if (bits.flag()) {
      // The first six lists are 4x4 with 16 entries, the rest 8x8 with 64; 4:4:4 has six of the
      // latter instead of two.
      const int lists = chroma != 3 ? 8 : 12;
      for (int i = 0; i < lists && bits.ok(); ++i) {
        if (bits.flag()) skipScalingList(bits, i < 6 ? 16 : 64);
      }
    }
  }
  const std::uint32_t frameNumBits = bits.ue();
  if (frameNumBits > 12) return std::nullopt;
  // The coded value is 4 less than the width, so 0 to 12 becomes 4 to 16 bits. The order count lsb
  // below follows the same rule.
  sps.log2MaxFrameNum = static_cast<int>(frameNumBits) + 4;
  const std::uint32_t pocType = bits.ue();
  if (pocType > 2) return std::nullopt;
  sps.pocType = static_cast<int>(pocType);
  if (pocType == 0) {
    const std::uint32_t lsbBits = bits.ue();
    if (lsbBits > 12) return std::nullopt;
    sps.log2MaxPocLsb = static_cast<int>(lsbBits) + 4;
  } else if (pocType == 1) {
    sps.deltaPicOrderAlwaysZero = bits.flag();
    sps.offsetForNonRefPic = bits.se();
    sps.offsetForTopToBottomField = bits.se();
    const std::uint32_t cycle = bits.ue();
    if (cycle > 255) return std::nullopt;
    for (std::uint32_t i = 0; i < cycle && bits.ok(); ++i) {
      sps.offsetForRefFrame.push_back(bits.se());
    }
  }
  bits.ue();     // max_num_ref_frames
  bits.skip(1);  // gaps_in_frame_num_value_allowed_flag
  bits.ue();     // pic_width_in_mbs_minus1
  bits.ue();     // pic_height_in_map_units_minus1
  sps.frameMbsOnly = bits.flag();
  if (!bits.ok()) return std::nullopt;
  return sps;
}

// The sequence set it names need not have arrived yet: only the range of spsId is checked here,
// and readSliceHeader looks the set up when a slice needs it.
std::optional<Pps> readPps(BitReader& bits, std::uint32_t& id) {
  Pps pps;
  id = bits.ue();
  const std::uint32_t spsId = bits.ue();
  if (id >= 256 || spsId >= 32) return std::nullopt;
  pps.spsId = static_cast<int>(spsId);
  bits.skip(1);  // entropy_coding_mode_flag
  pps.bottomFieldPicOrderInFramePresent = bits.flag();
  const std::uint32_t groups = bits.ue() + 1ull;
  if (groups > 8) return std::nullopt;
  // Slice group maps are skipped, but each type has its own layout, and a wrong length would spoil
  // the reference counts and flags behind them. Type 1 carries no parameters.
  if (groups > 1) {
    const std::uint32_t mapType = bits.ue();
    if (mapType == 0) {
      for (std::uint32_t i = 0; i < groups; ++i) bits.ue();
    } else if (mapType == 2) {
      for (std::uint32_t i = 0; i + 1 < groups; ++i) {
        bits.ue();
        bits.ue();
      }
    } else if (mapType >= 3 && mapType <= 5) {
      bits.skip(1);
      bits.ue();
    } else if (mapType == 6) {
      const std::uint64_t units = bits.ue() + 1ull;
      // Bits per group id, the base 2 logarithm of groups rounded up: 3 groups need 2 bits, 8
      // groups need 3.
      int idBits = 0;
      while ((1u << idBits) < groups) ++idBits;
      // Stops at the end of the data, however many units it claims.
      bits.skip(static_cast<std::size_t>(units * idBits));
    } else if (mapType != 1) {
      return std::nullopt;
    }
  }
  const std::uint32_t refL0 = bits.ue() + 1ull;
  const std::uint32_t refL1 = bits.ue() + 1ull;
  if (refL0 > kMaxRefIdx || refL1 > kMaxRefIdx) return std::nullopt;
  pps.refIdxL0Default = static_cast<int>(refL0);
  pps.refIdxL1Default = static_cast<int>(refL1);
  pps.weightedPred = bits.flag();
  pps.weightedBipredIdc = static_cast<int>(bits.bits(2));
  bits.se();     // pic_init_qp_minus26
  bits.se();     // pic_init_qs_minus26
  bits.se();     // chroma_qp_index_offset
  bits.skip(2);  // deblocking filter control, constrained intra prediction
  pps.redundantPicCntPresent = bits.flag();
  if (!bits.ok()) return std::nullopt;
  return pps;
}

// ref_pic_list_modification() of one list: false when damaged.
bool skipListModification(BitReader& bits) {
  // Without the flag the list keeps its default order and nothing follows. Otherwise each entry is
  // an operation with one value, and the closing 3 must come within kMaxModifications reads, or
  // the list counts as damaged.
  if (!bits.flag()) return true;
  for (int i = 0; i < kMaxModifications && bits.ok(); ++i) {
    const std::uint32_t idc = bits.ue();
    if (idc == 3) return true;
    if (idc > 5) return false;
    bits.ue();
  }
  return false;
}

// Each reference has a flag for a luma weight and offset and, when chroma is present, another flag
// for two such pairs, one per chroma plane.
void skipWeights(BitReader& bits, int refs, bool chroma) {
  for (int i = 0; i < refs && bits.ok(); ++i) {
    if (bits.flag()) {
      bits.se();
      bits.se();
    }
    if (chroma && bits.flag()) {
      for (int c = 0; c < 4; ++c) bits.se();
    }
  }
}

// dec_ref_pic_marking() of a non-IDR reference picture: whether it holds
// operation 5; nothing when damaged.
std::optional<bool> readMarking(BitReader& bits) {
  // No flag means the sliding window is used, which cannot reset the memory.
  if (!bits.flag()) return false;
  bool reset = false;
  for (int i = 0; i < kMaxOperations && bits.ok(); ++i) {
    const std::uint32_t operation = bits.ue();
    switch (operation) {
      case 0:
        // Zeros read past the end could pass for the closing operation, so the result counts only
        // while the reader is still ok.
        return bits.ok() ? std::optional<bool>(reset) : std::nullopt;
      case 1:
      case 2:
      case 4:
      case 6:
        bits.ue();
        break;
      case 3:
        bits.ue();
        bits.ue();
        break;
      case 5:
        reset = true;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// Damaged streams can claim extreme values; clamping keeps the order counts free of signed
// overflow, which is undefined behaviour. An addition overflows only when both operands have the
// same sign, so the sign of a settles the direction.
std::int64_t saturate(std::int64_t a, std::int64_t b, bool multiply) {
  std::int64_t result = 0;
  const bool overflow = multiply ? __builtin_mul_overflow(a, b, &result)
                                 : __builtin_add_overflow(a, b, &result);
  if (!overflow) return result;
  const bool negative = multiply ? (a < 0) != (b < 0) : a < 0;
  return negative ? std::numeric_limits<std::int64_t>::min()
                  : std::numeric_limits<std::int64_t>::max();
}

std::int64_t add(std::int64_t a, std::int64_t b) {
  return saturate(a, b, false);
}

}  // namespace

// With a lengthSize above 0 each unit is preceded by its big-endian length; with 0 the units are
// separated by start codes. Empty units are left out, so readers can count on the header byte
// being there.
std::vector<Nal> splitNals(const std::uint8_t* data, std::size_t size,
                           int lengthSize) {
  std::vector<Nal> nals;
  if (lengthSize > 0) {
    const auto prefix = static_cast<std::size_t>(lengthSize);
    std::size_t at = 0;
    while (size - at >= prefix) {
      std::size_t length = 0;
      for (std::size_t i = 0; i < prefix; ++i) {
        length = (length << 8) | data[at + i];
      }
      at += prefix;
      // A unit that claims more than is left ends the list, and the units before it are kept. This
      // also keeps at from passing size, so size - at cannot wrap.
      if (length > size - at) break;
      if (length > 0) nals.push_back(Nal{data + at, length});
      at += length;
    }
    return nals;
  }
  std::size_t start = findStartCode(data, size, 0);
  while (start < size) {
    const std::size_t begin = start + 3;
    const std::size_t next = findStartCode(data, size, begin);
    std::size_t end = next;
    // Zero bytes before a start code belong to it, not to the unit.
    while (end > begin && data[end - 1] == 0) --end;
    if (end > begin) nals.push_back(Nal{data + begin, end - begin});
    start = next;
  }
  return nals;
}

// A set that fails to parse leaves the one stored under its id untouched; a good one replaces it.
// Slices read later then use the new set. Units of other types return false as well.
bool ParameterSets::read(const Nal& nal) {
  BitReader bits(nal.data + 1, nal.size - 1, true);
  std::uint32_t id = 0;
  if (nal.type() == kSequenceParameters) {
    std::optional<Sps> read = readSps(bits, id);
    if (!read) return false;
    sps[id] = std::move(read);
    return true;
  }
  if (nal.type() == kPictureParameters) {
    std::optional<Pps> read = readPps(bits, id);
    if (!read) return false;
    pps[id] = read;
    return true;
  }
  return false;
}

// With marking off, the header is read only up to the fields that order counting uses, and
// resetsMemory stays at its default. With it on, a non-IDR reference slice is parsed on through
// everything that precedes its marking, since no field can be reached without reading those before
// it.
std::optional<SliceHeader> readSliceHeader(const Nal& nal,
                                           const ParameterSets& sets,
                                           bool marking) {
  BitReader bits(nal.data + 1, nal.size - 1, true);
  SliceHeader slice;
  slice.idr = nal.type() == kIdrSlice;
  slice.refIdc = nal.refIdc();
  slice.firstMb = bits.ue();
  const std::uint32_t type = bits.ue();
  const std::uint32_t ppsId = bits.ue();
  if (!bits.ok() || type > 9 || ppsId >= 256 || !sets.pps[ppsId]) {
    return std::nullopt;
  }
  // Types 5 to 9 repeat 0 to 4 with the promise that the whole picture uses that type, so 7
  // becomes 2.
  slice.sliceType = static_cast<int>(type % 5);
  slice.ppsId = static_cast<int>(ppsId);
  const Pps& pps = *sets.pps[ppsId];
  if (!sets.sps[pps.spsId]) return std::nullopt;
  const Sps& sps = *sets.sps[pps.spsId];
  if (sps.separateColourPlane) bits.skip(2);
  slice.frameNum = bits.bits(sps.log2MaxFrameNum);
  if (!sps.frameMbsOnly) {
    slice.fieldPic = bits.flag();
    if (slice.fieldPic) slice.bottomField = bits.flag();
  }
  if (slice.idr) slice.idrPicId = bits.ue();
  // A single field has no second field whose offset could be sent.
  const bool bottomDelta =
      pps.bottomFieldPicOrderInFramePresent && !slice.fieldPic;
  if (sps.pocType == 0) {
    slice.pocLsb = bits.bits(sps.log2MaxPocLsb);
    if (bottomDelta) slice.deltaPocBottom = bits.se();
  } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
    slice.deltaPoc[0] = bits.se();
    if (bottomDelta) slice.deltaPoc[1] = bits.se();
  }
  if (pps.redundantPicCntPresent) slice.redundantPicCnt = bits.ue();
  if (!bits.ok()) return std::nullopt;
  // A picture that is no reference has no marking, and an IDR picture resets everything by itself,
  // so neither needs the rest.
  if (!marking || slice.refIdc == 0 || slice.idr) return slice;

  const bool b = slice.sliceType == kB;
  const bool intra = slice.sliceType == kI || slice.sliceType == kSi;
  if (b) bits.skip(1);  // direct_spatial_mv_pred_flag
  int refL0 = pps.refIdxL0Default;
  int refL1 = pps.refIdxL1Default;
  if (!intra && bits.flag()) {
    // The sum is made in 64 bits and capped at 99 before narrowing, so a huge count cannot wrap
    // into a valid one; 99 is then refused by the limit below.
    refL0 = static_cast<int>(std::min<std::uint64_t>(bits.ue() + 1ull, 99));
    if (b) {
      refL1 = static_cast<int>(std::min<std::uint64_t>(bits.ue() + 1ull, 99));
    }
    if (refL0 > kMaxRefIdx || refL1 > kMaxRefIdx) return std::nullopt;
  }
  if (!intra && !skipListModification(bits)) return std::nullopt;
  if (b && !skipListModification(bits)) return std::nullopt;
  const bool predicted = slice.sliceType == kP || slice.sliceType == kSp;
  // Only explicit weighting sends a table: weightedBipredIdc 2 derives its weights and adds no
  // bits to the header.
  if ((pps.weightedPred && predicted) || (pps.weightedBipredIdc == 1 && b)) {
    bits.ue();  // luma_log2_weight_denom
    const bool chroma = sps.chromaArrayType != 0;
    if (chroma) bits.ue();
    skipWeights(bits, refL0, chroma);
    if (b) skipWeights(bits, refL1, chroma);
  }
  const std::optional<bool> reset = readMarking(bits);
  if (!reset || !bits.ok()) return std::nullopt;
  slice.resetsMemory = *reset;
  return slice;
}

// Returns the recovery frame count of the first recovery point message in the unit, or nothing
// when there is none or the data ends early.
std::optional<std::uint32_t> readRecoveryPoint(const Nal& nal) {
  BitReader bits(nal.data + 1, nal.size - 1, true);
  for (int message = 0; message < kMaxSeiMessages; ++message) {
    // A copy of the reader looks ahead, so a byte that turns out to be a message type is still
    // unread for the loop below.
    BitReader ahead = bits;
    if (ahead.bits(8) == 0x80 || !ahead.ok()) break;  // trailing bits
    std::uint32_t type = 0;
    std::uint32_t byte = 0;
    while ((byte = bits.bits(8)) == 0xFF && bits.ok()) type += 255;
    // Type and size are sums of bytes, where 0xFF means that another follows: FF 05 is 255 + 5 =
    // 260.
    type += byte;
    std::uint64_t size = 0;
    while ((byte = bits.bits(8)) == 0xFF && bits.ok()) size += 255;
    size += byte;
    if (!bits.ok()) break;
    if (type == kRecoveryPointPayload) {
      const std::uint32_t count = bits.ue();
      if (!bits.ok()) break;
      return count;
    }
    bits.skip(static_cast<std::size_t>(size * 8));
  }
  return std::nullopt;
}

// Reads the avcC record. A wrong version or fewer than 7 bytes gives nothing; a record cut off
// later gives the sets found up to there.
std::optional<AvcConfig> readAvcConfig(const std::uint8_t* data,
                                       std::size_t size) {
  if (size < 7 || data[0] != 1) return std::nullopt;
  AvcConfig config;
  // The low two bits hold the size of the length prefix minus one, so 3 means 4 bytes. The result
  // is what splitNals takes as lengthSize.
  config.lengthSize = (data[4] & 3) + 1;
  std::size_t at = 5;
  for (int kind = 0; kind < 2 && at < size; ++kind) {
    // First the sequence parameter sets (count in 5 bits), then the picture
    // parameter sets (count in 8 bits).
    const int count = kind == 0 ? data[at] & 0x1F : data[at];
    ++at;
    for (int i = 0; i < count; ++i) {
      if (size - at < 2) return config;
      const std::size_t length = (std::size_t{data[at]} << 8) | data[at + 1];
      at += 2;
      if (length > size - at) return config;
      if (length > 0) config.parameterSets.push_back(Nal{data + at, length});
      at += length;
    }
  }
  return config;
}

OrderCounter::Counts OrderCounter::next(const Sps& sps,
                                        const SliceHeader& slice) {
  const std::int64_t maxFrameNum = std::int64_t{1} << sps.log2MaxFrameNum;
  const bool top = !slice.fieldPic || !slice.bottomField;
  const bool bottom = !slice.fieldPic || slice.bottomField;
  std::int64_t frameNumOffset = 0;
  if (!slice.idr) {
    // A frame number below the previous one means the counter wrapped: with maxFrameNum 16, going
    // from 15 to 0 raises the offset by 16. Types 1 and 2 build their counts on this.
    frameNumOffset = prevFrameNum > slice.frameNum
                         ? add(prevFrameNumOffset, maxFrameNum)
                         : prevFrameNumOffset;
  }
  Counts counts;
  std::int64_t msb = 0;
  if (sps.pocType == 0) {
    if (slice.idr) {
      prevMsb = 0;
      prevLsb = 0;
    }
    const std::int64_t maxLsb = std::int64_t{1} << sps.log2MaxPocLsb;
    const std::int64_t lsb = slice.pocLsb;
    msb = prevMsb;
    // Only the low bits are sent, so a jump of half the range or more is taken as a wrap. With
    // maxLsb 16 and prevMsb 0, lsb 2 after 14 gives msb 16 and a count of 18. The other branch
    // undoes a wrap for a picture shown earlier: lsb 14 after 2 with prevMsb 16 gives msb 0 and a
    // count of 14.
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
      msb = add(prevMsb, maxLsb);
    } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
      msb = add(prevMsb, -maxLsb);
    }
    if (top) counts.top = add(msb, lsb);
    if (!slice.fieldPic) {
      counts.bottom = add(counts.top, slice.deltaPocBottom);
    } else if (bottom) {
      counts.bottom = add(msb, lsb);
    }
  } else if (sps.pocType == 1) {
    const auto cycle = static_cast<std::int64_t>(sps.offsetForRefFrame.size());
    std::int64_t absFrameNum =
        cycle != 0 ? add(frameNumOffset, slice.frameNum) : 0;
    // A picture that is no reference starts from the expected count of the frame before it;
    // offsetForNonRefPic then moves it from there.
    if (slice.refIdc == 0 && absFrameNum > 0) --absFrameNum;
    std::int64_t expected = 0;
    if (absFrameNum > 0) {
      std::int64_t perCycle = 0;
      for (std::int32_t offset : sps.offsetForRefFrame) {
        perCycle += offset;
      }
      // Whole cycles first, then the offsets of the unfinished one. With offsets 2 and 4 and
      // absFrameNum 4, one whole cycle gives 6, and inCycle 1 adds 2 and 4, making 12.
      expected = saturate((absFrameNum - 1) / cycle, perCycle, true);
      const std::int64_t inCycle = (absFrameNum - 1) % cycle;
      for (std::int64_t i = 0; i <= inCycle; ++i) {
        expected = add(expected, sps.offsetForRefFrame[i]);
      }
    }
    if (slice.refIdc == 0) expected = add(expected, sps.offsetForNonRefPic);
    if (!slice.fieldPic) {
      counts.top = add(expected, slice.deltaPoc[0]);
      counts.bottom = add(add(counts.top, sps.offsetForTopToBottomField),
                          slice.deltaPoc[1]);
    } else if (top) {
      counts.top = add(expected, slice.deltaPoc[0]);
    } else {
      counts.bottom =
          add(add(expected, sps.offsetForTopToBottomField), slice.deltaPoc[0]);
    }
  } else {
    std::int64_t count = 0;
    if (!slice.idr) {
      // Type 2 shows pictures in decoding order: at frame number 3 with no offset a reference
      // picture counts 6, and one that is no reference counts 5.
      count = saturate(add(frameNumOffset, slice.frameNum), 2, true);
      if (slice.refIdc == 0) count = add(count, -1);
    }
    counts.top = count;
    counts.bottom = count;
  }

  if (slice.resetsMemory) {
    // Once decoded, the picture counts from 0 and so does what follows.
    const std::int64_t temp = !slice.fieldPic
                                  ? std::min(counts.top, counts.bottom)
                              : top ? counts.top
                                    : counts.bottom;
    // A frame with counts 20 and 21 ends up with 0 and 1, so the distance between its fields
    // survives.
    counts.top = add(counts.top, -temp);
    counts.bottom = add(counts.bottom, -temp);
  }
  // Later lsb values are relative to the last reference picture, so others must leave this state
  // alone. After a reset the top count just rebased takes the place of the lsb, or 0 after a
  // bottom field.
  if (slice.refIdc != 0 && sps.pocType == 0) {
    if (slice.resetsMemory) {
      prevMsb = 0;
      prevLsb = slice.fieldPic && slice.bottomField ? 0 : counts.top;
    } else {
      prevMsb = msb;
      prevLsb = slice.pocLsb;
    }
  }
  // Unlike the lsb state, this follows every picture, reference or not. After a reset the next
  // picture is compared with frame number 0.
  prevFrameNumOffset = slice.resetsMemory ? 0 : frameNumOffset;
  prevFrameNum = slice.resetsMemory ? 0 : slice.frameNum;
  return counts;
}

}  // namespace zedx::av::h264
