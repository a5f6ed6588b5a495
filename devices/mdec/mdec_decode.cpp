// Macroblock decoding: run-length blocks, dequantisation, the IDCT, colour
// conversion and the 24- and 15-bit packings. The decode loop allocates
// nothing per block and skips the work of all-zero coefficient rows.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/core.h"
#include "devices/mdec/mdec_state.h"

namespace {

constexpr uint16_t kEndOfBlock = 0xFE00;

constexpr std::array<uint8_t, 64> make_zag() {
  // JPEG zig-zag order as row-major positions, then rows and columns exchanged.
  constexpr uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  std::array<uint8_t, 64> zag{};
  for (int k = 0; k < 64; ++k) zag[k] = uint8_t((kZigZag[k] % 8) * 8 + kZigZag[k] / 8);
  return zag;
}

int sign_extend10(uint16_t h) { return int(uint32_t(h & 0x3FF) ^ 0x200) - 0x200; }
int rounding(int v) { return v == 0 ? 0 : (v < 0 ? 8 : -8); }
int16_t clamp_coefficient(int c) { return int16_t(std::clamp(c, -0x4000, 0x3FFF)); }
int wrap9(int v) { return int((uint32_t(v) & 0x1FF) ^ 0x100) - 0x100; }
int clamp8(int v) { return std::clamp(v, -128, 127); }

// The matrix with rows and columns exchanged: mt[8j + k] = M[k][j].
void transpose(const int16_t* scale, int16_t* mt) {
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j) mt[8 * j + k] = scale[8 * k + j];
}

bool row_is_zero(const int16_t* row) {
  uint64_t a, b;
  std::memcpy(&a, row, 8);
  std::memcpy(&b, row + 4, 8);
  return (a | b) == 0;
}

// Both passes over the rows of coefficients that hold anything; products
// fit in 32 bits, sums wrap.
void idct_transposed(int16_t* block, const int16_t* mt) {
  int16_t pt[8][8];  // pt[i][r] = P[r][i]
  uint8_t rows[8];
  int row_count = 0;
  for (int i = 0; i < 8; ++i) {
    const int16_t* b = block + 8 * i;
    if (row_is_zero(b)) continue;
    uint32_t acc[8] = {};
    for (int j = 0; j < 8; ++j) {
      const int32_t c = b[j];
      if (c == 0) continue;
      for (int k = 0; k < 8; ++k) acc[k] += uint32_t(c * mt[8 * j + k]);
    }
    for (int k = 0; k < 8; ++k) pt[i][k] = int16_t(uint16_t(uint32_t(int32_t(acc[k] + 0x4000u) >> 15)));
    rows[row_count++] = uint8_t(i);
  }
  for (int r = 0; r < 8; ++r) {
    uint32_t s[8] = {};
    for (int n = 0; n < row_count; ++n) {
      const int i = rows[n];
      const int32_t c = pt[i][r];
      for (int k = 0; k < 8; ++k) s[k] += uint32_t(c * mt[8 * i + k]);
    }
    for (int k = 0; k < 8; ++k) block[8 * r + k] = int16_t(clamp8(int32_t((s[k] << 8) + 0x400000u) >> 23));
  }
}

// Chroma terms added to Y for one chroma sample.
struct ChromaTerms {
  int16_t r[64], g[64], b[64];
};

void chroma_terms(const int16_t* cb, const int16_t* cr, int n, int16_t* r, int16_t* g, int16_t* b) {
  for (int i = 0; i < n; ++i) {
    r[i] = int16_t((359 * cr[i] + 128) >> 8);
    g[i] = int16_t((((-88 * cb[i]) & ~31) - 183 * cr[i] + 128) >> 8);
    b[i] = int16_t((454 * cb[i] + 128) >> 8);
  }
}

// 8 pixels of a row from 4 chroma samples' terms, as signed components.
void row_components(const int16_t* y, const int16_t* tr, const int16_t* tg, const int16_t* tb, int8_t* rgb) {
  for (int x = 0; x < 8; ++x) {
    const int c = x >> 1;
    rgb[3 * x + 0] = int8_t(clamp8(wrap9(y[x] + tr[c])));
    rgb[3 * x + 1] = int8_t(clamp8(wrap9(y[x] + tg[c])));
    rgb[3 * x + 2] = int8_t(clamp8(wrap9(y[x] + tb[c])));
  }
}

