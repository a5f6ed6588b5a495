// What ADPCM decoding shares between one block at a time and blocks decoded
// ahead: the filters' weights and the block's scaled nibbles.
#pragma once

#include <emmintrin.h>

#include <cstdint>

inline constexpr int32_t kAdpcmFilter0[5] = {0, 60, 115, 98, 122};
inline constexpr int32_t kAdpcmFilter1[5] = {0, 0, -52, -55, -60};

// A block header's filter: 5 and above decode as 0.
inline uint32_t adpcm_filter(uint8_t header) { return header > 0x4F ? 0 : header >> 4; }

// The 28 nibbles of a 16-byte block, low nibble first, each placed in the top
// of a 16-bit lane and shifted right by the header's shift (12 at most):
// 32 lanes, the last four zero.
inline void adpcm_scaled_nibbles(const uint8_t* block, __m128i scaled[4]) {
  const uint8_t header = block[0];
  const int32_t shift = (header & 0xF) > 11 ? 12 : header & 0xF;
  const __m128i data = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), 2);
  const __m128i low_nibbles = _mm_and_si128(data, _mm_set1_epi8(0x0F));
  const __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(data, 4), _mm_set1_epi8(0x0F));
  const __m128i first = _mm_unpacklo_epi8(low_nibbles, high_nibbles);
  const __m128i second = _mm_unpackhi_epi8(low_nibbles, high_nibbles);
  const __m128i zero = _mm_setzero_si128();
  const __m128i count = _mm_cvtsi32_si128(shift);
  const auto place = [&](__m128i bytes) { return _mm_sra_epi16(_mm_slli_epi16(bytes, 4), count); };
  scaled[0] = place(_mm_unpacklo_epi8(zero, first));
  scaled[1] = place(_mm_unpackhi_epi8(zero, first));
  scaled[2] = place(_mm_unpacklo_epi8(zero, second));
  scaled[3] = place(_mm_unpackhi_epi8(zero, second));
}
