// Internal state and pixel pipeline of the software rasteriser.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gpu/ports.h"
#include "gpu/soft_raster_api.h"

// The largest scale of the high-resolution shadow.
constexpr int kMaxShadowScale = 4;

constexpr int kWidePlaneSlots = 4;

// The native-wide planes: the displayed buffers drawn again, wider than
// video memory by ext columns on each side, at the shadow scale.
struct SoftWidePlanes {
  int32_t width = 0;  // 1x pixels, both margins included; 0: no planes
  int32_t ext = 0;
  uint16_t* current = nullptr;  // drawn into by the wide pass
  int32_t base = 0;             // buffer X of the last wide_begin
  int32_t clip_enable = 0, x_offset = 0, clip_left = 0, clip_right = 0;
  uint16_t* plane[kWidePlaneSlots] = {};
  int32_t buffer_x[kWidePlaneSlots] = {};
};

struct SoftRasterState {
  uint16_t* vram;
  int32_t draw_left, draw_top, draw_right, draw_bottom;
  int32_t semi_transparent;
  int32_t blend_mode;
  int32_t set_mask;
  int32_t check_mask;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t sprite_red, sprite_green, sprite_blue;
  int32_t sprite_raw;
  uint32_t filter_requested, filter_active;
  // Texel range the bilinear filter may read, set by each filtered primitive.
  int32_t filter_u_min = 0, filter_v_min = 0, filter_u_max = 255, filter_v_max = 255;
  // High-resolution shadow of video memory; none at scale 1.
  uint16_t* shadow;
  int32_t scale = 1, shadow_width = kVramWidth, shadow_height = kVramHeight;
  uint32_t authoritative;
  int32_t precise_flag;
  int32_t precise_x[3], precise_y[3];
  int32_t perspective_flag;
  float weights[3];
  int32_t perspective_count;
  SoftWidePlanes wide;
};

extern SoftRasterState soft;

// The surface one pass draws into; the clip is already limited to it.
struct SoftDrawTarget {
  uint16_t* pixels;
  int32_t width;
  int32_t height;
  int32_t scale;
  int32_t clip_left, clip_top, clip_right, clip_bottom;
  bool marks_rows;  // video memory with dirty-row tracking on
};

// The video-memory pass: the draw area, limited to video memory.
SoftDrawTarget soft_vram_target();
// The shadow pass: the draw area scaled, limited to the shadow.
SoftDrawTarget soft_shadow_target();
// The wide pass into the current plane, and where video-memory X lands in it
// (plane X at scale 1; multiply by the scale for the plane column).
SoftDrawTarget soft_wide_target();
int32_t soft_wide_offset();
// Whether the current primitive is a backdrop stretched over the margins,
// and the stretch of one video-memory X.
bool soft_wide_stretches();
int32_t soft_wide_stretch_x(int32_t x);
// A triangle's vertices in the current plane.
void soft_wide_vertices(const int* x, const int* y, int* wx, int* wy);
// Frees every plane (a new scale); width and extension stay.
void soft_wide_drop_planes();

// A precise 16.16 position at scale s in whole pixels, halves rounded away
// from zero.
inline int soft_precise_pixels(int32_t p, int s) {
  const int64_t v = int64_t(s) * p;
  return v >= 0 ? int((v + 0x8000) >> 16) : -int((0x8000 - v) >> 16);
}

// The s x s shadow blocks of video-memory pixels, wrapping at the shadow's
// edges: a rectangle of one colour, and n pixels of one row.
void soft_shadow_fill(int x, int y, int w, int h, uint16_t colour);
void soft_shadow_put_row(int x, int y, const uint16_t* pixels, int n);

// A pixel word as presented: 8-bit channels, bit 15 ignored.
inline uint32_t soft_argb(uint16_t p) {
  const auto expand = [](uint32_t c) { return (c << 3) | (c >> 2); };
  return 0xFF000000u | expand(p & 0x1F) << 16 | expand((p >> 5) & 0x1F) << 8 |
         expand((p >> 10) & 0x1F);
}

// Marks a row written by a primitive in video memory.
inline void soft_row_written(const SoftDrawTarget& t, int y) {
  if (t.marks_rows) gpu_soft_mark_row_dirty(y);
}

