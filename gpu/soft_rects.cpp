// Software flat rectangles and sprites.
#include <cstring>

#include "gpu/soft_filter.h"

namespace {

// The rectangle's pixels inside the target's clip.
struct ClippedRect {
  int x0, x1, y0, y1;  // x1, y1 exclusive
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

ClippedRect clip_rect(const SoftDrawTarget& t, int x, int y, int w, int h) {
  ClippedRect r;
  r.x0 = std::max({x, t.clip_left, 0});
  r.x1 = int(std::min<int64_t>({int64_t(x) + w, int64_t(t.clip_right) + 1, t.width}));
  r.y0 = std::max({y, t.clip_top, 0});
  r.y1 = int(std::min<int64_t>({int64_t(y) + h, int64_t(t.clip_bottom) + 1, t.height}));
  return r;
}

void gpu_soft_raster_rect(const SoftDrawTarget& t, int x, int y, int w, int h, uint32_t c15) {
  if (w <= 0 || h <= 0) return;
  const ClippedRect r = clip_rect(t, x, y, w, h);
  if (r.empty()) return;
  const uint16_t c = uint16_t(c15 & 0x7FFF);
  const uint16_t opaque = soft.set_mask ? uint16_t(c | 0x8000) : c;
  const bool plain = !soft.semi_transparent && !soft.check_mask;
  for (int py = r.y0; py < r.y1; ++py) {
    uint16_t* row = t.pixels + py * t.width;
    if (plain) {
      std::fill(row + r.x0, row + r.x1, opaque);
    } else {
      for (int px = r.x0; px < r.x1; ++px) soft_write_pixel(row + px, c);
    }
    soft_row_written(t, py);
  }
}

// Each texel covers k x k pixels of a target of scale k.
template <int Depth, bool Scaled>
void sprite_rows(const SoftDrawTarget& t, const ClippedRect& r, int x, int y, int u, int v,
                 const SoftTexture& tex) {
  const int k = t.scale;
  const int mr = soft.sprite_red, mg = soft.sprite_green, mb = soft.sprite_blue;
  const int raw = soft.sprite_raw;
  for (int py = r.y0; py < r.y1; ++py) {
    uint16_t* row = t.pixels + py * t.width;
    const int tv = (v + (Scaled ? (py - y) / k : py - y)) & 255;
    for (int px = r.x0; px < r.x1; ++px) {
      const int tu = (u + (Scaled ? (px - x) / k : px - x)) & 255;
      gpu_soft_write_texel(row + px, tex.fetch<Depth>(tu, tv), mr, mg, mb, raw);
    }
    soft_row_written(t, py);
  }
}

// Pixels of a sprite row coloured and stored together, in 16-bit lanes: one
// SSE register, so that every build keeps the lane operations in it.
constexpr int kSpriteChunk = 8;
using SpriteLanes = uint16_t __attribute__((vector_size(2 * kSpriteChunk)));
using SpriteLaneIndex = int16_t __attribute__((vector_size(2 * kSpriteChunk)));

// The same rows a chunk at a time: a chunk's texels are all fetched before
// any of its pixels is written, so only for sprites that cannot change a
// texel or palette entry they read. A 15-bit chunk whose texels lie side by
// side in one row of video memory is loaded whole.
template <int Depth, bool Scaled>
void sprite_rows_chunked(const SoftDrawTarget& t, const ClippedRect& r, int x, int y, int u, int v,
                         const SoftTexture& tex) {
  const int k = t.scale;
  // Modulation 16 keeps every channel as it is, as raw does.
  const bool unmodulated =
      soft.sprite_raw || (soft.sprite_red == 16 && soft.sprite_green == 16 && soft.sprite_blue == 16);
  const SpriteLanes mr = SpriteLanes{} + uint16_t(soft.sprite_red);
  const SpriteLanes mg = SpriteLanes{} + uint16_t(soft.sprite_green);
  const SpriteLanes mb = SpriteLanes{} + uint16_t(soft.sprite_blue);
  const bool plain = !soft.semi_transparent && !soft.check_mask;
  const uint16_t set_bit = soft.set_mask ? 0x8000 : 0;
  // No texture window on u: consecutive columns read consecutive texels.
  const bool u_straight = Depth == 2 && !Scaled && tex.and_u == 0xFF && tex.or_u == 0;
  const SpriteLaneIndex lane = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int py = r.y0; py < r.y1; ++py) {
    uint16_t* row = t.pixels + py * t.width;
    const int tv = (v + (Scaled ? (py - y) / k : py - y)) & 255;
    for (int chunk = r.x0; chunk < r.x1; chunk += kSpriteChunk) {
      const int n = std::min(kSpriteChunk, r.x1 - chunk);
      SpriteLanes texel;
      const int tu0 = (u + chunk - x) & 255;
      int at0 = 0, shift0 = 0;
      if (u_straight) tex.address<2>(tu0, tv, &at0, &shift0);
      if (u_straight && tu0 <= 256 - kSpriteChunk && (at0 & 1023) <= kVramWidth - kSpriteChunk) {
        std::memcpy(&texel, tex.vram + at0, sizeof texel);
      } else {
        // Lanes past the row fetch texels too; addresses wrap inside video memory.
        uint16_t fetched[kSpriteChunk];
        for (int i = 0; i < kSpriteChunk; ++i) {
          const int px = chunk + i;
          const int tu = (u + (Scaled ? (px - x) / k : px - x)) & 255;
          fetched[i] = tex.fetch<Depth>(tu, tv);
        }
        std::memcpy(&texel, fetched, sizeof texel);
      }
      const SpriteLanes colour = unmodulated ? SpriteLanes(texel & 0x7FFF) : soft_modulate_lanes(texel, mr, mg, mb);
      uint16_t* dst = row + chunk;
      if (plain && chunk + kSpriteChunk <= t.width) {
        // Lanes past the row and transparent texels keep what is there.
        const SpriteLanes keep = SpriteLanes(texel == 0) | SpriteLanes(lane >= int16_t(n));
        SpriteLanes old;
        std::memcpy(&old, dst, sizeof old);
        const SpriteLanes out = (old & keep) | ((colour | set_bit) & ~keep);
        std::memcpy(dst, &out, sizeof out);
      } else {
        for (int i = 0; i < n; ++i) soft_store_texel(dst + i, texel[i], colour[i]);
      }
    }
    soft_row_written(t, py);
  }
}

template <bool Scaled>
void sprite_depth(const SoftDrawTarget& t, const ClippedRect& r, int x, int y, int u, int v,
                  const SoftTexture& tex) {
  // Drawn in order when it may overwrite what it reads.
  if (t.pixels == soft.vram && tex.may_read_from(r.x0, r.y0, r.x1 - 1, r.y1 - 1)) {
    switch (tex.depth) {
      case 0: sprite_rows<0, Scaled>(t, r, x, y, u, v, tex); break;
      case 1: sprite_rows<1, Scaled>(t, r, x, y, u, v, tex); break;
      case 2: sprite_rows<2, Scaled>(t, r, x, y, u, v, tex); break;
      default: sprite_rows<3, Scaled>(t, r, x, y, u, v, tex); break;
    }
    return;
  }
  switch (tex.depth) {
    case 0: sprite_rows_chunked<0, Scaled>(t, r, x, y, u, v, tex); break;
    case 1: sprite_rows_chunked<1, Scaled>(t, r, x, y, u, v, tex); break;
    case 2: sprite_rows_chunked<2, Scaled>(t, r, x, y, u, v, tex); break;
    default: sprite_rows_chunked<3, Scaled>(t, r, x, y, u, v, tex); break;
  }
}

// A filtered sprite: texel coordinates as floats from pixel (px, py).
template <class Coordinates>
void filtered_rows(const SoftDrawTarget& t, const ClippedRect& r, const SoftTexture& tex,
                   Coordinates&& at) {
  const float offset = soft_filter_offset(t.scale);
  for (int py = r.y0; py < r.y1; ++py) {
    uint16_t* row = t.pixels + py * t.width;
    for (int px = r.x0; px < r.x1; ++px) {
      float u, v;
      at(px, py, &u, &v);
      gpu_soft_write_texel(row + px, soft_fetch_bilinear(tex, u + offset, v + offset),
                           soft.sprite_red, soft.sprite_green, soft.sprite_blue, soft.sprite_raw);
    }
    soft_row_written(t, py);
  }
}

void gpu_soft_raster_sprite(const SoftDrawTarget& t, int x, int y, int w, int h, int u, int v,
                            int clut_x, int clut_y, uint32_t texpage) {
  if (w <= 0 || h <= 0) return;
  const ClippedRect r = clip_rect(t, x, y, w, h);
  if (r.empty()) return;
  const SoftTexture tex(clut_x, clut_y, texpage);
  if (soft.filter_active) {
    const float k = float(t.scale);
    filtered_rows(t, r, tex, [&](int px, int py, float* tu, float* tv) {
      *tu = float(u) + float(px - x) / k;
      *tv = float(v) + float(py - y) / k;
    });
  } else if (t.scale == 1) {
    sprite_depth<false>(t, r, x, y, u, v, tex);
  } else {
    sprite_depth<true>(t, r, x, y, u, v, tex);
  }
}

void gpu_soft_raster_sprite_uv(const SoftDrawTarget& t, int x, int y, int w, int h, int u0, int v0,
                               int u1, int v1, int clut_x, int clut_y, uint32_t texpage) {
  if (w <= 0 || h <= 0) return;
  const ClippedRect r = clip_rect(t, x, y, w, h);
  if (r.empty()) return;
  const SoftTexture tex(clut_x, clut_y, texpage);
  if (soft.filter_active) {
    filtered_rows(t, r, tex, [&](int px, int py, float* tu, float* tv) {
      *tu = float(px - x) * float(u1 - u0) / float(w) + float(u0);
      *tv = float(py - y) * float(v1 - v0) / float(h) + float(v0);
    });
    return;
  }
  const int mr = soft.sprite_red, mg = soft.sprite_green, mb = soft.sprite_blue;
  const int raw = soft.sprite_raw;
  for (int py = r.y0; py < r.y1; ++py) {
    uint16_t* row = t.pixels + py * t.width;
    const int64_t i = py - y;
    const int tv = int(v0 + i * (v1 - v0) / h) & 255;
    for (int px = r.x0; px < r.x1; ++px) {
      const int64_t j = px - x;
      const int tu = int(u0 + j * (u1 - u0) / w) & 255;
      gpu_soft_write_texel(row + px, tex.fetch(tu, tv), mr, mg, mb, raw);
    }
    soft_row_written(t, py);
  }
}

// A rectangle's columns in the current wide plane (scale 1): a backdrop
// stretches over the margins.
struct WideSpan {
  int32_t x, w;
};

WideSpan wide_span(int x, int w, bool stretch) {
  const int32_t o = soft_wide_offset();
  if (!stretch) return {x + o, w};
  const int32_t left = soft_wide_stretch_x(x), right = soft_wide_stretch_x(x + w);
  return {left + o, right - left};
}

// Backdrop tiles: 16x16 sprites over one 240-row picture.
constexpr int kTileSize = 16;
constexpr int kTileRows = 240;

}  // namespace

