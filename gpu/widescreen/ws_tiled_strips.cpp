// Projection mode's repeating background strips: drawn tile by tile, each
// tile squashed about the strip's anchor, so the strip keeps its texture
// scale while covering the widened view.
#include "gpu/backend.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_adjust.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_tags.h"

namespace {

// Limit on last - first; a strip that spans more is refused, so a tiny pitch cannot turn into
// thousands of draws.
constexpr int32_t kMaxTiles = 128;

}  // namespace

// Returns true once the strip is handled here, even if clipping left no tile to draw. With a
// tagged tile width, x and u are moved back to texture column 0 for the caller too.
bool gpu_ws_tiled_strip(int32_t* x, int32_t y, int32_t* w, int32_t h, int32_t* u, int32_t v, uint32_t c0, bool raw,
                        bool semi, int32_t clut_x, int32_t clut_y, uint32_t texpage) {
  if (*w == 0 || h == 0) return false;
  const SpriteTagEntry* g = gpu_ws_group_tag_lookup();
  if (!g || g->tile_pitch <= 0) return false;
  int32_t tw = *w;
  if (g->tile_width >= 1) {
    tw = g->tile_width;
    *x -= *u;
    *u = 0;
  }
  const int64_t n = ws_settings.proj_num, d = ws_settings.proj_den;
  const int32_t a = g->anchor_x, lx = gpu_local_viewport_x(), width = gpu_display_base_width();
  // Scales the view's edges about the anchor: with 4/3, anchor 160 and columns 0 to 320, left is
  // 160 - 213 = -53 and right is 373.
  const int32_t left = int32_t(a + (int64_t(lx) - a) * n / d), right = int32_t(a + (int64_t(lx) + width - a) * n / d);
  const int32_t pitch = g->tile_pitch;
  // Division truncates toward zero, so a spare tile is added at each end and the loop drops those
  // out of view.
  const int32_t first = (left - *x) / pitch - 1, last = (right - *x) / pitch + 1;
  if (last - first > kMaxTiles) {
    *w = tw;
    return false;
  }
  const GpuState& s = gpu_regs;
  const int32_t y_drawn = y + s.draw_offset_y;
  gpu_backend_set_sprite_color(int(c0 & 0xFF), int((c0 >> 8) & 0xFF), int((c0 >> 16) & 0xFF), raw);
  gpu_backend_set_semi_transparency(semi, int(s.semi_transparency));
  int32_t area_left, area_right;
  gpu_draw_area_columns(&area_left, &area_right);
  for (int32_t k = first; k <= last; ++k) {
    const int32_t tx = *x + k * pitch;
    if (tx >= right || tx + tw <= left) continue;
    // Both edges are squashed from unsquashed positions, so when width equals pitch a tile's right
    // edge is its neighbour's left and rounding opens no seam.
    const int32_t x0 = a + gpu_ws_squash(tx - a) + s.draw_offset_x;
    const int32_t x1 = a + gpu_ws_squash(tx + tw - a) + s.draw_offset_x;
    if (x1 - x0 < 1 || area_left >= x1 || area_right < x0) continue;
    if (s.draw_area_top >= y_drawn + h || s.draw_area_bottom < y_drawn) continue;
    gpu_backend_draw_sprite_uv(x0, y_drawn, x1 - x0, h, *u, v, *u + tw, v + h, clut_x, clut_y, texpage);
  }
  return true;
}
