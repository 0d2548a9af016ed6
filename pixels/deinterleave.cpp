/*
 * Splits packed 3-channel bytes into three planes and joins them again. A plain loop defines the
 * result. On x86, SSSE3 and AVX2 versions do the same work with byte shuffles, 16 or 32 pixels at
 * a time, and hand the leftover pixels down: AVX2 to SSSE3, SSSE3 to the plain loop. The CPU is
 * checked once during static initialisation, and the two chosen function pointers are then used by
 * the public functions through runSplit, where null means the plain loop.
 */
#include "pixels/deinterleave.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// GCC and Clang define these macros on x86, and the fast path relies on their target attributes
// and __builtin_cpu_supports. Everywhere else only the plain loop is built.
#define QF_HAVE_SSSE3_PATH 1
#endif

namespace qf_pixels {

// Besides being the reference, this finishes the last 0 to 15 pixels of the vector loops, so it
// has to accept a count of zero, for which it touches no memory.
void deinterleaveReference(const std::uint8_t* source, std::size_t pixels,
                           std::uint8_t* plane0, std::uint8_t* plane1,
                           std::uint8_t* plane2) noexcept {
  for (std::size_t i = 0; i < pixels; ++i) {
    plane0[i] = source[3 * i];
    plane1[i] = source[3 * i + 1];
    plane2[i] = source[3 * i + 2];
  }
}

#ifdef QF_HAVE_SSSE3_PATH
namespace {

// pshufb control that gathers channel `channel` of 16 pixels (48 bytes in
// three vectors) from vector `part`; lanes of other vectors read as zero
// (high bit set), so OR-ing the three shuffles gives the plane's 16 bytes.
constexpr std::array<std::int8_t, 16> shuffleControl(int channel, int part) {
  std::array<std::int8_t, 16> control{};
  for (int lane = 0; lane < 16; ++lane) {
    // Position of this pixel's channel within the 48 bytes. For channel 1, lane 4 wants byte 13,
    // which is index 13 of part 0; lane 5 wants byte 16, which is index 0 of part 1, so part 0
    // gets -128 there.
    const int byte = 3 * lane + channel;
    control[lane] = byte / 16 == part ? static_cast<std::int8_t>(byte % 16)
                                      : static_cast<std::int8_t>(-128);
  }
  return control;
}

template <int channel>
struct Controls {
  // The 16-byte alignment is required by the aligned loads in gather and bothLanes, which fault on
  // an unaligned address.
  alignas(16) static constexpr std::array<std::int8_t, 16> part[3] = {
      shuffleControl(channel, 0), shuffleControl(channel, 1),
      shuffleControl(channel, 2)};
};

template <int channel>
__attribute__((target("ssse3"))) inline __m128i gather(__m128i a, __m128i b,
                                                       __m128i c) {
  const auto load = [](const std::array<std::int8_t, 16>& control) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(control.data()));
  };
  // Every output byte comes from exactly one of the three vectors and is zero in the other two, so
  // the order of the ORs does not matter.
  return _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(a, load(Controls<channel>::part[0])),
                   _mm_shuffle_epi8(b, load(Controls<channel>::part[1]))),
      _mm_shuffle_epi8(c, load(Controls<channel>::part[2])));
}

__attribute__((target("ssse3"))) void deinterleaveSsse3(
    const std::uint8_t* source, std::size_t pixels, std::uint8_t* plane0,
    std::uint8_t* plane1, std::uint8_t* plane2) noexcept {
  std::size_t i = 0;
  // A block reads exactly the 48 bytes of its 16 pixels, so the loads never run past the end of
  // source. Written as i + 16 <= pixels because pixels - 16 would wrap for a short input.
  for (; i + 16 <= pixels; i += 16) {
    const std::uint8_t* in = source + 3 * i;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i c =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane0 + i),
                     gather<0>(a, b, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane1 + i),
                     gather<1>(a, b, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane2 + i),
                     gather<2>(a, b, c));
  }
  deinterleaveReference(source + 3 * i, pixels - i, plane0 + i, plane1 + i,
                        plane2 + i);
}

// The same shuffles on 32 pixels: each 128-bit lane holds 16 pixels (the
// first lane pixels 0-15, the second 16-31), since vpshufb stays within
// its lane. A quarter less time than the SSSE3 loop per 1280x720 picture.
__attribute__((target("avx2"))) inline __m256i bothLanes(
    const std::array<std::int8_t, 16>& control) {
  // vpshufb indexes each 128-bit lane separately, so the 16-pixel control is simply repeated in
  // both lanes.
  return _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(control.data())));
}

