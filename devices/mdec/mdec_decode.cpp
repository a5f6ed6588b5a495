// Macroblock decoding: run-length blocks, dequantisation, the IDCT, colour
// conversion and the 24- and 15-bit packings. The decode loop allocates
// nothing per block and skips the work of all-zero coefficient rows.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <emmintrin.h>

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

int sign_extend10(uint32_t h) { return int16_t(uint16_t(h << 6)) >> 6; }
int rounding(int v) { return 8 * (int(v < 0) - int(v > 0)); }
int16_t clamp_coefficient(int c) { return int16_t(std::min(std::max(c, -0x4000), 0x3FFF)); }
int wrap9(int v) { return int((uint32_t(v) & 0x1FF) ^ 0x100) - 0x100; }
int clamp8(int v) { return std::clamp(v, -128, 127); }

// The matrix as pairs of its rows for 16-bit multiply-adds: lo[p] holds
// (M[k][2p], M[k][2p+1]) for k = 0..3, hi[p] for k = 4..7.
struct IdctMatrix {
  __m128i lo[4], hi[4];
};

IdctMatrix idct_matrix(const int16_t* scale) {
  int16_t mt[64];  // mt[8j + k] = M[k][j]
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j) mt[8 * j + k] = scale[8 * k + j];
  IdctMatrix m;
  for (int p = 0; p < 4; ++p) {
    const __m128i even = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mt + 16 * p));
    const __m128i odd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mt + 16 * p + 8));
    m.lo[p] = _mm_unpacklo_epi16(even, odd);
    m.hi[p] = _mm_unpackhi_epi16(even, odd);
  }
  return m;
}

// The sum over p < Pairs of pick<p>() (a pair of 16-bit values broadcast to
// every 32-bit lane) times matrix pair p, for k = 0..3 and 4..7; the
// multiply-adds wrap as 32-bit sums do.
struct Sums {
  __m128i lo, hi;
};

template <int Pairs, class Pick>
inline Sums multiply(Pick pick, const IdctMatrix& m) {
  Sums s{_mm_setzero_si128(), _mm_setzero_si128()};
  [&]<int... P>(std::integer_sequence<int, P...>) {
    ((s.lo = _mm_add_epi32(s.lo, _mm_madd_epi16(pick.template operator()<P>(), m.lo[P])),
      s.hi = _mm_add_epi32(s.hi, _mm_madd_epi16(pick.template operator()<P>(), m.hi[P]))),
     ...);
  }(std::make_integer_sequence<int, Pairs>{});
  return s;
}

// Pass 1 of one block row: column i of P, (sum + 0x4000) >> 15 keeping the
// low 16 bits.
inline __m128i column(__m128i row, const IdctMatrix& m) {
  const Sums s = multiply<4>([&]<int P>() { return _mm_shuffle_epi32(row, P * 0x55); }, m);
  const __m128i round = _mm_set1_epi32(0x4000);
  auto low16 = [&](__m128i v) {
    v = _mm_srai_epi32(_mm_add_epi32(v, round), 15);
    return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
  };
  return _mm_packs_epi32(low16(s.lo), low16(s.hi));
}

// Pass 2: row r of P is lane r & 3 of the interleaved column pairs; ((sum <<
// 8) + 0x400000) >> 23 clamped to a byte.
template <int Pairs>
inline void rows(const __m128i* low, const __m128i* high, const IdctMatrix& m, int16_t* block) {
  const __m128i round = _mm_set1_epi32(0x400000);
  const __m128i lowest = _mm_set1_epi16(-128), highest = _mm_set1_epi16(127);
  [&]<int... R>(std::integer_sequence<int, R...>) {
    (
        [&] {
          const __m128i* half = R < 4 ? low : high;
          const Sums s = multiply<Pairs>([&]<int P>() { return _mm_shuffle_epi32(half[P], (R & 3) * 0x55); }, m);
          auto out = [&](__m128i v) { return _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(v, 8), round), 23); };
          const __m128i v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(out(s.lo), out(s.hi)), lowest), highest);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * R), v);
        }(),
        ...);
  }(std::make_integer_sequence<int, 8>{});
}

