// The Gouraud and textured triangle and sprite converters against a plain
// one-pixel-at-a-time rendering of the same rules, over many random
// primitives: the fast span code must agree on every pixel, also when a
// primitive draws over the texels and palette it reads.
#include <algorithm>
#include <random>
#include <vector>

#include "tests/gpu/gpu_fixture.h"

namespace {

struct RefVertex {
  int x, y;
  float u, v, r, g, b, w, uw, vw;
};

int64_t ref_step(int xa, int ya, int xb, int yb) {
  const int64_t n = yb - ya, dx = xb - xa;
  if (dx == 0 || n <= 0) return 0;
  return (dx * (int64_t(1) << 32) + (dx > 0 ? n - 1 : -(n - 1))) / n;
}

int ref_edge_x(int xa, int ya, int64_t step, int y) {
  return int((int64_t(xa) * (int64_t(1) << 32) + 0xFFFFF800LL + step * (y - ya)) >> 32);
}

float ref_frac(int num, int den) { return float(num) / float(den == 0 ? 1 : den); }

// One texel read from `vram` by the console's addressing rules, written out
// here rather than taken from the rasteriser: the texture window, the page,
// 4-bit and 8-bit indices into a palette that wraps past column 1023, and
// 15-bit texels. u and v in 0..255.
uint16_t ref_texel(const std::vector<uint16_t>& vram, int u, int v, uint32_t texpage, int clut_x,
                   int clut_y, uint32_t window) {
  const int mask_x = int(window & 0x1F), mask_y = int((window >> 5) & 0x1F);
  const int offset_x = int((window >> 10) & 0x1F), offset_y = int((window >> 15) & 0x1F);
  u = (u & ~(mask_x * 8)) | (offset_x & mask_x) * 8;
  v = (v & ~(mask_y * 8)) | (offset_y & mask_y) * 8;
  const auto at = [&](int x, int y) { return vram[size_t(y % 512) * 1024 + size_t(x % 1024)]; };
  const int page_x = int(texpage & 15) * 64, row = ((texpage & 0x10) ? 256 : 0) + v;
  switch ((texpage >> 7) & 3) {
    case 0:
      return at(clut_x + ((at(page_x + u / 4, row) >> (u % 4 * 4)) & 0xF), clut_y);
    case 1:
      return at(clut_x + ((at(page_x + u / 2, row) >> (u % 2 * 8)) & 0xFF), clut_y);
    default:
      return at(page_x + u, row);
  }
}

// Shaded-textured triangle into `out` (a copy of video memory, which it also
// textures from), opaque, modulated, no mask bits: the rules written out
// pixel by pixel.
void reference_triangle(std::vector<uint16_t>& out, RefVertex v[3], int clut_x, int clut_y,
                        uint32_t texpage, uint32_t window, bool perspective) {
  std::stable_sort(v, v + 3, [](const RefVertex& a, const RefVertex& b) { return a.y < b.y; });
  if (v[0].y == v[2].y) return;
  const int64_t s_long = ref_step(v[0].x, v[0].y, v[2].x, v[2].y);
  const int64_t s_up = ref_step(v[0].x, v[0].y, v[1].x, v[1].y);
  const int64_t s_low = ref_step(v[1].x, v[1].y, v[2].x, v[2].y);
  for (int y = std::max(v[0].y, 0); y < std::min(v[2].y, 512); ++y) {
    const bool upper = y < v[1].y;
    const int xl_long = ref_edge_x(v[0].x, v[0].y, s_long, y);
    const int x_short = upper ? ref_edge_x(v[0].x, v[0].y, s_up, y) : ref_edge_x(v[1].x, v[1].y, s_low, y);
    const float f_long = ref_frac(y - v[0].y, v[2].y - v[0].y);
    const float f_short = upper ? ref_frac(y - v[0].y, v[1].y - v[0].y) : ref_frac(y - v[1].y, v[2].y - v[1].y);
    const auto on_long = [&](float RefVertex::*a) { return v[0].*a + f_long * (v[2].*a - v[0].*a); };
    const auto on_short = [&](float RefVertex::*a) {
      return upper ? v[0].*a + f_short * (v[1].*a - v[0].*a) : v[1].*a + f_short * (v[2].*a - v[1].*a);
    };
    const bool short_left = x_short < xl_long;
    const int xl = short_left ? x_short : xl_long, xr = short_left ? xl_long : x_short;
    const float span = float(xr == xl ? 1 : xr - xl);
    float left[8], right[8];
    float RefVertex::*attrs[8] = {&RefVertex::u, &RefVertex::v,  &RefVertex::r,  &RefVertex::g,
                                  &RefVertex::b, &RefVertex::w, &RefVertex::uw, &RefVertex::vw};
    for (int k = 0; k < 8; ++k) {
      left[k] = short_left ? on_short(attrs[k]) : on_long(attrs[k]);
      right[k] = short_left ? on_long(attrs[k]) : on_short(attrs[k]);
    }
    for (int x = std::max(xl, 0); x < std::min(xr, 1024); ++x) {
      const float t = float(x - xl) / span;
      float val[8];
      for (int k = 0; k < 8; ++k) val[k] = left[k] + t * (right[k] - left[k]);
      if (perspective && val[5] > 1e-12f) {
        val[0] = val[6] / val[5];
        val[1] = val[7] / val[5];
      }
      const uint16_t texel =
          ref_texel(out, int(val[0]) & 255, int(val[1]) & 255, texpage, clut_x, clut_y, window);
      if (texel == 0) continue;
      const int m[3] = {std::clamp(int(val[2]), 0, 31), std::clamp(int(val[3]), 0, 31),
                        std::clamp(int(val[4]), 0, 31)};
      uint16_t c = 0;
      for (int k = 0; k < 3; ++k) c |= uint16_t(std::min((m[k] * ((texel >> (5 * k)) & 31)) >> 4, 31) << (5 * k));
      out[size_t(y) * 1024 + size_t(x)] = c;
    }
  }
}

// The blend of destination b and colour f by the console's four modes.
uint16_t ref_blend(uint16_t b, uint16_t f, int mode) {
  uint16_t out = 0;
  for (int k = 0; k < 3; ++k) {
    const int bc = (b >> (5 * k)) & 31, fc = (f >> (5 * k)) & 31;
    const int c = mode == 0 ? (bc + fc) / 2 : mode == 1 ? std::min(bc + fc, 31)
                  : mode == 2 ? std::max(bc - fc, 0) : std::min(bc + fc / 4, 31);
    out |= uint16_t(c << (5 * k));
  }
  return out;
}

struct RefSpriteModes {
  int semi, blend_mode, set_mask, check_mask, raw;
  int colour[3];  // 8-bit sprite colour
};

// A sprite at scale 1 into `out`, pixel by pixel in row order, texels read
// from `out` as it is being drawn.
void reference_sprite(std::vector<uint16_t>& out, int x, int y, int w, int h, int u, int v, int clut_x,
                      int clut_y, uint32_t texpage, uint32_t window, const RefSpriteModes& m) {
  for (int py = std::max(y, 0); py < std::min(y + h, 512); ++py)
    for (int px = std::max(x, 0); px < std::min(x + w, 1024); ++px) {
      const uint16_t texel = ref_texel(out, (u + px - x) & 255, (v + py - y) & 255, texpage, clut_x, clut_y, window);
      if (texel == 0) continue;
      uint16_t& dst = out[size_t(py) * 1024 + size_t(px)];
      if (m.check_mask && (dst & 0x8000)) continue;
      uint16_t c = texel & 0x7FFF;
      if (!m.raw) {
        c = 0;
        for (int k = 0; k < 3; ++k)
          c |= uint16_t(std::min(((m.colour[k] >> 3) * ((texel >> (5 * k)) & 31)) >> 4, 31) << (5 * k));
      }
      if (m.semi && (texel & 0x8000)) c = ref_blend(dst, c, m.blend_mode);
      dst = m.set_mask ? uint16_t(c | 0x8000) : c;
    }
}

// A Gouraud triangle of 15-bit vertex colours into `out`, pixel by pixel,
// with the write modes of `m` (its colour and raw flag unused).
void reference_shaded_triangle(std::vector<uint16_t>& out, const int* xs, const int* ys, const uint32_t* cs,
                               const RefSpriteModes& m) {
  int order[3] = {0, 1, 2};
  std::stable_sort(order, order + 3, [&](int a, int b) { return ys[a] < ys[b]; });
  const int x[3] = {xs[order[0]], xs[order[1]], xs[order[2]]}, y[3] = {ys[order[0]], ys[order[1]], ys[order[2]]};
  if (y[0] == y[2]) return;
  const int64_t s_long = ref_step(x[0], y[0], x[2], y[2]);
  const int64_t s_up = ref_step(x[0], y[0], x[1], y[1]);
  const int64_t s_low = ref_step(x[1], y[1], x[2], y[2]);
  for (int py = std::max(y[0], 0); py < std::min(y[2], 512); ++py) {
    const bool upper = py < y[1];
    const int x_long = ref_edge_x(x[0], y[0], s_long, py);
    const int x_short = upper ? ref_edge_x(x[0], y[0], s_up, py) : ref_edge_x(x[1], y[1], s_low, py);
    const float f_long = ref_frac(py - y[0], y[2] - y[0]);
    const float f_short = upper ? ref_frac(py - y[0], y[1] - y[0]) : ref_frac(py - y[1], y[2] - y[1]);
    const bool short_left = x_short < x_long;
    const int xl = short_left ? x_short : x_long, xr = short_left ? x_long : x_short;
    int left[3], right[3];
    for (int k = 0; k < 3; ++k) {
      const auto ch = [&](int i) { return int(cs[order[i]] >> (5 * k)) & 31; };
      const int on_long = ch(0) + int(f_long * float(ch(2) - ch(0)));
      const int on_short = upper ? ch(0) + int(f_short * float(ch(1) - ch(0))) : ch(1) + int(f_short * float(ch(2) - ch(1)));
      left[k] = short_left ? on_short : on_long;
      right[k] = short_left ? on_long : on_short;
    }
    for (int px = std::max(xl, 0); px < std::min(xr, 1024); ++px) {
      const float t = float(px - xl) / float(xr - xl);
      uint16_t c = 0;
      for (int k = 0; k < 3; ++k)
        c |= uint16_t(std::clamp(left[k] + int(t * float(right[k] - left[k])), 0, 31) << (5 * k));
      uint16_t& dst = out[size_t(py) * 1024 + size_t(px)];
      if (m.check_mask && (dst & 0x8000)) continue;
      if (m.semi) c = ref_blend(dst, c, m.blend_mode);
      dst = m.set_mask ? uint16_t(c | 0x8000) : c;
    }
  }
}

using SoftRasterReference = GpuTest;

TEST_F(SoftRasterReference, ShadedTexturedTrianglesMatchPixelByPixel) {
  std::mt19937 rng(20261217);
  // Random texture and palette area; bit 15 off so that no blending matters.
  for (int i = 0; i < 1024 * 512; ++i) gpu_vram()[i] = uint16_t(rng() & 0x7FFF);
  // 15-bit, 8-bit and 4-bit pages beside the drawing, then the same over it.
  const uint32_t pages[6] = {9 | 2u << 7, 9 | 1u << 7, 9, 2u << 7, 1u << 7, 0};
  for (int trial = 0; trial < 1200; ++trial) {
    RefVertex v[3];
    uint32_t colour[3];
    for (auto& p : v) {
      p.x = int(rng() % 300) - 20;
      p.y = int(rng() % 200) - 10;
      p.u = float(rng() % 256);
      p.v = float(rng() % 256);
    }
    // Every fourth triangle is flat-textured (one modulation colour), every
    // fifth has perspective weights.
    const bool flat = trial % 4 == 0, perspective = trial % 5 == 1;
    for (int i = 0; i < 3; ++i) {
      colour[i] = flat && i > 0 ? colour[0] : rng() & 0xFFFFFF;
      v[i].w = perspective ? float(1 + rng() % 100) / 100.0f : 1.0f;
      v[i].uw = v[i].u * v[i].w;
      v[i].vw = v[i].v * v[i].w;
      v[i].r = float((colour[i] & 0xFF) >> 3);
      v[i].g = float(((colour[i] >> 8) & 0xFF) >> 3);
      v[i].b = float(((colour[i] >> 16) & 0xFF) >> 3);
    }
    const bool over = trial >= 600;
    // Some pages beside the drawing start at row 256.
    const uint32_t page = pages[trial % 3 + (over ? 3 : 0)] | (!over && trial % 11 == 4 ? 0x10u : 0u);
    // Palettes also at any column, and ones that wrap past column 1023.
    const int clut_x = trial % 7 == 3   ? 1008 + int(rng() % 16)
                       : trial % 7 == 5 ? int(rng() % 1024)
                                        : int(rng() % (over ? 16 : 64)) * 16;
    const int clut_y = over ? int(rng() % 190) : 300 + int(rng() % 200);
    // Every third triangle reads through a random texture window.
    const uint32_t window = trial % 3 == 2 ? rng() & 0xFFFFF : 0;
    gpu_soft_set_texture_window(window);
    std::vector<uint16_t> expected(gpu_vram(), gpu_vram() + 1024 * 512);
    RefVertex sorted[3] = {v[0], v[1], v[2]};
    if (int64_t(v[1].x - v[0].x) * (v[2].y - v[0].y) != int64_t(v[2].x - v[0].x) * (v[1].y - v[0].y))
      reference_triangle(expected, sorted, clut_x, clut_y, page, window, perspective);
    if (perspective) gpu_soft_set_perspective_w(1, v[0].w, v[1].w, v[2].w);
    if (flat) {
      gpu_soft_set_sprite_color(int(colour[0] & 0xFF), int((colour[0] >> 8) & 0xFF),
                                int((colour[0] >> 16) & 0xFF), 0);
      gpu_soft_draw_textured_triangle(v[0].x, v[0].y, int(v[0].u), int(v[0].v), v[1].x, v[1].y,
                                      int(v[1].u), int(v[1].v), v[2].x, v[2].y, int(v[2].u),
                                      int(v[2].v), clut_x, clut_y, page);
    } else {
      gpu_soft_draw_shaded_textured_triangle(v[0].x, v[0].y, int(v[0].u), int(v[0].v), colour[0],
                                             v[1].x, v[1].y, int(v[1].u), int(v[1].v), colour[1],
                                             v[2].x, v[2].y, int(v[2].u), int(v[2].v), colour[2],
                                             clut_x, clut_y, page, 0);
    }
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), gpu_vram())) << "trial " << trial;
  }
}