// Bytes low..low+15 in the first lane, low+48..low+63 in the second.
__attribute__((target("avx2"))) inline __m256i lanePair(
    const std::uint8_t* low) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + 48)), 1);
}

template <int channel>
__attribute__((target("avx2"))) inline __m256i gather32(__m256i a, __m256i b,
                                                        __m256i c) {
  return _mm256_or_si256(
      _mm256_or_si256(
          _mm256_shuffle_epi8(a, bothLanes(Controls<channel>::part[0])),
          _mm256_shuffle_epi8(b, bothLanes(Controls<channel>::part[1]))),
      _mm256_shuffle_epi8(c, bothLanes(Controls<channel>::part[2])));
}

// Whole blocks of 32 pixels from pixel i on; returns the first pixel after
// them. pastCache: streaming stores, for 32-byte aligned planes.
template <bool pastCache>
__attribute__((target("avx2"))) std::size_t splitBlocks32(
    const std::uint8_t* source, std::size_t i, std::size_t pixels,
    std::uint8_t* const planes[3]) noexcept {
  // A lambda is a function of its own, so it carries the target attribute itself. The streaming
  // store faults unless its address is a multiple of 32; the other store takes any address.
  const auto store =
      [](std::uint8_t * at, __m256i value) __attribute__((target("avx2"))) {
    if constexpr (pastCache) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(at), value);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
    }
  };
  for (; i + 32 <= pixels; i += 32) {
    const std::uint8_t* in = source + 3 * i;
    // For the 96 bytes of a block, a holds bytes 0-15 and 48-63, b holds 16-31 and 64-79, c holds
    // 32-47 and 80-95. Each lane thus sees the same a, b, c layout as in the SSSE3 loop, and the
    // results come out in pixel order with no permute across lanes.
    const __m256i a = lanePair(in);
    const __m256i b = lanePair(in + 16);
    const __m256i c = lanePair(in + 32);
    store(planes[0] + i, gather32<0>(a, b, c));
    store(planes[1] + i, gather32<1>(a, b, c));
    store(planes[2] + i, gather32<2>(a, b, c));
  }
  return i;
}

__attribute__((target("avx2"))) void deinterleaveAvx2(
    const std::uint8_t* source, std::size_t pixels, std::uint8_t* plane0,
    std::uint8_t* plane1, std::uint8_t* plane2) noexcept {
  std::uint8_t* const planes[3] = {plane0, plane1, plane2};
  const std::size_t i = splitBlocks32<false>(source, 0, pixels, planes);
  // At most 31 pixels remain. With 61 pixels, 32 are done above, then 16 by the SSSE3 loop and 13
  // by the plain one.
  deinterleaveSsse3(source + 3 * i, pixels - i, plane0 + i, plane1 + i,
                    plane2 + i);
}

// The AVX2 loop with stores that bypass the cache, from the first pixel
// whose planes sit on a 32-byte boundary (the same one in all three).
__attribute__((target("avx2"))) void deinterleaveAvx2PastCache(
    const std::uint8_t* source, std::size_t pixels, std::uint8_t* plane0,
    std::uint8_t* plane1, std::uint8_t* plane2) noexcept {
  const auto misalignment = [](const std::uint8_t* at) {
    return reinterpret_cast<std::uintptr_t>(at) % 32;
  };
  const std::uintptr_t off = misalignment(plane0);
  // One head length can bring all three planes to a 32-byte boundary only if they are equally far
  // from it. Otherwise the streaming stores would fault, so the unaligned loop takes the whole
  // job.
  if (misalignment(plane1) != off || misalignment(plane2) != off) {
    deinterleaveAvx2(source, pixels, plane0, plane1, plane2);
    return;
  }
  std::uint8_t* const planes[3] = {plane0, plane1, plane2};
  // With planes 20 bytes past a boundary and 100 pixels, the head is 12 pixels, the blocks start
  // at pixels 12 and 44, and 24 pixels are left for the tail. The minimum covers inputs that end
  // before the boundary: the head is then the whole input, and the block loop and tail do nothing.
  const std::size_t head =
      std::min<std::size_t>(pixels, off == 0 ? 0 : 32 - off);
  deinterleaveSsse3(source, head, plane0, plane1, plane2);
  const std::size_t i = splitBlocks32<true>(source, head, pixels, planes);
  // Streaming stores are weakly ordered: visible to other threads before
  // whatever this thread does next.
  _mm_sfence();
  deinterleaveSsse3(source + 3 * i, pixels - i, plane0 + i, plane1 + i,
                    plane2 + i);
}