// Both passes up to the last pair of rows that holds anything: row i of the
// block becomes column i of P, and pass 2 takes the rows of P from pairs of
// those columns. Rows outside `rows_used` are known to be zero. Every row up
// to the last is transformed, zero or not: fewer branches to mispredict.
void idct_fast(int16_t* block, const IdctMatrix& m, uint32_t rows_used = 0xFF) {
  if (!rows_used) return;  // all zero: the pixels are 0 as well
  // Rows up to the last used one, in pairs; a zero row gives a zero column.
  const int pairs = (31 - __builtin_clz(rows_used)) / 2 + 1;
  __m128i low[4], high[4];
  for (int p = 0; p < pairs; ++p) {
    const __m128i even = column(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * p)), m);
    const __m128i odd = column(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * p + 8)), m);
    low[p] = _mm_unpacklo_epi16(even, odd);
    high[p] = _mm_unpackhi_epi16(even, odd);
  }
  switch (pairs) {
    case 1: return rows<1>(low, high, m, block);
    case 2: return rows<2>(low, high, m, block);
    case 3: return rows<3>(low, high, m, block);
    default: return rows<4>(low, high, m, block);
  }
}

// Chroma terms added to Y, one per chroma sample, 8 samples at a time:
// (359 Cr + 128) >> 8, (((-88 Cb) & ~31) - 183 Cr + 128) >> 8 and
// (454 Cb + 128) >> 8.
void chroma_terms(const int16_t* cb, const int16_t* cr, int n, int16_t* r, int16_t* g, int16_t* b) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i red = _mm_set1_epi32(128 << 16 | 359), blue = _mm_set1_epi32(128 << 16 | 454);
  const __m128i green = _mm_set1_epi32(int32_t(uint32_t(uint16_t(-183)) << 16 | 1));
  const __m128i round = _mm_set1_epi32(128), minus88 = _mm_set1_epi16(-88), not31 = _mm_set1_epi16(~31);
  auto term = [](__m128i lo, __m128i hi) { return _mm_packs_epi32(_mm_srai_epi32(lo, 8), _mm_srai_epi32(hi, 8)); };
  for (int i = 0; i < n; i += 8) {
    const __m128i vcb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
    const __m128i vcr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
    const __m128i cr_lo = _mm_unpacklo_epi16(vcr, one), cr_hi = _mm_unpackhi_epi16(vcr, one);
    const __m128i cb_lo = _mm_unpacklo_epi16(vcb, one), cb_hi = _mm_unpackhi_epi16(vcb, one);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i),
                     term(_mm_madd_epi16(cr_lo, red), _mm_madd_epi16(cr_hi, red)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i),
                     term(_mm_madd_epi16(cb_lo, blue), _mm_madd_epi16(cb_hi, blue)));
    const __m128i a = _mm_and_si128(_mm_mullo_epi16(vcb, minus88), not31);
    const __m128i g_lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, vcr), green), round);
    const __m128i g_hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, vcr), green), round);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), term(g_lo, g_hi));
  }
}

// Eight pixels: Y plus each term (terms already one per pixel), wrapped to
// 9 bits, clamped to -128..127.
struct Pixels8 {
  __m128i r, g, b;
};

inline Pixels8 convert8(__m128i y, __m128i tr, __m128i tg, __m128i tb) {
  const __m128i lowest = _mm_set1_epi16(-128), highest = _mm_set1_epi16(127);
  auto component = [&](__m128i t) {
    __m128i v = _mm_add_epi16(y, t);
    v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);
    return _mm_min_epi16(_mm_max_epi16(v, lowest), highest);
  };
  return {component(tr), component(tg), component(tb)};
}

// Terms of 4 chroma samples, each widened to the two pixels it covers.
inline __m128i widen(const int16_t* terms) {
  const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(terms));
  return _mm_unpacklo_epi16(t, t);
}

// R, G, B bytes of 8 pixels as four 8-byte stores of two pixels each, every
// store after the first overwriting the previous one's two spare bytes: the
// last store runs 2 bytes past the 24 (kRowSlack).
constexpr uint32_t kRowSlack = 2;