TEST_F(SoftRasterReference, SpritesMatchPixelByPixel) {
  std::mt19937 rng(20261220);
  // Random texels, a quarter of them with bit 15 (blended, and kept by the
  // mask test), some of them 0 (transparent).
  for (int i = 0; i < 1024 * 512; ++i) {
    const uint32_t r = rng();
    gpu_vram()[i] = r % 13 == 0 ? 0 : uint16_t((r & 0x7FFF) | (r % 4 == 0 ? 0x8000 : 0));
  }
  const uint32_t depths[3] = {2u << 7, 1u << 7, 0};
  for (int trial = 0; trial < 900; ++trial) {
    // Sprites away from their page, then over it.
    const bool over = trial >= 450;
    const uint32_t page = (over ? 0 : 9) | depths[trial % 3] | (!over && trial % 5 == 4 ? 0x10u : 0u);
    const int x = int(rng() % 700) - 20, y = int(rng() % 300) - 10;
    const int w = 1 + int(rng() % (trial % 4 == 0 ? 300 : 40)), h = 1 + int(rng() % 40);
    const int u = int(rng() % 256), v = int(rng() % 256);
    const int clut_x = trial % 7 == 3 ? 1008 + int(rng() % 16) : int(rng() % 64) * 16;
    const int clut_y = over ? int(rng() % 100) : 300 + int(rng() % 200);
    const uint32_t window = trial % 3 == 2 ? rng() & 0xFFFFF : 0;
    RefSpriteModes m{};
    m.semi = trial % 5 == 1;
    m.blend_mode = int(rng() % 4);
    m.set_mask = trial % 6 == 2;
    m.check_mask = trial % 7 == 4;
    m.raw = trial % 8 == 3;
    // Half of the sprites untinted (128), as most of a game's are.
    for (int& c : m.colour) c = trial % 2 ? 128 : int(rng() % 256);
    std::vector<uint16_t> expected(gpu_vram(), gpu_vram() + 1024 * 512);
    reference_sprite(expected, x, y, w, h, u, v, clut_x, clut_y, page, window, m);
    gpu_soft_set_texture_window(window);
    gpu_soft_set_semi_transparency(m.semi, m.blend_mode);
    gpu_soft_set_mask_bits(m.set_mask, m.check_mask);
    gpu_soft_set_sprite_color(m.colour[0], m.colour[1], m.colour[2], m.raw);
    gpu_soft_draw_sprite(x, y, w, h, u, v, clut_x, clut_y, page);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), gpu_vram())) << "trial " << trial;
  }
}