inline uint16_t soft_blend(uint16_t b, uint16_t f, int mode) {
  const int br = b & 0x1F, bg = (b >> 5) & 0x1F, bb = (b >> 10) & 0x1F;
  const int fr = f & 0x1F, fg = (f >> 5) & 0x1F, fb = (f >> 10) & 0x1F;
  int r, g, bl;
  switch (mode) {
    case 0:
      return uint16_t((((b ^ f) & 0x7BDE) >> 1) + (b & f & 0x7FFF));
    case 1:
      r = std::min(br + fr, 31);
      g = std::min(bg + fg, 31);
      bl = std::min(bb + fb, 31);
      break;
    case 2:
      r = std::max(br - fr, 0);
      g = std::max(bg - fg, 0);
      bl = std::max(bb - fb, 0);
      break;
    default:
      r = std::min(br + (fr >> 2), 31);
      g = std::min(bg + (fg >> 2), 31);
      bl = std::min(bb + (fb >> 2), 31);
      break;
  }
  return uint16_t(r | g << 5 | bl << 10);
}

// Untextured write of a 15-bit colour.
// The destination is read only when the mask test or blending needs it: an
// unneeded read of the pixel next to the one just stored stalls the loop.
inline void soft_write_pixel(uint16_t* dst, uint16_t c) {
  if (soft.check_mask && (*dst & 0x8000)) return;
  if (soft.semi_transparent) c = soft_blend(*dst, c, soft.blend_mode);
  *dst = soft.set_mask ? uint16_t(c | 0x8000) : c;
}

// The textured write with the colour already modulated (or raw).
inline void soft_store_texel(uint16_t* dst, uint16_t texel, uint16_t c) {
  if (texel == 0) return;
  if (soft.check_mask && (*dst & 0x8000)) return;
  if (soft.semi_transparent && (texel & 0x8000)) c = soft_blend(*dst, c, soft.blend_mode);
  *dst = soft.set_mask ? uint16_t(c | 0x8000) : c;
}

inline uint16_t soft_modulate(uint16_t t, int mr, int mg, int mb) {
  const int r = std::min((mr * (t & 0x1F)) >> 4, 31);
  const int g = std::min((mg * ((t >> 5) & 0x1F)) >> 4, 31);
  const int b = std::min((mb * ((t >> 10) & 0x1F)) >> 4, 31);
  return uint16_t(r | g << 5 | b << 10);
}

// soft_modulate on 16-bit lanes of any count: m is at most 255 and t at
// most 31 on the lanes drawn, so each product fits.
template <class Lanes>
inline Lanes soft_modulate_lanes(Lanes t, Lanes mr, Lanes mg, Lanes mb) {
  Lanes r = (mr * (t & 31)) >> 4;
  Lanes g = (mg * ((t >> 5) & 31)) >> 4;
  Lanes b = (mb * ((t >> 10) & 31)) >> 4;
  r = r > 31 ? 31 : r;
  g = g > 31 ? 31 : g;
  b = b > 31 ? 31 : b;
  return r | g << 5 | b << 10;
}

// Textured write (`gpu_soft_write_texel`): texel 0 is transparent, bit 15 of
// the texel selects blending, the stored mask bit comes from set mask only.
inline void gpu_soft_write_texel(uint16_t* dst, uint16_t texel, int mr, int mg, int mb, int raw) {
  if (texel == 0) return;
  soft_store_texel(dst, texel, raw ? uint16_t(texel & 0x7FFF) : soft_modulate(texel, mr, mg, mb));
}

// Texture addressing of one primitive: page, CLUT and window, resolved once.
struct SoftTexture {
  const uint16_t* vram;
  int x0, y0;
  int depth;  // 0: 4-bit, 1: 8-bit, 2: 15-bit, 3: 4-bit with a CLUT that wraps
  const uint16_t* clut_row;
  int clut_x;
  const uint16_t* clut;  // the first entry, for palettes that do not wrap
  int and_u, or_u, and_v, or_v;
  // or_v with the page's first row: v stays below 256 and that row is 0 or
  // 256, so one OR gives the texture row without a wrap.
  int or_row;