void gpu_soft_wide_tile(int first_row, int x, int y, int u, int v, int clut_x, int clut_y, uint32_t texpage,
                        uint32_t colour, int semi, int blend_mode, int raw) {
  if (!soft.wide.current) return;
  const int s = soft.scale;
  gpu_soft_set_sprite_color(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF), raw);
  gpu_soft_set_semi_transparency(semi, blend_mode);
  if (soft.filter_active) soft_filter_range_rect(u, u + kTileSize, v, v + kTileSize);
  // The tile belongs to the whole widened picture: no draw area, no wide clip.
  SoftDrawTarget t = soft_wide_target();
  t.clip_left = 0;
  t.clip_right = soft.wide.width * s - 1;
  t.clip_top = std::max(s * first_row, 0);
  t.clip_bottom = std::min(s * (first_row + kTileRows) - 1, kVramHeight * s - 1);
  gpu_soft_raster_sprite(t, s * (x + soft_wide_offset()), s * y, kTileSize * s, kTileSize * s, u, v, clut_x, clut_y,
                         texpage);
}

// Rectangles and sprites draw in the shadow at the scaled position and size;
// sprites keep their texture coordinates.
void gpu_soft_draw_rect(int x, int y, int w, int h, uint32_t c15) {
  gpu_soft_raster_rect(soft_vram_target(), x, y, w, h, c15);
  const int s = soft.scale;
  if (soft.shadow) gpu_soft_raster_rect(soft_shadow_target(), x * s, y * s, w * s, h * s, c15);
  if (!soft.wide.current) return;
  // A rectangle over the whole picture covers the whole plane.
  const SoftWidePlanes& wide = soft.wide;
  const int32_t picture = wide.width - 2 * wide.ext;
  const WideSpan span = picture > 0 && x <= wide.base && x + w - wide.base >= picture
                            ? WideSpan{0, wide.width}
                            : wide_span(x, w, soft_wide_stretches());
  gpu_soft_raster_rect(soft_wide_target(), span.x * s, y * s, span.w * s, h * s, c15);
}

