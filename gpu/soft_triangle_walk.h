// The edge walk shared by the software triangle converters: vertices sorted
// by Y, 32.32 fixed-point edges, rows [top, bottom) and columns [xl, xr).
#pragma once

#include <algorithm>
#include <cstdint>

#include "gpu/soft_raster.h"

namespace soft_triangle {

constexpr int64_t kOne = int64_t(1) << 32;

inline int64_t edge_step(int xa, int ya, int xb, int yb) {
  const int64_t n = yb - ya;
  const int64_t dx = xb - xa;
  if (dx == 0 || n <= 0) return 0;
  const int64_t rounding = dx > 0 ? n - 1 : -(n - 1);
  return (dx * kOne + rounding) / n;
}

// Edge X at a row, in 32.32 fixed point: its upper half is the integer part
// of the exact position, plus one when the fraction reaches 2^-21.
inline int64_t edge_fixed(int xa, int ya, int64_t step, int y) {
  return int64_t(xa) * kOne + 0xFFFFF800LL + step * (y - ya);
}

inline float row_divisor(int rows) { return float(rows == 0 ? 1 : rows); }

// Where a row of the triangle lies: both edge positions and the fractions
// along the long edge (top to bottom) and the current short edge.
struct RowEdges {
  int y;
  int xl, xr;
  bool short_is_left;
  bool upper;  // short edge runs top to middle
  float f_long, f_short;
  int begin, end;  // the pixels of the row inside the clip
};

// Rows handed over together: their set-up is independent, so computing a
// batch before drawing it lets the processor overlap the rows.
constexpr int kRowBatch = 16;

// Sorted vertex order and the three edges of one triangle.
struct TriangleWalk {
  int order[3];
  int xs[3], ys[3];
  int64_t step_long, step_upper, step_lower;
  // Row fractions divide by the edge's height, 1 for an edge of none.
  float long_rows, upper_rows, lower_rows;

  TriangleWalk(const int* x, const int* y) {
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
    // Stable sort of three by Y.
    if (y[order[1]] < y[order[0]]) std::swap(order[0], order[1]);
    if (y[order[2]] < y[order[1]]) std::swap(order[1], order[2]);
    if (y[order[1]] < y[order[0]]) std::swap(order[0], order[1]);
    for (int i = 0; i < 3; ++i) {
      xs[i] = x[order[i]];
      ys[i] = y[order[i]];
    }
    step_long = edge_step(xs[0], ys[0], xs[2], ys[2]);
    step_upper = edge_step(xs[0], ys[0], xs[1], ys[1]);
    step_lower = edge_step(xs[1], ys[1], xs[2], ys[2]);
    long_rows = row_divisor(ys[2] - ys[0]);
    upper_rows = row_divisor(ys[1] - ys[0]);
    lower_rows = row_divisor(ys[2] - ys[1]);
  }

  bool empty() const { return ys[0] == ys[2]; }

  // Calls batch(rows, count) for the rows with pixels in the clip, top to
  // bottom, at most kRowBatch at a time.
  template <class Batch>
  void walk_batches(const SoftDrawTarget& t, Batch&& batch) const {
    if (empty()) return;
    const int first = std::max({ys[0], t.clip_top, 0});
    const int last = std::min({ys[2] - 1, t.clip_bottom, t.height - 1});
    const int clip_l = std::max(t.clip_left, 0);
    const int clip_r = std::min(t.clip_right + 1, t.width);
    RowEdges rows[kRowBatch];
    int count = 0;
    // Edge positions step by whole rows; the sums equal edge_fixed at each row.
    int64_t at_long = edge_fixed(xs[0], ys[0], step_long, first);
    int64_t at_upper = edge_fixed(xs[0], ys[0], step_upper, first);
    int64_t at_lower = edge_fixed(xs[1], ys[1], step_lower, first);
    for (int y = first; y <= last;
         ++y, at_long += step_long, at_upper += step_upper, at_lower += step_lower) {
      RowEdges& e = rows[count];
      e.y = y;
      const int x_long = int(at_long >> 32);
      e.upper = y < ys[1];
      const int x_short = int((e.upper ? at_upper : at_lower) >> 32);
      e.short_is_left = x_short < x_long;
      e.xl = e.short_is_left ? x_short : x_long;
      e.xr = e.short_is_left ? x_long : x_short;
      e.begin = std::max(e.xl, clip_l);
      e.end = std::min(e.xr, clip_r);
      if (e.begin >= e.end) continue;
      e.f_long = float(y - ys[0]) / long_rows;
      e.f_short = e.upper ? float(y - ys[0]) / upper_rows : float(y - ys[1]) / lower_rows;
      if (++count == kRowBatch) {
        batch(rows, count);
        count = 0;
      }
    }
    if (count) batch(rows, count);
  }

  // Calls row(edges, x_begin, x_end) for every row with pixels in the clip.
  template <class Row>
  void walk(const SoftDrawTarget& t, Row&& row) const {
    walk_batches(t, [&](const RowEdges* rows, int count) {
      for (int i = 0; i < count; ++i) {
        row(rows[i], rows[i].begin, rows[i].end);
        soft_row_written(t, rows[i].y);
      }
    });
  }
};

// A triangle's vertices in the shadow: the precise positions when the GPU
// core gave them, else the video-memory ones scaled. Precise positions
// spanning more than the console draws (1023 x 511 pixels, scaled) are not
// used: the edge walk's fixed-point sums are sized for triangles it draws.
inline void shadow_vertices(const int* x, const int* y, int* sx, int* sy) {
  const int s = soft.scale;
  for (int i = 0; i < 3; ++i) {
    sx[i] = x[i] * s;
    sy[i] = y[i] * s;
  }
  if (!soft.precise_flag) return;
  int px[3], py[3];
  for (int i = 0; i < 3; ++i) {
    px[i] = soft_precise_pixels(soft.precise_x[i], s);
    py[i] = soft_precise_pixels(soft.precise_y[i], s);
  }
  const auto [left, right] = std::minmax({px[0], px[1], px[2]});
  const auto [top, bottom] = std::minmax({py[0], py[1], py[2]});
  if (right - left > 1023 * s || bottom - top > 511 * s) return;
  std::copy_n(px, 3, sx);
  std::copy_n(py, 3, sy);
}

// Draws a triangle on every pass: raster(target, x, y) in video memory,
// while a shadow exists in the shadow, and while a wide plane is selected
// in that plane.
template <class Raster>
void draw_passes(const int* x, const int* y, Raster&& raster) {
  raster(soft_vram_target(), x, y);
  if (soft.shadow) {
    int sx[3], sy[3];
    shadow_vertices(x, y, sx, sy);
    raster(soft_shadow_target(), sx, sy);
  }
  if (soft.wide.current) {
    int wx[3], wy[3];
    soft_wide_vertices(x, y, wx, wy);
    raster(soft_wide_target(), wx, wy);
  }
}

// After every triangle operation, drawn or not, the one-shot precise and
// perspective inputs are gone.
inline void end_triangle() {
  soft.precise_flag = 0;
  soft.perspective_flag = 0;
}

}  // namespace soft_triangle