using Split = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*,
                       std::uint8_t*, std::uint8_t*) noexcept;

// Ordered from widest to narrowest; null tells runSplit to use the plain loop.
Split fastestSplit() noexcept {
  // Static initialisation may run before the CPU model is filled in.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return deinterleaveAvx2;
  if (__builtin_cpu_supports("ssse3")) return deinterleaveSsse3;
  return nullptr;
}

// Must stay above fastestPastCacheSplit, whose initialiser reads it: variables in one source file
// are initialised from top to bottom. Until then it is null, so a call from another file's static
// initialiser still gets a correct result from the plain loop.
const Split fastest = fastestSplit();

Split fastestPastCache() noexcept {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return deinterleaveAvx2PastCache;
  // Only the AVX2 loop has a streaming form; other machines use the same split as deinterleave.
  return fastest;
}

const Split fastestPastCacheSplit = fastestPastCache();

}  // namespace
#endif

namespace {

#ifdef QF_HAVE_SSSE3_PATH
void runSplit(Split picked, const std::uint8_t* source, std::size_t pixels,
              std::uint8_t* plane0, std::uint8_t* plane1,
              std::uint8_t* plane2) noexcept {
  if (picked == nullptr) picked = deinterleaveReference;
  picked(source, pixels, plane0, plane1, plane2);
}
#else
// Without the vector path, these constants and the matching runSplit overload let the public
// functions below compile unchanged.
constexpr std::nullptr_t fastest = nullptr;
constexpr std::nullptr_t fastestPastCacheSplit = nullptr;
void runSplit(std::nullptr_t, const std::uint8_t* source, std::size_t pixels,
              std::uint8_t* plane0, std::uint8_t* plane1,
              std::uint8_t* plane2) noexcept {
  deinterleaveReference(source, pixels, plane0, plane1, plane2);
}
#endif

}  // namespace

void deinterleave(const std::uint8_t* source, std::size_t pixels,
                  std::uint8_t* plane0, std::uint8_t* plane1,
                  std::uint8_t* plane2) noexcept {
  runSplit(fastest, source, pixels, plane0, plane1, plane2);
}

void deinterleavePastCache(const std::uint8_t* source, std::size_t pixels,
                           std::uint8_t* plane0, std::uint8_t* plane1,
                           std::uint8_t* plane2) noexcept {
  runSplit(fastestPastCacheSplit, source, pixels, plane0, plane1, plane2);
}

// Checks the CPU itself instead of reading the chosen pointers, so slower paths that deinterleave
// would pass over are listed too. The past-the-cache entry streams only when the three planes are
// equally aligned, so a test needs such planes to exercise it.
std::vector<DeinterleavePath> deinterleavePaths() {
  std::vector<DeinterleavePath> paths{{"reference", deinterleaveReference}};
#ifdef QF_HAVE_SSSE3_PATH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) {
    paths.push_back({"ssse3", deinterleaveSsse3});
  }
  if (__builtin_cpu_supports("avx2")) {
    paths.push_back({"avx2", deinterleaveAvx2});
    paths.push_back({"avx2 past the cache", deinterleaveAvx2PastCache});
  }
#endif
  return paths;
}

// Plain loop on every machine; pixel 2 lands in packed bytes 6, 7 and 8.
void interleave(const std::uint8_t* plane0, const std::uint8_t* plane1,
                const std::uint8_t* plane2, std::size_t pixels,
                std::uint8_t* packed) noexcept {
  for (std::size_t i = 0; i < pixels; ++i) {
    packed[3 * i] = plane0[i];
    packed[3 * i + 1] = plane1[i];
    packed[3 * i + 2] = plane2[i];
  }
}

bool deinterleaveIsVectorised() noexcept {
#ifdef QF_HAVE_SSSE3_PATH
  // Null here also covers an x86 CPU without SSSE3, where the vector code is built but not used.
  return fastest != nullptr;
#else
  return false;
#endif
}

}  // namespace qf_pixels
