#include "pixels/deinterleave.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define QF_HAVE_SSSE3_PATH 1
#endif

namespace qf_pixels {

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
    const int byte = 3 * lane + channel;
    control[lane] = byte / 16 == part ? static_cast<std::int8_t>(byte % 16)
                                      : static_cast<std::int8_t>(-128);
  }
  return control;
}

template <int channel>
struct Controls {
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
  return _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(a, load(Controls<channel>::part[0])),
                   _mm_shuffle_epi8(b, load(Controls<channel>::part[1]))),
      _mm_shuffle_epi8(c, load(Controls<channel>::part[2])));
}

__attribute__((target("ssse3"))) void deinterleaveSsse3(
    const std::uint8_t* source, std::size_t pixels, std::uint8_t* plane0,
    std::uint8_t* plane1, std::uint8_t* plane2) noexcept {
  std::size_t i = 0;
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

bool detectSsse3() noexcept {
  // Static initialisation may run before the CPU model is filled in.
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

const bool haveSsse3 = detectSsse3();

}  // namespace
#endif

void deinterleave(const std::uint8_t* source, std::size_t pixels,
                  std::uint8_t* plane0, std::uint8_t* plane1,
                  std::uint8_t* plane2) noexcept {
#ifdef QF_HAVE_SSSE3_PATH
  if (haveSsse3) {
    deinterleaveSsse3(source, pixels, plane0, plane1, plane2);
    return;
  }
#endif
  deinterleaveReference(source, pixels, plane0, plane1, plane2);
}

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
  return haveSsse3;
#else
  return false;
#endif
}

}  // namespace qf_pixels
