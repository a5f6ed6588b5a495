// Software lines: integer Bresenham over both end points.
#include <algorithm>
#include <cstdlib>

#include "gpu/soft_raster.h"

namespace {

bool in_draw_area(int x, int y) {
  return x >= 0 && x <= 1023 && y >= 0 && y <= 511 && x >= soft.draw_left &&
         x <= soft.draw_right && y >= soft.draw_top && y <= soft.draw_bottom;
}

// The point's s x s block in a scaled target (the shadow, or the wide plane
// at x already moved into it), whether or not it was drawn at 1x.
void plot_block(const SoftDrawTarget& t, int x, int y, uint16_t c) {
  const int s = t.scale;
  const int left = std::max({x * s, t.clip_left, 0});
  const int right = std::min({x * s + s - 1, t.clip_right, t.width - 1});
  const int top = std::max({y * s, t.clip_top, 0});
  const int bottom = std::min({y * s + s - 1, t.clip_bottom, t.height - 1});
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column)
      soft_write_pixel(t.pixels + int64_t(row) * t.width + column, c);
}

void plot(int x, int y, uint16_t c) {
  if (in_draw_area(x, y)) {
    soft_write_pixel(soft.vram + y * kVramWidth + x, c);
    if (gpu_soft_dirty_rows_enabled()) gpu_soft_mark_row_dirty(y);
  }
  if (soft.shadow) plot_block(soft_shadow_target(), x, y, c);
  if (soft.wide.current) plot_block(soft_wide_target(), x + soft_wide_offset(), y, c);
}

// Walks the line, calling point(k, x, y) for the k-th point from (x0, y0).
template <class Point>
void bresenham(int x0, int y0, int x1, int y1, Point&& point) {
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx - dy;
  int x = x0, y = y0;
  for (int k = 0;; ++k) {
    point(k, x, y);
    if (x == x1 && y == y1) break;
    const int e2 = 2 * err;
    if (e2 >= -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

void gpu_soft_draw_line(int x0, int y0, int x1, int y1, uint32_t c15) {
  const uint16_t c = uint16_t(c15 & 0x7FFF);
  bresenham(x0, y0, x1, y1, [&](int, int x, int y) { plot(x, y, c); });
}

void gpu_soft_draw_shaded_line(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
  const int n = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
  int a[3], d[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = int(c0 >> (5 * k)) & 0x1F;
    d[k] = (int(c1 >> (5 * k)) & 0x1F) - a[k];
  }
  bresenham(x0, y0, x1, y1, [&](int k, int x, int y) {
    int v[3];
    for (int i = 0; i < 3; ++i) v[i] = a[i] + int(int64_t(k) * d[i] / n);
    plot(x, y, uint16_t(v[0] | v[1] << 5 | v[2] << 10));
  });
}
