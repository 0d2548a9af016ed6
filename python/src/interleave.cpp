/*
 * Converts three colour planes into RGB triples, sixteen pixels at a time where the processor has
 * SSSE3 and one at a time elsewhere. The choice is made at run time from a flag set during static
 * initialisation, so one binary serves both kinds of machine. The vector path hands its last
 * pixels to the scalar loop, which is also the whole of the reference version.
 */
#include "src/interleave.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define QF_HAVE_SSSE3_PATH 1
#endif

namespace qfpython {
namespace {

void interleaveRows(const std::uint8_t* r, const std::uint8_t* g,
                    const std::uint8_t* b, std::size_t pixels,
                    std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < pixels; ++i) {
    out[3 * i] = r[i];
    out[3 * i + 1] = g[i];
    out[3 * i + 2] = b[i];
  }
}

#ifdef QF_HAVE_SSSE3_PATH
// pshufb control that places the bytes of plane `channel` into output
// vector `part` of 16 pixels (48 bytes in three vectors); lanes that belong
// to the other planes read as zero (high bit set), so OR-ing the shuffles of
// the three planes gives the output vector.
constexpr std::array<std::int8_t, 16> scatterControl(int channel, int part) {
  std::array<std::int8_t, 16> control{};
  for (int lane = 0; lane < 16; ++lane) {
    const int byte = 16 * part + lane;
    // For part 1, channel 0, lane 2 is output byte 18; 18 % 3 is 0, so it takes byte 18 / 3 = 6 of
    // the red plane. The largest index is 47 / 3 = 15, within one vector.
    control[lane] = byte % 3 == channel ? static_cast<std::int8_t>(byte / 3)
                                        : static_cast<std::int8_t>(-128);
  }
  return control;
}

template <int part>
struct Controls {
  // The aligned load in scatter() needs 16-byte alignment. Each control is 16 bytes long, so the
  // second and third stay aligned as well.
  alignas(16) static constexpr std::array<std::int8_t, 16> channel[3] = {
      scatterControl(0, part), scatterControl(1, part),
      scatterControl(2, part)};
};

template <int part>
__attribute__((target("ssse3"))) inline __m128i scatter(__m128i r, __m128i g,
                                                        __m128i b) {
  const auto load = [](const std::array<std::int8_t, 16>& control) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(control.data()));
  };
  return _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(r, load(Controls<part>::channel[0])),
                   _mm_shuffle_epi8(g, load(Controls<part>::channel[1]))),
      _mm_shuffle_epi8(b, load(Controls<part>::channel[2])));
}

// Compiled for SSSE3 regardless of the flags for the rest of the code, so it may be called only
// after haveSsse3 has been tested.
__attribute__((target("ssse3"))) void interleaveSsse3(
    const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
    std::size_t pixels, std::uint8_t* out) noexcept {
  std::size_t i = 0;
  // Only full groups of 16 enter, so no load or store passes the end of a buffer. With 35 pixels
  // the loop stops at i = 32 and leaves three to the scalar code.
  for (; i + 16 <= pixels; i += 16) {
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    auto* to = reinterpret_cast<__m128i*>(out + 3 * i);
    _mm_storeu_si128(to, scatter<0>(vr, vg, vb));
    _mm_storeu_si128(to + 1, scatter<1>(vr, vg, vb));
    _mm_storeu_si128(to + 2, scatter<2>(vr, vg, vb));
  }
  // Does nothing when pixels is a multiple of 16, and all the work when there are fewer than 16.
  interleaveRows(r + i, g + i, b + i, pixels - i, out + 3 * i);
}

bool detectSsse3() noexcept {
  // Static initialisation may run before the CPU model is filled in.
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

const bool haveSsse3 = detectSsse3();
#endif

}  // namespace

void interleavePlanesReference(const std::uint8_t* planes, std::size_t pixels,
                               std::uint8_t* out) noexcept {
  interleaveRows(planes, planes + pixels, planes + 2 * pixels, pixels, out);
}

void interleavePlanes(const std::uint8_t* planes, std::size_t pixels,
                      std::uint8_t* out) noexcept {
#ifdef QF_HAVE_SSSE3_PATH
  if (haveSsse3) {
    interleaveSsse3(planes, planes + pixels, planes + 2 * pixels, pixels, out);
    return;
  }
#endif
  interleavePlanesReference(planes, pixels, out);
}

bool interleaveIsVectorised() noexcept {
#ifdef QF_HAVE_SSSE3_PATH
  return haveSsse3;
#else
  return false;
#endif
}

}  // namespace qfpython
