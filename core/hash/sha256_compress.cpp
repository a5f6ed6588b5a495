/*
 * Folds whole 64-byte blocks into an eight-word SHA-256 state, leaving padding and length to the
 * caller. On x86-64 a CPUID test made once at start-up picks between the SHA instructions and the
 * portable rounds; other targets have the portable rounds alone. Both paths share the round
 * constants and take and leave the state in plain a to h order, so they are interchangeable
 * between calls.
 */
#include "core/hash/sha256_compress.h"

namespace {

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie in 1 to 31, since a shift by 32 is undefined; the calls here use 2 to 25.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

void sha256_compress_portable(uint32_t state[8], const uint8_t* blocks, uint64_t count) {
  for (; count > 0; --count, blocks += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(blocks + 4 * i);
    // Each further word depends on the words 16, 15, 7 and 2 places back, so the schedule has to
    // be filled in ascending order.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                          kRoundConstants[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding the working variables to the old state chains this block to the ones before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>

namespace {

// The x86 SHA extensions: two rounds per sha256rnds2, message schedule by
// sha256msg1/msg2. State is kept as ABEF/CDGH as the instructions expect.
__attribute__((target("sha,sse4.1"))) void compress_sha_ni(uint32_t state[8], const uint8_t* blocks,
                                                            uint64_t count) {
  // Reverses the bytes within each 32-bit lane, as the message words are big-endian.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  tmp = _mm_shuffle_epi32(tmp, 0xB1);           // CDAB
  state1 = _mm_shuffle_epi32(state1, 0x1B);     // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH

  const auto* k = reinterpret_cast<const __m128i*>(kRoundConstants);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_save = state0;
    const __m128i cdgh_save = state1;
    __m128i msg[4];
    for (int i = 0; i < 4; ++i)
      msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)),
                                byte_swap);
    // Each pass does four rounds, and msg is a ring of the last four word groups: 16 passes make
    // the 64 rounds.
    for (int r = 0; r < 16; ++r) {
      __m128i& cur = msg[r & 3];
      __m128i m = _mm_add_epi32(cur, _mm_loadu_si128(k + r));
      // After two rounds the old ABEF is the new CDGH, so the two registers swap roles here and
      // swap back at the second sha256rnds2.
      state1 = _mm_sha256rnds2_epu32(state1, state0, m);
      // Finishes the group for the next pass. At r = 3 the alignr picks w[9] to w[12], the words 7
      // back from w[16] to w[19]. Pass 15 is the last and needs no successor.
      if (r >= 3 && r < 15) {
        __m128i& next = msg[(r + 1) & 3];
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, msg[(r + 3) & 3], 4));
        next = _mm_sha256msg2_epu32(next, cur);
      }
      // sha256rnds2 reads only the low two lanes, so the upper two sums move down.
      m = _mm_shuffle_epi32(m, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, m);
      // Starts the group used three passes on, overwriting the previous one. It must follow the
      // alignr above, which still reads those words unchanged.
      if (r >= 1 && r < 13) msg[(r + 3) & 3] = _mm_sha256msg1_epu32(msg[(r + 3) & 3], cur);
    }
    state0 = _mm_add_epi32(state0, abef_save);
    state1 = _mm_add_epi32(state1, cdgh_save);
  }

  tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

// SHA is leaf 7 EBX bit 29. SSE4.1 covers the blends and SSSE3 the byte shuffle and alignr, so all
// three are required. A leaf the CPU lacks counts as no support.
bool detect_sha_extensions() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = ebx & (1u << 29);
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool sse41 = ecx & (1u << 19);
  const bool ssse3 = ecx & (1u << 9);
  return sha && sse41 && ssse3;
}

// Reads false until this file's initialisers have run; a hash made earlier takes the portable path
// and gets the same digest.
const bool kHasShaExtensions = detect_sha_extensions();

}  // namespace

bool sha256_cpu_extensions_available() { return kHasShaExtensions; }

void sha256_compress_blocks(uint32_t state[8], const uint8_t* blocks, uint64_t count) {
  if (kHasShaExtensions)
    compress_sha_ni(state, blocks, count);
  else
    sha256_compress_portable(state, blocks, count);
}

#else

bool sha256_cpu_extensions_available() { return false; }

void sha256_compress_blocks(uint32_t state[8], const uint8_t* blocks, uint64_t count) {
  sha256_compress_portable(state, blocks, count);
}

#endif