TEST_F(SoftRasterReference, GouraudTrianglesMatchPixelByPixel) {
  std::mt19937 rng(20261221);
  for (int i = 0; i < 1024 * 512; ++i) gpu_vram()[i] = uint16_t(rng());
  for (int trial = 0; trial < 1500; ++trial) {
    int x[3], y[3];
    uint32_t c[3];
    // Small triangles, and every fourth one as wide as the console draws.
    const int size = trial % 4 == 0 ? 1000 : 60;
    const int ox = int(rng() % 1100) - 60, oy = int(rng() % 560) - 20;
    for (int i = 0; i < 3; ++i) {
      x[i] = ox + int(rng() % size) - size / 2;
      y[i] = oy + int(rng() % (size / 2));
      c[i] = rng() & 0x7FFF;
    }
    if (trial % 9 == 5) c[1] = c[2] = c[0];
    RefSpriteModes m{};
    m.semi = trial % 5 == 1;
    m.blend_mode = int(rng() % 4);
    m.set_mask = trial % 6 == 2;
    m.check_mask = trial % 7 == 4;
    std::vector<uint16_t> expected(gpu_vram(), gpu_vram() + 1024 * 512);
    reference_shaded_triangle(expected, x, y, c, m);
    gpu_soft_set_semi_transparency(m.semi, m.blend_mode);
    gpu_soft_set_mask_bits(m.set_mask, m.check_mask);
    gpu_soft_draw_shaded_triangle(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2]);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), gpu_vram())) << "trial " << trial;
  }
}

