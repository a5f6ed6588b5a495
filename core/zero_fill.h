// Clearing large stores that are often zero already: static storage starts
// out so, and reading a store back costs less than writing it, besides
// leaving untouched pages unallocated.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Whether all n bytes from p are zero. Looks a kilobyte at a time, so a
// store holding data stops the look early.
inline bool memory_is_zero(const void* p, size_t n) {
  const uint8_t* at = static_cast<const uint8_t*>(p);
  for (; n && (reinterpret_cast<uintptr_t>(at) & 15); --n)
    if (*at++) return false;
  constexpr size_t kStretch = 1024;
  for (; n >= kStretch; n -= kStretch) {
    __m128i any = _mm_setzero_si128();
    for (size_t i = 0; i < kStretch; i += 64) {
      const __m128i* v = reinterpret_cast<const __m128i*>(at + i);
      any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(_mm_load_si128(v), _mm_load_si128(v + 1)),
                                           _mm_or_si128(_mm_load_si128(v + 2), _mm_load_si128(v + 3))));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) return false;
    at += kStretch;
  }
  for (; n; --n)
    if (*at++) return false;
  return true;
}

// memset(p, 0, n), skipped when the bytes are zero already.
inline void memory_zero(void* p, size_t n) {
  if (!memory_is_zero(p, n)) std::memset(p, 0, n);
}
