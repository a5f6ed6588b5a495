// How loud a run of stereo 16-bit frames is: a frame's magnitude is the
// larger of |left| and |right| as unsigned 16-bit values (so -32768 counts
// 32768). Shared by the mixer's statistics and the audio telemetry taps.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// Louder than this a frame counts as audible.
constexpr uint32_t kAudibleMagnitude = 256;

struct FrameLoudness {
  uint64_t nonzero = 0;  // frames with a magnitude above 0
  uint64_t audible = 0;  // frames with a magnitude above kAudibleMagnitude
  uint32_t peak = 0;     // the largest magnitude
};

// Frames are measured four at a time in eight 16-bit lanes. A magnitude (at
// most 32768) is biased by -32768 so that signed compares order it; each
// frame's larger half is copied into both of its lanes, so the lane counts
// hold every frame twice. The 16-bit counts are widened before they can
// overflow.
inline FrameLoudness frame_loudness(const int16_t* frames, uint32_t n) {
  constexpr uint32_t kFlushEvery = 4096;  // groups of four frames per widening of the lane counts
  FrameLoudness out;
  const __m128i bias = _mm_set1_epi16(int16_t(-32768));
  const __m128i above = _mm_set1_epi16(int16_t(int32_t(kAudibleMagnitude) - 32768));
  const __m128i ones = _mm_set1_epi16(1);
  __m128i peak = bias;
  const uint32_t groups = n / 4;
  for (uint32_t g = 0; g < groups;) {
    const uint32_t end = groups - g < kFlushEvery ? groups : g + kFlushEvery;
    __m128i nonzero = _mm_setzero_si128(), audible = _mm_setzero_si128();
    for (; g < end; ++g) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 8 * g));
      const __m128i biased = _mm_xor_si128(_mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)), bias);
      const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(biased, 0xB1), 0xB1);
      const __m128i m = _mm_max_epi16(biased, swapped);
      nonzero = _mm_sub_epi16(nonzero, _mm_cmpgt_epi16(m, bias));
      audible = _mm_sub_epi16(audible, _mm_cmpgt_epi16(m, above));
      peak = _mm_max_epi16(peak, m);
    }
    alignas(16) uint32_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_madd_epi16(nonzero, ones));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), _mm_madd_epi16(audible, ones));
    out.nonzero += (uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3]) / 2;
    out.audible += (uint64_t(lanes[4]) + lanes[5] + lanes[6] + lanes[7]) / 2;
  }
  peak = _mm_max_epi16(peak, _mm_shuffle_epi32(peak, 0x4E));
  peak = _mm_max_epi16(peak, _mm_shuffle_epi32(peak, 0xB1));
  peak = _mm_max_epi16(peak, _mm_shufflelo_epi16(peak, 0xB1));
  out.peak = uint32_t(int32_t(int16_t(_mm_cvtsi128_si32(peak))) + 32768);
  for (uint32_t i = groups * 4; i < n; ++i) {
    const int32_t l = frames[2 * i], r = frames[2 * i + 1];
    const uint32_t ml = uint32_t(l < 0 ? -l : l), mr = uint32_t(r < 0 ? -r : r);
    const uint32_t m = ml > mr ? ml : mr;
    out.nonzero += m > 0;
    out.audible += m > kAudibleMagnitude;
    if (m > out.peak) out.peak = m;
  }
  return out;
}
