// The split-screen divider drawn outside the widened surface.
#include "gpu/widescreen/ws_divider.h"

#include <algorithm>

#include "gpu/backend.h"
#include "gpu/display.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/ws_engine.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_surface.h"

namespace {

// An opaque black primitive while the local half is drawn widened; the
// centre column of the picture in video memory and the display height.
bool divider_candidate(uint32_t first_word, int32_t* centre, int32_t* height) {
  // Bit 25 of a GP0 drawing command is the semi-transparency flag, so blended primitives stay on
  // the normal path. centre and height are written only on the true return; callers must leave on
  // false before reading them.
  if (!ws_local_viewport_on() || gpu_color15(first_word) != 0 || (first_word >> 25) & 1) return false;
  if (!gpu_ws_nw_active() || !ws_local_viewport_applies()) return false;
  DisplayGeometry d;
  gpu_display_geometry(&d);
  *centre = d.vram_x + d.width / 2;
  *height = d.height;
  return true;
}

// Draws outside the wide surface, then selects it again.
template <class Draw>
bool draw_in_video_memory_only(Draw&& draw) {
  // The order matters: the wide surface is deselected and blending turned off before the draw, and
  // the surface is selected again last, so that later primitives reach it.
  gpu_backend_wide_end();
  gpu_backend_set_semi_transparency(0, int(gpu_regs.semi_transparency));
  draw();
  gpu_ws_update_backend_surface();
  return true;
}

}  // namespace

bool gpu_ws_divider_quad(const int32_t* xs, const int32_t* ys, uint32_t first_word) {
  int32_t c, height;
  if (!divider_candidate(first_word, &c, &height)) return false;
  const int32_t ox = gpu_regs.draw_offset_x, oy = gpu_regs.draw_offset_y;
  // Corners must come as top left, top right, bottom left, bottom right; a mirrored or zero-width
  // quad is refused.
  const bool rect = xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3] && xs[0] < xs[1];
  // x is compared with the drawing offset added, because c is a video memory column. With c = 160,
  // edges 159 and 161 pass and 158 fails.
  if (!rect || xs[0] + ox < c - 1 || xs[1] + ox > c + 1 || ys[0] > 0 || ys[2] < height) return false;
  return draw_in_video_memory_only(
      [&] { gpu_backend_draw_rect(xs[0] + ox, ys[0] + oy, xs[1] - xs[0], ys[2] - ys[0], 0); });
}

bool gpu_ws_divider_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t first_word) {
  int32_t c, height;
  if (!divider_candidate(first_word, &c, &height)) return false;
  const int32_t ox = gpu_regs.draw_offset_x, oy = gpu_regs.draw_offset_y;
  // A line covers its end pixels, hence column c - 1 or c, and the + 1: for height 240, y from 0
  // to 239 is enough, in either direction.
  if (x0 != x1 || x0 + ox < c - 1 || x0 + ox > c || std::min(y0, y1) > 0 || std::max(y0, y1) + 1 < height)
    return false;
  return draw_in_video_memory_only([&] { gpu_backend_draw_line(x0 + ox, y0 + oy, x0 + ox, y1 + oy, 0); });
}

bool gpu_ws_divider_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t first_word) {
  int32_t c, height;
  if (w == 0 || !divider_candidate(first_word, &c, &height)) return false;
  const int32_t ox = gpu_regs.draw_offset_x, oy = gpu_regs.draw_offset_y;
  if (x + ox < c - 1 || x + w + ox > c + 1 || y > 0 || y + h < height) return false;
  return draw_in_video_memory_only([&] { gpu_backend_draw_rect(x + ox, y + oy, w, h, 0); });
}
