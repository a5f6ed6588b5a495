// The start-up reset and its self-tests: the fast IDCT and row conversion
// must equal a plain evaluation of their formulas, bit for bit.
#include <algorithm>
#include <cstring>

#include "core/hooks/diagnostics.h"
#include "devices/mdec/mdec_state.h"

namespace {

// Resets the MDEC and, once per process, compares the fast decoding routines with slow reference
// versions written out here. A small generator with fixed seeds makes the test inputs, so a
// failure is repeatable. mdec_init clears the shared state first, sets both quantisation tables to
// ones and halts through the diagnostics hook when a comparison finds a difference.
uint32_t lcg_step(uint32_t s) { return s * 1664525u + 1013904223u; }

// The two passes exactly as written, with no skipping.
void plain_idct(int16_t block[64], const int16_t scale[64]) {
  int16_t p[64];
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 8; ++k) {
      uint32_t sum = 0;
      for (int j = 0; j < 8; ++j) sum += uint32_t(int32_t(scale[8 * k + j]) * block[8 * i + j]);
      // Stored with row and column exchanged, so the second pass can walk along rows again. Adding
      // 0x4000 before the shift by 15 rounds half up.
      p[8 * k + i] = int16_t(uint16_t(uint32_t(int32_t(sum + 0x4000u) >> 15)));
    }
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) {
      uint32_t sum = 0;
      for (int j = 0; j < 8; ++j) sum += uint32_t(int32_t(scale[8 * k + j]) * p[8 * r + j]);
      // Shifting left by 8 drops the top byte, so the sum wraps at 24 bits before the clamp; the
      // net shift is still 15. A sum of 0x4000 becomes 0x400000 + 0x400000 = 0x800000, which gives
      // 1.
      block[8 * r + k] = int16_t(std::clamp(int32_t((sum << 8) + 0x400000u) >> 23, -128, 127));
    }
}

bool idct_matches() {
  int16_t scale[64];
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j) scale[8 * k + j] = int16_t(256 * ((((j - k) % 9) + 9) % 9 - 4));
  uint32_t s = 0xC0FFEE;
  for (int b = 0; b < 512; ++b) {
    int16_t fast[64] = {};
    if (b < 8) {
      fast[0] = int16_t(100 * b);
      for (int i = 0; i < 64; ++i) s = lcg_step(s);
    } else {
      for (int16_t& c : fast) {
        s = lcg_step(s);
        c = int16_t(uint16_t((s >> 16) ^ 0x8000));
      }
    }
    int16_t plain[64];
    std::memcpy(plain, fast, sizeof plain);
    mdec_idct(fast, scale);
    plain_idct(plain, scale);
    if (std::memcmp(fast, plain, sizeof fast) != 0) return false;
  }
  return true;
}

bool rows_match(uint32_t& s, int iterations, uint8_t xor_mask) {
  for (int n = 0; n < iterations; ++n) {
    uint32_t v[17];
    // Luma gets 0..254 and chroma -128..126, cb and cr taking turns in v[9..16]. Since s is a
    // reference, the next call goes on with fresh numbers.
    for (int i = 1; i <= 16; ++i) v[i] = (s = lcg_step(s)) % 255;
    int16_t y[8], cb[4], cr[4];
    for (int i = 0; i < 8; ++i) y[i] = int16_t(v[i + 1]);
    for (int i = 0; i < 4; ++i) {
      cb[i] = int16_t(int(v[9 + 2 * i]) - 128);
      cr[i] = int16_t(int(v[10 + 2 * i]) - 128);
    }
    uint8_t out[24];
    mdec_convert_row24(y, cb, cr, xor_mask, out);
    for (int x = 0; x < 8; ++x) {
      int rgb[3];
      mdec_convert_pixel(y[x], cb[x / 2], cr[x / 2], rgb);
      for (int c = 0; c < 3; ++c)
        if (out[3 * x + c] != (uint8_t(rgb[c]) ^ xor_mask)) return false;
    }
  }
  return true;
}

}  // namespace

void mdec_init() {
  // This keeps the three tables, so they need their own reset here.
  mdec_clear_fields();
  std::memset(mdec.idct_scale, 0, sizeof mdec.idct_scale);
  mdec_last_decode_cycle.store(kMdecNoDecode, std::memory_order_relaxed);
  std::memset(mdec.quant_luma, 1, sizeof mdec.quant_luma);
  std::memset(mdec.quant_chroma, 1, sizeof mdec.quant_chroma);
  mdec.current_block = 4;
  // The self-tests check the code, which a process never changes: once is
  // enough, and every reset after that stays cheap.
  static const bool idct_sound = idct_matches();
  if (!idct_sound) diagnostics_hooks.diag_fatal_halt("MDEC self-test failed: the IDCT differs from its formulas");
  static const bool rows_sound = [] {
    uint32_t s = 0xBADC0DEE;
    return rows_match(s, 256, 0x80) && rows_match(s, 64, 0);
  }();
  if (!rows_sound)
    diagnostics_hooks.diag_fatal_halt("MDEC self-test failed: the colour conversion differs from its formulas");
  mdec.output_signed = 0;
  mdec.output_depth = kMdecDepth15;
}
