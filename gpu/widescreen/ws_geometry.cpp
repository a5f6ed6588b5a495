// UI box grouping, angle widening and the aspect cone.
#include "gpu/widescreen/ws_geometry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>

namespace {

// Boxes this close join into one group.
constexpr int32_t kJoinGapX = 24;
constexpr int32_t kJoinGapY = 4;

// Distance between two spans, 0 when they touch or overlap: [10, 20) and a span from 25 are 5
// apart.
int32_t gap(int32_t a0, int32_t a_len, int32_t b0, int32_t b_len) {
  if (a0 + a_len <= b0) return b0 - (a0 + a_len);
  if (b0 + b_len <= a0) return a0 - (b0 + b_len);
  return 0;
}

uint64_t find_root(uint64_t* parent, uint64_t i) {
  uint64_t root = i;
  while (parent[root] != root) root = parent[root];
  // Second pass: points every node on the path straight at the root, which keeps later lookups
  // short.
  while (parent[i] != root) {
    const uint64_t next = parent[i];
    parent[i] = root;
    i = next;
  }
  return root;
}

bool joined(const WsUiBox& a, const WsUiBox& b, bool consecutive) {
  const int32_t gx = gap(a.x, a.w, b.x, b.w), gy = gap(a.y, a.h, b.y, b.h);
  const bool x_overlap = a.x < b.x + b.w && b.x < a.x + a.w;
  // Boxes of one kind join on the horizontal gap alone, however far apart they are vertically;
  // other pairs need both directions close, or overlap in x.
  return (x_overlap && gy <= kJoinGapY) || (a.kind == b.kind && gx <= kJoinGapX) ||
         (consecutive && gx <= kJoinGapX && gy <= kJoinGapY);
}

}  // namespace

bool gpu_quad_is_axis_rect(const int32_t* xs, const int32_t* ys) {
  const int32_t min_x = *std::min_element(xs, xs + 4), max_x = *std::max_element(xs, xs + 4);
  const int32_t min_y = *std::min_element(ys, ys + 4), max_y = *std::max_element(ys, ys + 4);
  if (min_x >= max_x || min_y >= max_y) return false;
  int corners = 0;
  for (int i = 0; i < 4; ++i) {
    const bool left = xs[i] == min_x, right = xs[i] == max_x, top = ys[i] == min_y, bottom = ys[i] == max_y;
    // Each point sets the bit of its own corner, so a repeated corner leaves another bit clear and
    // the sum short of 15.
    if (left && top) corners |= 1;
    else if (right && top) corners |= 2;
    else if (left && bottom) corners |= 4;
    else if (right && bottom) corners |= 8;
    else return false;
  }
  return corners == 15;
}

int32_t gpu_ws_third_offset(int32_t x, int32_t w, int32_t width) {
  // f is six times the box's centre, which allows exact comparison with the thirds without
  // dividing. For width 320, x = 90 and w = 20 give 600, below 640, so left; x = 100 gives 660, so
  // middle.
  const int64_t f = 6 * int64_t(x) + 3 * int64_t(w);
  if (f < 2 * int64_t(width)) return 0;
  if (f > 4 * int64_t(width)) return width;
  return width / 2;
}

int gpu_ws_group_ui_boxes(WsUiBox* boxes, int count, int32_t width, int centre_all, int in_place) {
  if (count <= 0 || width <= 0) return 1;
  if (centre_all) {
    for (int i = 0; i < count; ++i) boxes[i].anchor = width / 2, boxes[i].group = uint32_t(i);
    return 0;
  }
  std::unique_ptr<uint64_t[]> parent(new (std::nothrow) uint64_t[size_t(count)]);
  // Without memory for the grouping, each box becomes its own group and is anchored by its own
  // extent.
  if (!parent) {
    for (int i = 0; i < count; ++i) {
      WsUiBox& b = boxes[i];
      b.anchor = in_place ? b.x + b.w / 2 : gpu_ws_third_offset(b.x, b.w, width);
      b.group = uint32_t(i);
    }
    return 0;
  }
  for (int i = 0; i < count; ++i) parent[i] = uint64_t(i);
  // Joining is transitive: two distant boxes share a group when others link them. List order
  // counts too, since neighbours in the list get the looser test.
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j)
      if (joined(boxes[i], boxes[j], j == i + 1)) {
        const uint64_t ri = find_root(parent.get(), uint64_t(i)), rj = find_root(parent.get(), uint64_t(j));
        if (ri != rj) parent[rj] = ri;
      }
  // Every member computes the same extent from x and w, which this loop doesn't change, so the
  // whole group gets one anchor.
  for (int i = 0; i < count; ++i) {
    const uint64_t root = find_root(parent.get(), uint64_t(i));
    int32_t left = boxes[i].x, right = boxes[i].x + boxes[i].w;
    for (int j = 0; j < count; ++j)
      if (find_root(parent.get(), uint64_t(j)) == root) {
        left = std::min(left, boxes[j].x);
        right = std::max(right, boxes[j].x + boxes[j].w);
      }
    boxes[i].anchor = in_place ? left + (right - left) / 2 : gpu_ws_third_offset(left, right - left, width);
    boxes[i].group = uint32_t(root);
  }
  return 0;
}

int32_t gpu_ws_widen_angle(int32_t angle, int32_t margin) {
  if (margin <= 0) return angle;
  if (angle == 0) return 0;
  // 1024 is a quarter turn, where the tangent has no finite value, so out-of-range angles take the
  // largest allowed one.
  if (angle > 1023 || angle < 0) return 1023;
  constexpr double kTurn = 2 * std::numbers::pi;
  // The tangent grows by (margin + 160) / 160. Angle 512 (45 degrees) with margin 53 gives a
  // tangent of 1.331 and a result of 604.
  const double widened = std::atan(std::tan(angle * kTurn / 4096) * (margin + 160) / 160);
  return std::clamp(int32_t(std::lround(widened * 4096 / kTurn)), 1, 1023);
}

int gpu_ws_cone_visible(double a, double b, double c, double d, double e, double f, double g, double h) {
  const double o = std::hypot(d, e);
  // A nearly vertical axis has no usable sideways direction, and o is a divisor below.
  if (g <= 0 || g >= 1024 || h < 0 || o < 1) return 0;
  double v = (a * d + b * e + c * f) / 4096;
  if (v <= 0) return 0;  // behind the camera
  const double k = g / 1024;
  // Turns the depth along the axis into the allowed offset at that depth, by the tangent of the
  // angle whose cosine is k. The vertical offset is held to it as it stands, the sideways one to
  // the widened limit: a limit of 1000 with h = 40 allows 1250 sideways.
  v *= std::sqrt((1 - k * k) / (k * k));
  if (std::fabs((f * (b * e + a * d) - o * o * c) / (4096 * o)) > v) return 0;
  return std::fabs((a * e - b * d) / o) <= v * (h + 160) / 160;
}