void gpu_soft_draw_sprite(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                          uint32_t texpage) {
  if (soft.filter_active) soft_filter_range_rect(u, u + w, v, v + h);
  gpu_soft_raster_sprite(soft_vram_target(), x, y, w, h, u, v, clut_x, clut_y, texpage);
  const int s = soft.scale;
  if (soft.shadow)
    gpu_soft_raster_sprite(soft_shadow_target(), x * s, y * s, w * s, h * s, u, v, clut_x, clut_y,
                           texpage);
  if (!soft.wide.current) return;
  if (soft_wide_stretches()) {
    const WideSpan span = wide_span(x, w, true);
    gpu_soft_raster_sprite_uv(soft_wide_target(), span.x * s, y * s, span.w * s, h * s, u, v, u + w, v + h,
                              clut_x, clut_y, texpage);
    return;
  }
  gpu_soft_raster_sprite(soft_wide_target(), (x + soft_wide_offset()) * s, y * s, w * s, h * s, u, v, clut_x,
                         clut_y, texpage);
}

void gpu_soft_draw_sprite_uv(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                             int clut_x, int clut_y, uint32_t texpage) {
  if (w <= 0 || h <= 0) return;
  if (soft.filter_active) soft_filter_range_rect(u0, u1, v0, v1);
  gpu_soft_raster_sprite_uv(soft_vram_target(), x, y, w, h, u0, v0, u1, v1, clut_x, clut_y,
                            texpage);
  const int s = soft.scale;
  if (soft.shadow)
    gpu_soft_raster_sprite_uv(soft_shadow_target(), x * s, y * s, w * s, h * s, u0, v0, u1, v1,
                              clut_x, clut_y, texpage);
  if (!soft.wide.current) return;
  const WideSpan span = wide_span(x, w, soft_wide_stretches());
  gpu_soft_raster_sprite_uv(soft_wide_target(), span.x * s, y * s, span.w * s, h * s, u0, v0, u1, v1, clut_x,
                            clut_y, texpage);
}