inline void store24(const Pixels8& p, uint32_t xor_word, uint8_t* out) {
  const __m128i byte = _mm_set1_epi16(0xFF);
  const __m128i rg = _mm_or_si128(_mm_and_si128(p.r, byte), _mm_slli_epi16(p.g, 8));
  const __m128i b = _mm_and_si128(p.b, byte);
  const __m128i x = _mm_set1_epi32(int32_t(xor_word));
  // Each 64-bit lane: pixel 2n in bytes 0-2, pixel 2n + 1 in bytes 3-5.
  const __m128i first = _mm_set1_epi64x(0xFFFFFF), second = _mm_set1_epi64x(0xFFFFFF000000);
  auto pack = [&](__m128i v) {
    v = _mm_xor_si128(v, x);
    return _mm_or_si128(_mm_and_si128(v, first), _mm_and_si128(_mm_srli_epi64(v, 8), second));
  };
  const __m128i lo = pack(_mm_unpacklo_epi16(rg, b)), hi = pack(_mm_unpackhi_epi16(rg, b));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lo);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(lo, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), hi);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 18), _mm_srli_si128(hi, 8));
}

// c5 = min(31, (((v + 128) & 0xFC) + 4) >> 3) per component.
inline void store15(const Pixels8& p, uint16_t xor_mask, uint8_t* out) {
  const __m128i bias = _mm_set1_epi16(128), mask = _mm_set1_epi16(0xFC), four = _mm_set1_epi16(4);
  const __m128i top = _mm_set1_epi16(31);
  auto c5 = [&](__m128i v) {
    v = _mm_add_epi16(_mm_and_si128(_mm_add_epi16(v, bias), mask), four);
    return _mm_min_epi16(_mm_srli_epi16(v, 3), top);
  };
  __m128i pixel = _mm_or_si128(c5(p.r), _mm_slli_epi16(c5(p.g), 5));
  pixel = _mm_or_si128(pixel, _mm_slli_epi16(c5(p.b), 10));
  pixel = _mm_xor_si128(pixel, _mm_set1_epi16(int16_t(xor_mask)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixel);
}

// One block's coefficients from in[*pos .. count); returns the rows of the
// block that may hold any (bit i: row i), 0 when no input is left.
uint32_t decode_coefficients(int16_t* block, const uint8_t* qtable, const uint16_t* in, uint32_t* pos,
                             uint32_t count) {
  for (int i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
  uint32_t p = *pos;
  if (p >= count) return 0;
  uint32_t dc = in[p++];
  while (dc == kEndOfBlock && p < count) dc = in[p++];
  const int q_scale = int(dc >> 10);
  const int v = sign_extend10(dc);
  const int q0 = qtable[0];
  block[0] = clamp_coefficient(q0 ? ((v * q0) << 4) + rounding(v) : v << 5);
  uint32_t rows = 1;
  int k = 0;
  while (p < count) {
    const uint32_t h = in[p++];
    if (h == kEndOfBlock) break;
    k += int(h >> 10) + 1;
    if (k > 63) break;
    const int a = sign_extend10(h);
    const int q = qtable[k] * q_scale;
    const uint32_t at = kMdecZag[size_t(k)];
    block[at] = clamp_coefficient(q ? (((a * q) & ~7) * 2) + rounding(a) : a << 5);
    rows |= 1u << (at >> 3);
    if (k == 63) break;
  }
  *pos = p;
  return rows;
}

bool room_for(uint32_t bytes) {
  void* out = mdec.output;
  if (!mdec_grow(&out, &mdec.output_capacity, mdec.output_size + bytes + kRowSlack, 4096, 1)) return false;
  mdec.output = static_cast<uint8_t*>(out);
  return true;
}

// Cr, Cb, Y1-Y4 of one macroblock to 16 rows of 16 pixels, 3 or 2 bytes each.
template <bool Depth24>
void write_macroblock(int16_t blocks[6][64], uint8_t* out) {
  alignas(16) int16_t tr[64], tg[64], tb[64];
  chroma_terms(blocks[1], blocks[0], 64, tr, tg, tb);
  const uint32_t xor24 = mdec.output_signed ? 0 : 0x808080;
  const uint16_t xor15 = uint16_t((mdec.output_bit15 ? 0x8000 : 0) | (mdec.output_signed ? 0x4210 : 0));
  constexpr uint32_t kHalfRowBytes = Depth24 ? 24 : 16;
  // Each chroma row serves two pixel rows.
  for (int c = 0; c < 8; ++c) {
    __m128i r[2], g[2], b[2];
    for (int half = 0; half < 2; ++half) {
      r[half] = widen(tr + 8 * c + 4 * half);
      g[half] = widen(tg + 8 * c + 4 * half);
      b[half] = widen(tb + 8 * c + 4 * half);
    }
    for (int y = 2 * c; y < 2 * c + 2; ++y) {
      const int16_t* left = blocks[y < 8 ? 2 : 4] + 8 * (y & 7);
      for (int half = 0; half < 2; ++half) {
        const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + 64 * half));
        const Pixels8 p = convert8(yv, r[half], g[half], b[half]);
        if constexpr (Depth24)
          store24(p, xor24, out);
        else
          store15(p, xor15, out);
        out += kHalfRowBytes;
      }
    }
  }
}

