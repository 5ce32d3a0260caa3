// SPDX-License-Identifier: Apache-2.0
#include "picture/half_samples.h"

#include <Imath/half.h>

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace iophost {

namespace {

// Eight samples at a time; Imath converts what is left, and any eight holding a NaN, whose bits
// it keeps where the processor would make a signalling NaN quiet.
const size_t kLanes = 8;

// Each sample goes through memcpy because `from + i * step` need not be aligned for a uint16_t.
// The hardware path also calls this for its NaN groups and its tail, so a count of 0 must do
// nothing, as it does.
void imath_halves_to_floats(const unsigned char* from, size_t step, size_t count, float* to) {
  for (size_t i = 0; i < count; ++i) {
    uint16_t bits;
    std::memcpy(&bits, from + i * step, 2);
    half h;
    h.setBits(bits);
    to[i] = h;
  }
}

void imath_floats_to_halves(const float* from, size_t count, unsigned char* to, size_t step) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t bits = half(from[i]).bits();
    std::memcpy(to + i * step, &bits, 2);
  }
}

#if defined(__x86_64__)

__attribute__((target("avx,f16c"))) void hardware_halves_to_floats(const unsigned char* from,
                                                                   size_t step, size_t count,
                                                                   float* to) {
  // Masking the sign off leaves values of at most 0x7fff, so the signed 16-bit compare orders them
  // correctly. A NaN is whatever then exceeds infinity: 0xfe00 masks to 0x7e00 and counts, while
  // minus infinity, 0xfc00, masks to 0x7c00 and does not.
  const __m128i magnitude = _mm_set1_epi16(0x7fff), infinity = _mm_set1_epi16(0x7c00);
  size_t done = 0;
  for (; done + kLanes <= count; done += kLanes) {
    uint16_t halves[kLanes];
    // The load below wants 16 contiguous bytes, and the samples lie `step` bytes apart, so they
    // are gathered first.
    for (size_t i = 0; i < kLanes; ++i) std::memcpy(&halves[i], from + (done + i) * step, 2);
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves));
    const __m128i nan = _mm_cmpgt_epi16(_mm_and_si128(h, magnitude), infinity);
    // One NaN sends its whole group of eight to Imath; the groups around it still convert in
    // hardware.
    if (_mm_movemask_epi8(nan) != 0) {
      imath_halves_to_floats(from + done * step, step, kLanes, to + done);
    } else {
      _mm256_storeu_ps(to + done, _mm256_cvtph_ps(h));
    }
  }
  // The 0 to 7 samples left over: of 19, the loop takes 16 and this takes 3.
  imath_halves_to_floats(from + done * step, step, count - done, to + done);
}

__attribute__((target("avx,f16c"))) void hardware_floats_to_halves(const float* from, size_t count,
                                                                   unsigned char* to, size_t step) {
  size_t done = 0;
  for (; done + kLanes <= count; done += kLanes) {
    const __m256 f = _mm256_loadu_ps(from + done);
    // A value compares as unordered with itself only when it is a NaN.
    if (_mm256_movemask_ps(_mm256_cmp_ps(f, f, _CMP_UNORD_Q)) != 0) {
      imath_floats_to_halves(from + done, kLanes, to + done * step, step);
      continue;
    }
    uint16_t halves[kLanes];
    // The rounding mode is given in the instruction, so the thread's current floating-point
    // rounding mode does not alter the result.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves),
                     _mm256_cvtps_ph(f, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (size_t i = 0; i < kLanes; ++i) std::memcpy(to + (done + i) * step, &halves[i], 2);
  }
  imath_floats_to_halves(from + done, count - done, to + done * step, step);
}

#endif

}  // namespace

#if defined(__x86_64__)
namespace {

// AVX and F16C, and a system that keeps the AVX registers across a switch of threads.
bool processor_converts_halves() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const unsigned osxsave = 1u << 27, avx = 1u << 28, f16c = 1u << 29;
  // OSXSAVE has to be known before the xgetbv below, which is an illegal instruction where the
  // system has not enabled it.
  if ((c & (osxsave | avx | f16c)) != (osxsave | avx | f16c)) return false;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6u) == 6u;  // the SSE and AVX states
}

}  // namespace
#endif

bool halves_convert_in_hardware() {
#if defined(__x86_64__)
  // Asked of the processor once, at the first call; the language makes that initialisation safe
  // when several threads arrive together.
  static const bool supported = processor_converts_halves();
  return supported;
#else
  return false;
#endif
}

void halves_to_floats(const unsigned char* from, size_t step, size_t count, float* to) {
#if defined(__x86_64__)
  // The hardware functions are compiled for AVX and F16C whatever the rest of the program targets,
  // so they may be entered only after this test: elsewhere their instructions would fault.
  if (halves_convert_in_hardware()) return hardware_halves_to_floats(from, step, count, to);
#endif
  imath_halves_to_floats(from, step, count, to);
}

void floats_to_halves(const float* from, size_t count, unsigned char* to, size_t step) {
#if defined(__x86_64__)
  if (halves_convert_in_hardware()) return hardware_floats_to_halves(from, count, to, step);
#endif
  imath_floats_to_halves(from, count, to, step);
}

}  // namespace iophost
