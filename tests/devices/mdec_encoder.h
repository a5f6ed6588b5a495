// A small MDEC encoder for tests and benchmarks: the IDCT matrix and
// quantisation tables a game would load, a forward DCT, quantisation and the
// run-length halfword stream of colour macroblocks (Cr, Cb, Y1-Y4).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "devices/mdec/mdec.h"

namespace mdec_encoder {

// Halfword 8f + s: the basis of frequency f at sample s, as command 3 takes it.
inline std::array<uint16_t, 64> idct_halfwords() {
  std::array<uint16_t, 64> h{};
  for (int f = 0; f < 8; ++f)
    for (int s = 0; s < 8; ++s) {
      const double a = (f == 0 ? 23170.0 : 23170.0 * std::numbers::sqrt2) * std::cos((2 * s + 1) * f * std::numbers::pi / 16);
      h[8 * f + s] = uint16_t(int16_t(std::clamp(std::lround(a), -32767L, 32767L)));
    }
  return h;
}

// A quantisation table rising with frequency, in stream order.
inline std::array<uint8_t, 64> quant_table(int base) {
  std::array<uint8_t, 64> q{};
  for (int k = 0; k < 64; ++k) q[k] = uint8_t(std::min(255, base + k / 2));
  return q;
}

// Stream index k -> (row, column) of the zig-zag order.
inline std::array<std::array<int, 2>, 64> zigzag();

// The MPEG-1 intra matrix movies are coded with, in stream order, with a DC
// step of 2 so that every DC level fits its 10 bits.
inline std::array<uint8_t, 64> movie_quant_table() {
  static constexpr uint8_t kRaster[64] = {
      8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
      34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
      35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
  const auto zz = zigzag();
  std::array<uint8_t, 64> q{};
  for (int k = 0; k < 64; ++k) q[k] = kRaster[8 * zz[k][0] + zz[k][1]];
  q[0] = 2;
  return q;
}

inline std::array<std::array<int, 2>, 64> zigzag() {
  std::array<std::array<int, 2>, 64> z{};
  int k = 0;
  for (int d = 0; d < 15; ++d)
    for (int i = 0; i < 8; ++i) {
      const int row = d % 2 ? i : d - i;
      const int col = d - row;
      if (row < 0 || row > 7 || col < 0 || col > 7) continue;
      z[k++] = {row, col};
    }
  return z;
}

// One 8x8 block of samples (-128..127, row-major) to halfwords, ending with
// the end code.
inline void encode_block(const int* samples, const std::array<uint8_t, 64>& q, int q_scale,
                         std::vector<uint16_t>& out) {
  static const auto zz = zigzag();
  double d[8][8];
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          sum += samples[8 * y + x] * std::cos((2 * y + 1) * u * std::numbers::pi / 16) *
                 std::cos((2 * x + 1) * v * std::numbers::pi / 16);
      d[u][v] = sum * (u ? 0.5 : std::numbers::sqrt2 / 4) * (v ? 0.5 : std::numbers::sqrt2 / 4);
    }
  auto level = [](double x) { return int(std::clamp(std::lround(x), -511L, 511L)); };
  const int dc = level(d[0][0] / q[0]);
  out.push_back(uint16_t(q_scale << 10 | (dc & 0x3FF)));
  int last = 0;
  for (int k = 1; k < 64; ++k) {
    const int a = level(8 * d[zz[k][0]][zz[k][1]] / (q[k] * q_scale));
    if (a == 0) continue;
    out.push_back(uint16_t((k - last - 1) << 10 | (a & 0x3FF)));
    last = k;
  }
  out.push_back(0xFE00);
}

// A w x h picture of R, G, B samples (-128..127) to colour macroblocks,
// column of macroblocks by column as the console's movies order them.
inline std::vector<uint16_t> encode_picture(const std::vector<std::array<int, 3>>& rgb, int w, int h,
                                            const std::array<uint8_t, 64>& luma_q,
                                            const std::array<uint8_t, 64>& chroma_q, int q_scale) {
  std::vector<uint16_t> out;
  for (int mx = 0; mx < w / 16; ++mx)
    for (int my = 0; my < h / 16; ++my) {
      int y[256], cb[64] = {}, cr[64] = {};
      for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 16; ++px) {
          const auto& p = rgb[size_t((16 * my + py) * w + 16 * mx + px)];
          y[16 * py + px] = std::clamp(int(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2])), -128, 127);
          cb[8 * (py / 2) + px / 2] += int(std::lround(-0.1687 * p[0] - 0.3313 * p[1] + 0.5 * p[2]));
          cr[8 * (py / 2) + px / 2] += int(std::lround(0.5 * p[0] - 0.4187 * p[1] - 0.0813 * p[2]));
        }
      for (int i = 0; i < 64; ++i) {
        cb[i] = std::clamp(cb[i] / 4, -128, 127);
        cr[i] = std::clamp(cr[i] / 4, -128, 127);
      }
      encode_block(cr, chroma_q, q_scale, out);
      encode_block(cb, chroma_q, q_scale, out);
      for (int b = 0; b < 4; ++b) {
        int block[64];
        for (int i = 0; i < 64; ++i) block[i] = y[16 * (8 * (b / 2) + i / 8) + 8 * (b % 2) + i % 8];
        encode_block(block, luma_q, q_scale, out);
      }
    }
  return out;
}

// A picture with smooth gradients, edges and some texture.
inline std::vector<std::array<int, 3>> test_picture(int w, int h) {
  std::vector<std::array<int, 3>> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int r = (x * 255) / w - 128;
      const int g = (y * 255) / h - 128;
      const int b = ((x / 24 + y / 24) % 2 ? 90 : -90) + int(20 * std::sin(x * 0.7) * std::cos(y * 0.5));
      p[size_t(y) * w + x] = {r, g, std::clamp(b, -128, 127)};
    }
  return p;
}

// The MDEC's command words: set the scale table, set both quantisation
// tables, decode n halfwords (padded to words) at a depth.
inline std::vector<uint32_t> setup_words(const std::array<uint8_t, 64>& luma_q,
                                         const std::array<uint8_t, 64>& chroma_q) {
  std::vector<uint32_t> w;
  const auto h = idct_halfwords();
  w.push_back(0x60000000);
  for (int i = 0; i < 64; i += 2) w.push_back(uint32_t(h[size_t(i)]) | uint32_t(h[size_t(i) + 1]) << 16);
  w.push_back(0x40000001);
  for (int i = 0; i < 64; i += 4)
    w.push_back(uint32_t(luma_q[size_t(i)]) | uint32_t(luma_q[size_t(i) + 1]) << 8 |
                uint32_t(luma_q[size_t(i) + 2]) << 16 | uint32_t(luma_q[size_t(i) + 3]) << 24);
  for (int i = 0; i < 64; i += 4)
    w.push_back(uint32_t(chroma_q[size_t(i)]) | uint32_t(chroma_q[size_t(i) + 1]) << 8 |
                uint32_t(chroma_q[size_t(i) + 2]) << 16 | uint32_t(chroma_q[size_t(i) + 3]) << 24);
  return w;
}

inline std::vector<uint32_t> decode_words(std::vector<uint16_t> stream, uint32_t depth_bits) {
  if (stream.size() % 2) stream.push_back(0xFE00);
  std::vector<uint32_t> w;
  w.push_back(0x20000000 | depth_bits | uint32_t(stream.size() / 2));
  for (size_t i = 0; i < stream.size(); i += 2) w.push_back(uint32_t(stream[i]) | uint32_t(stream[i + 1]) << 16);
  return w;
}

}  // namespace mdec_encoder