// Gradients whose channels change only a few times along a row, as a
// backdrop's do: filled run by run, they must agree with the pixel-by-pixel
// rules too, rising and falling, clipped at either side and at the edge of
// video memory, with one channel or none changing, in rows of one pixel and
// with a step at the first pixel the clip leaves.
TEST_F(SoftRasterReference, GentleGradientsMatchPixelByPixel) {
  std::mt19937 rng(20261220);
  for (int i = 0; i < 1024 * 512; ++i) gpu_vram()[i] = uint16_t(rng());
  const auto c15 = [](int r, int g, int b) { return uint32_t(r | g << 5 | b << 10); };
  const struct {
    const char* what;
    int x[3], y[3];
    uint32_t c[3];
  } shapes[] = {
      {"a backdrop's upper half", {0, 320, 0}, {0, 0, 240}, {c15(1, 2, 8), c15(2, 4, 8), c15(6, 1, 2)}},
      {"a backdrop's lower half", {320, 0, 320}, {0, 240, 240}, {c15(2, 4, 8), c15(6, 1, 2), c15(4, 6, 2)}},
      {"falling channels", {10, 900, 40}, {5, 30, 300}, {c15(31, 30, 29), c15(27, 28, 26), c15(25, 31, 30)}},
      {"one channel changing", {-50, 1000, 100}, {100, 120, 400}, {c15(5, 5, 5), c15(5, 9, 5), c15(5, 7, 5)}},
      {"nothing changing", {0, 600, 200}, {0, 50, 200}, {c15(3, 4, 5), c15(3, 4, 5), c15(3, 4, 5)}},
      {"one colour past both edges", {-300, 1300, 200}, {40, 60, 90}, {c15(9, 0, 31), c15(9, 0, 31), c15(9, 0, 31)}},
      {"one-pixel rows", {500, 501, 500}, {10, 10, 60}, {c15(0, 0, 0), c15(31, 31, 31), c15(4, 5, 6)}},
      {"a step at the first clipped pixel", {-40, 600, -40}, {200, 200, 203}, {c15(0, 0, 0), c15(16, 0, 0), c15(0, 0, 0)}},
      {"past the left edge", {-700, 300, -200}, {10, 60, 200}, {c15(0, 16, 31), c15(3, 19, 28), c15(1, 17, 30)}},
      {"past the right edge", {800, 1400, 900}, {300, 350, 500}, {c15(12, 0, 0), c15(16, 2, 1), c15(14, 1, 3)}},
      {"one step across a wide row", {0, 1023, 0}, {0, 0, 3}, {c15(0, 0, 0), c15(1, 0, 0), c15(0, 0, 0)}},
  };
  for (const auto& shape : shapes) {
    for (const bool set_mask : {false, true}) {
      RefSpriteModes m{};
      m.set_mask = set_mask;
      std::vector<uint16_t> expected(gpu_vram(), gpu_vram() + 1024 * 512);
      reference_shaded_triangle(expected, shape.x, shape.y, shape.c, m);
      gpu_soft_set_semi_transparency(0, 0);
      gpu_soft_set_mask_bits(set_mask, false);
      gpu_soft_draw_shaded_triangle(shape.x[0], shape.y[0], shape.c[0], shape.x[1], shape.y[1], shape.c[1],
                                    shape.x[2], shape.y[2], shape.c[2]);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), gpu_vram())) << shape.what << " mask " << set_mask;
    }
  }
  // Random triangles with colours a few steps apart, as wide as the console draws.
  for (int trial = 0; trial < 400; ++trial) {
    int x[3], y[3];
    uint32_t c[3];
    const uint32_t base = rng() & 0x7FFF;
    for (int i = 0; i < 3; ++i) {
      x[i] = int(rng() % 1200) - 100;
      y[i] = int(rng() % 560) - 20;
      int channel[3];
      for (int k = 0; k < 3; ++k)
        channel[k] = std::clamp(int(base >> (5 * k) & 31) + int(rng() % 7) - 3, 0, 31);
      c[i] = c15(channel[0], channel[1], channel[2]);
    }
    RefSpriteModes m{};
    m.set_mask = trial % 3 == 1;
    std::vector<uint16_t> expected(gpu_vram(), gpu_vram() + 1024 * 512);
    reference_shaded_triangle(expected, x, y, c, m);
    gpu_soft_set_semi_transparency(0, 0);
    gpu_soft_set_mask_bits(m.set_mask, false);
    gpu_soft_draw_shaded_triangle(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2]);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), gpu_vram())) << "trial " << trial;
  }
}

}  // namespace