void row24(const int16_t* y, const int16_t* tr, const int16_t* tg, const int16_t* tb, uint8_t xor_mask, uint8_t* out) {
  int8_t rgb[24];
  row_components(y, tr, tg, tb, rgb);
  for (int i = 0; i < 24; ++i) out[i] = uint8_t(rgb[i]) ^ xor_mask;
}

uint16_t component5(int v) { return uint16_t(std::min(31, (((v + 128) & 0xFC) + 4) >> 3)); }

void row15(const int16_t* y, const int16_t* tr, const int16_t* tg, const int16_t* tb, uint16_t xor_mask, uint8_t* out) {
  int8_t rgb[24];
  row_components(y, tr, tg, tb, rgb);
  for (int x = 0; x < 8; ++x) {
    const uint16_t p = uint16_t(component5(rgb[3 * x]) | component5(rgb[3 * x + 1]) << 5 |
                                component5(rgb[3 * x + 2]) << 10) ^ xor_mask;
    std::memcpy(out + 2 * x, &p, 2);
  }
}

bool room_for(uint32_t bytes) {
  void* out = mdec.output;
  if (!mdec_grow(&out, &mdec.output_capacity, mdec.output_size + bytes, 4096, 1)) return false;
  mdec.output = static_cast<uint8_t*>(out);
  return true;
}

// Cr, Cb, Y1-Y4 of one macroblock to 16 rows of 16 pixels.
void write_macroblock(int16_t blocks[6][64], uint8_t* out) {
  ChromaTerms t;
  chroma_terms(blocks[1], blocks[0], 64, t.r, t.g, t.b);
  const bool depth24 = mdec.output_depth == kMdecDepth24;
  const uint8_t xor24 = mdec.output_signed ? 0 : 0x80;
  const uint16_t xor15 = uint16_t((mdec.output_bit15 ? 0x8000 : 0) | (mdec.output_signed ? 0x4210 : 0));
  const uint32_t pixel_bytes = depth24 ? 3 : 2;
  for (int y = 0; y < 16; ++y) {
    const int16_t* luma = blocks[2 + (y >= 8 ? 2 : 0)] + 8 * (y & 7);
    const int c = 8 * (y >> 1);
    for (int half = 0; half < 2; ++half) {
      const int16_t* yrow = half ? luma + 64 : luma;
      const int ci = c + 4 * half;
      uint8_t* o = out + (16 * y + 8 * half) * pixel_bytes;
      if (depth24)
        row24(yrow, t.r + ci, t.g + ci, t.b + ci, xor24, o);
      else
        row15(yrow, t.r + ci, t.g + ci, t.b + ci, xor15, o);
    }
  }
}

void decode_colour(const int16_t* mt, uint32_t count, uint32_t& pos) {
  const uint32_t bytes = mdec.output_depth == kMdecDepth24 ? 768 : 512;
  int16_t blocks[6][64];
  while (pos < count) {
    for (int b = 0; b < 6; ++b) {
      const uint8_t* q = b < 2 ? mdec.quant_chroma : mdec.quant_luma;
      if (!mdec_decode_block(blocks[b], q, nullptr, mdec.params, &pos, count)) {
        mdec.decode_stop_reason = uint32_t(2 + b);
        return;
      }
      idct_transposed(blocks[b], mt);
      ++mdec.decode_blocks;
    }
    if (room_for(bytes)) {
      write_macroblock(blocks, mdec.output + mdec.output_size);
      mdec.output_size += bytes;
    }
    ++mdec.decode_macroblocks;
    if (pos >= count) mdec.decode_stop_reason = 1;
  }
}