void decode_colour(const IdctMatrix& m, uint32_t count, uint32_t& pos) {
  const uint32_t bytes = mdec.output_depth == kMdecDepth24 ? 768 : 512;
  int16_t blocks[6][64];
  while (pos < count) {
    for (int b = 0; b < 6; ++b) {
      const uint8_t* q = b < 2 ? mdec.quant_chroma : mdec.quant_luma;
      const uint32_t rows = decode_coefficients(blocks[b], q, mdec.params, &pos, count);
      if (!rows) {
        mdec.decode_stop_reason = uint32_t(2 + b);
        return;
      }
      idct_fast(blocks[b], m, rows);
      ++mdec.decode_blocks;
    }
    if (room_for(bytes)) {
      if (mdec.output_depth == kMdecDepth24)
        write_macroblock<true>(blocks, mdec.output + mdec.output_size);
      else
        write_macroblock<false>(blocks, mdec.output + mdec.output_size);
      mdec.output_size += bytes;
    }
    ++mdec.decode_macroblocks;
    if (pos >= count) mdec.decode_stop_reason = 1;
  }
}

void decode_monochrome(const IdctMatrix& m, uint32_t count, uint32_t& pos) {
  const uint8_t xor_mask = mdec.output_signed ? 0 : 0x80;
  int16_t block[64];
  while (pos < count) {
    const uint32_t rows = decode_coefficients(block, mdec.quant_luma, mdec.params, &pos, count);
    if (!rows) break;
    idct_fast(block, m, rows);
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
  const IdctMatrix m = idct_matrix(mdec.idct_scale);
  uint32_t pos = 0;
  if (mdec.output_depth >= kMdecDepth24) {
    decode_colour(m, count, pos);
    mdec.decode_input_pos = pos;
    mdec_last_decode_cycle.store(int64_t(psx_scheduler.cycle), std::memory_order_relaxed);
  } else {
    decode_monochrome(m, count, pos);
    mdec.decode_input_pos = pos;
  }
}

}  // namespace

const std::array<uint8_t, 64> kMdecZag = make_zag();

bool mdec_decode_block(int16_t block[64], const uint8_t qtable[64], const int16_t scale[64], const uint16_t* in,
                       uint32_t* pos, uint32_t count) {
  if (!decode_coefficients(block, qtable, in, pos, count)) return false;
  if (scale) mdec_idct(block, scale);
  return true;
}

void mdec_idct(int16_t block[64], const int16_t scale[64]) { idct_fast(block, idct_matrix(scale)); }

void mdec_convert_pixel(int y, int cb, int cr, int rgb[3]) {
  rgb[0] = clamp8(wrap9(y + ((359 * cr + 128) >> 8)));
  rgb[1] = clamp8(wrap9(y + ((((-88 * cb) & ~31) - 183 * cr + 128) >> 8)));
  rgb[2] = clamp8(wrap9(y + ((454 * cb + 128) >> 8)));
}

void mdec_convert_row24(const int16_t* y_row, const int16_t* cb, const int16_t* cr, uint8_t xor_mask, uint8_t* out) {
  int16_t cb8[8] = {cb[0], cb[1], cb[2], cb[3]}, cr8[8] = {cr[0], cr[1], cr[2], cr[3]};
  int16_t tr[8], tg[8], tb[8];
  chroma_terms(cb8, cr8, 8, tr, tg, tb);
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y_row));
  uint8_t row[24 + kRowSlack];
  store24(convert8(y, widen(tr), widen(tg), widen(tb)), xor_mask * 0x010101u, row);
  std::memcpy(out, row, 24);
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