  SoftTexture(int clut_x_, int clut_y, uint32_t texpage) {
    vram = soft.vram;
    x0 = int(texpage & 15) * 64;
    y0 = (texpage & 0x10) ? 256 : 0;
    const int colours = int(texpage >> 7) & 3;
    clut_row = vram + (clut_y & 511) * kVramWidth;
    clut_x = clut_x_ & 1023;
    depth = colours >= 2 ? 2 : colours;
    if (depth == 0 && clut_x > 1024 - 16) depth = 3;
    clut = clut_row + clut_x;
    and_u = ~(soft.window_mask_x * 8) & 0xFF;
    or_u = (soft.window_offset_x & soft.window_mask_x) * 8;
    and_v = ~(soft.window_mask_y * 8) & 0xFF;
    or_v = (soft.window_offset_y & soft.window_mask_y) * 8;
    or_row = or_v | y0;
  }

  // Where texel (u, v) lives, as `at` and `shift`. 15-bit: the index of
  // its video-memory word. 8-bit: the index of the byte holding its palette
  // index, the low byte of a word first. 4-bit: the index of the pair of
  // words holding it (words 2p and 2p + 1) and the shift of its palette index
  // within that 32-bit pair; a pair never straddles a row nor the end of
  // video memory, so eight of them can be loaded at once. Written once for
  // int and for SIMD lanes of int.
  template <int Depth, class I>
  void address(I u, I v, I* at, I* shift) const {
    u = (u & and_u) | or_u;
    const I row = (v & and_v) | or_row;
    if constexpr (Depth == 2) {
      *at = (row << 10) + ((x0 + u) & 1023);
      *shift = I{};
    } else if constexpr (Depth == 1) {
      *at = (row << 11) + ((x0 * 2 + u) & 2047);
      *shift = I{};
    } else {
      *at = (row << 9) + (((x0 >> 1) + (u >> 3)) & 511);
      *shift = (u & 7) << 2;
    }
  }

  // The 32 bits of pair p, low word first.
  uint32_t pair_bits(uint32_t p) const {
    using Pair = uint32_t __attribute__((may_alias, aligned(2)));
    return reinterpret_cast<const Pair*>(vram)[p];
  }

  // Byte b of video memory, the low byte of a word first.
  uint8_t byte(uint32_t b) const { return reinterpret_cast<const uint8_t*>(vram)[b]; }

  template <int Depth>
  uint16_t lookup(uint32_t at, uint32_t shift) const {
    if constexpr (Depth == 2) {
      return vram[at];
    } else if constexpr (Depth == 1) {
      return clut_row[(clut_x + byte(at)) & 1023];
    } else if constexpr (Depth == 3) {
      return clut_row[(clut_x + ((pair_bits(at) >> shift) & 0xF)) & 1023];
    } else {
      // Depth 0 has room for all 16 entries before the row ends.
      return clut[(pair_bits(at) >> shift) & 0xF];
    }
  }

  template <int Depth>
  uint16_t fetch(int u, int v) const {
    int at, shift;
    address<Depth>(u, v, &at, &shift);
    return lookup<Depth>(uint32_t(at), uint32_t(shift));
  }

  // Whether drawing into video-memory rectangle [left, right] x [top,
  // bottom] (inclusive) could change a texel or palette entry this texture
  // reads: then pixels must be fetched and written strictly in order.
  bool may_read_from(int left, int top, int right, int bottom) const {
    if (left > right || top > bottom) return false;
    const auto columns_meet = [&](int first, int count) {
      for (int k = -1; k <= 1; ++k) {
        const int a = first + k * kVramWidth;
        if (a <= right && a + count - 1 >= left) return true;
      }
      return false;
    };
    const int page_words = depth == 2 ? 256 : depth == 1 ? 128 : 64;
    if (y0 <= bottom && y0 + 255 >= top && columns_meet(x0, page_words)) return true;
    if (depth == 2) return false;
    const int clut_y = int(clut_row - vram) / kVramWidth;
    return clut_y >= top && clut_y <= bottom && columns_meet(clut_x, depth == 1 ? 256 : 16);
  }

  uint16_t fetch(int u, int v) const {
    switch (depth) {
      case 0: return fetch<0>(u, v);
      case 1: return fetch<1>(u, v);
      case 2: return fetch<2>(u, v);
      default: return fetch<3>(u, v);
    }
  }
};

// One texel by the console's addressing rules; u and v in 0..255.
uint16_t gpu_soft_fetch_texel(int u, int v, uint32_t texpage, int clut_x, int clut_y);