void decode_monochrome(const int16_t* mt, uint32_t count, uint32_t& pos) {
  const uint8_t xor_mask = mdec.output_signed ? 0 : 0x80;
  int16_t block[64];
  while (pos < count) {
    if (!mdec_decode_block(block, mdec.quant_luma, nullptr, mdec.params, &pos, count)) break;
    idct_transposed(block, mt);
    ++mdec.decode_blocks;
    if (room_for(64)) {
      for (int i = 0; i < 64; ++i) mdec.output[mdec.output_size + i] = uint8_t(block[i]) ^ xor_mask;
      mdec.output_size += 64;
    }
    ++mdec.decode_macroblocks;
  }
  mdec.decode_stop_reason = 1;
}

void decode() {
  const uint32_t count = mdec.input_count;
  ++mdec_decodes;
  mdec.output_size = mdec.output_pos = 0;
  mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = mdec.decode_input_pos = 0;
  mdec.decode_input_end = count;
  mdec.dma_out_words = mdec.dma_read_underflows = 0;
  int16_t mt[64];
  transpose(mdec.idct_scale, mt);
  uint32_t pos = 0;
  if (mdec.output_depth >= kMdecDepth24) {
    decode_colour(mt, count, pos);
    mdec.decode_input_pos = pos;
    mdec_last_decode_cycle.store(int64_t(psx_scheduler.cycle), std::memory_order_relaxed);
  } else {
    decode_monochrome(mt, count, pos);
    mdec.decode_input_pos = pos;
  }
}

}  // namespace

const std::array<uint8_t, 64> kMdecZag = make_zag();

bool mdec_decode_block(int16_t block[64], const uint8_t qtable[64], const int16_t scale[64], const uint16_t* in,
                       uint32_t* pos, uint32_t count) {
  std::memset(block, 0, 64 * sizeof block[0]);
  uint32_t p = *pos;
  if (p >= count) return false;
  uint16_t dc = in[p++];
  while (dc == kEndOfBlock && p < count) dc = in[p++];
  const int q_scale = dc >> 10;
  const int v = sign_extend10(dc);
  const int q0 = qtable[0];
  block[0] = clamp_coefficient(q0 ? ((v * q0) << 4) + rounding(v) : v << 5);
  int k = 0;
  while (p < count) {
    const uint16_t h = in[p++];
    if (h == kEndOfBlock) break;
    k += (h >> 10) + 1;
    if (k > 63) break;
    const int a = sign_extend10(h);
    const int q = qtable[k] * q_scale;
    block[kMdecZag[k]] = clamp_coefficient(q ? (((a * q) & ~7) * 2) + rounding(a) : a << 5);
    if (k == 63) break;
  }
  *pos = p;
  if (scale) mdec_idct(block, scale);
  return true;
}

void mdec_idct(int16_t block[64], const int16_t scale[64]) {
  int16_t mt[64];
  transpose(scale, mt);
  idct_transposed(block, mt);
}

void mdec_convert_pixel(int y, int cb, int cr, int rgb[3]) {
  rgb[0] = clamp8(wrap9(y + ((359 * cr + 128) >> 8)));
  rgb[1] = clamp8(wrap9(y + ((((-88 * cb) & ~31) - 183 * cr + 128) >> 8)));
  rgb[2] = clamp8(wrap9(y + ((454 * cb + 128) >> 8)));
}

void mdec_convert_row24(const int16_t* y_row, const int16_t* cb, const int16_t* cr, uint8_t xor_mask, uint8_t* out) {
  int16_t tr[4], tg[4], tb[4];
  chroma_terms(cb, cr, 4, tr, tg, tb);
  row24(y_row, tr, tg, tb, xor_mask, out);
}

void mdec_execute_command() {
  switch (mdec.command >> 29) {
    case 1: decode(); break;
    case 2: {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(mdec.params);
      std::memcpy(mdec.quant_luma, bytes, 64);
      std::memcpy(mdec.quant_chroma, (mdec.command & 1) ? bytes + 64 : bytes, 64);
      break;
    }
    case 3:
      for (int i = 0; i < 64; ++i) mdec.idct_scale[8 * (i % 8) + i / 8] = int16_t(int16_t(mdec.params[i]) >> 3);
      break;
    default: break;
  }
  mdec.expected_halfwords = mdec.input_count = 0;
  mdec.busy = mdec.input_full = 0;
}
