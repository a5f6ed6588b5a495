// Projected triangles beyond the console's coordinate range: clipped in
// homogeneous space and drawn as a fan of precise triangles.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render_gl/gl_assembly.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_wide.h"
#include "render_gl/render_gl.h"
#include "render_gl/threaded_state.h"

namespace {

using Polygon = std::vector<ProjectedVertex>;

// Walks the vertex as eight consecutive doubles starting at x, so position, w, texture coordinates
// and colour all move by the same t. Reordering fields is harmless here only while eight doubles
// still follow from x.
ProjectedVertex lerp(const ProjectedVertex& a, const ProjectedVertex& b, double t) {
  const double* pa = &a.x;
  const double* pb = &b.x;
  ProjectedVertex out;
  double* po = &out.x;
  for (int i = 0; i < 8; ++i) po[i] = pa[i] + (pb[i] - pa[i]) * t;
  return out;
}

// Keeps the part where distance(v) >= 0 (Sutherland-Hodgman, one plane).
template <class Distance>
Polygon clip(const Polygon& in, Distance distance) {
  // Empty input yields empty output: the loop body never runs, so the modulo by in.size() never
  // divides by zero.
  Polygon out;
  for (size_t i = 0; i < in.size(); ++i) {
    const ProjectedVertex& a = in[i];
    const ProjectedVertex& b = in[(i + 1) % in.size()];
    const double da = distance(a), db = distance(b);
    if (da >= 0) out.push_back(a);
    // An edge is cut only when exactly one end is inside, so da - db cannot be zero. With da = 3
    // and db = -1, t is 0.75.
    if ((da >= 0) != (db >= 0)) out.push_back(lerp(a, b, da / (da - db)));
  }
  return out;
}

}  // namespace

// Returns the number of fan triangles submitted; 0 also means inactive, recorded for the worker,
// or clipped away entirely.
int projected_oversize(const ProjectedVertex vertices[3], uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                       int32_t semi, int32_t raw, int32_t perspective) {
  if (!gl_active()) return 0;
  if (gl_rt_should_record()) {
    // The 216 bytes are three vertices of eight doubles (192) followed by six 32-bit integers
    // (24); a change to either part must change this size too.
    if (auto* at = static_cast<uint8_t*>(gl_ring_reserve(28, rt_draw_flags(), 216))) {
      const int32_t rest[6] = {texpage, clut_x, clut_y, semi, raw, perspective};
      std::memcpy(at, vertices, 3 * sizeof(ProjectedVertex));
      std::memcpy(at + 3 * sizeof(ProjectedVertex), rest, sizeof rest);
      gl_ring_commit();
      return 0;  // drawn later by the worker
    }
    // Reached when the ring gave no space: after the sync the triangle is drawn directly below.
    gl_sync_render_thread("projected_oversize");
  }
  GlDrawState& d = gl_draw;
  // A current wide surface keeps what reaches its margins.
  int32_t wide_offset = 0, wide_width = 0;
  if (gl_wide.current >= 0) {
    wide_offset = gl_wide.clip_x_offset + gl_wide.extension - gl_wide.surfaces[gl_wide.current].key;
    wide_width = gl_wide.width;
  }
  // The bounds lie one pixel outside the area, so cut edges fall beyond what is shown. With no
  // wide surface and a draw area of 0 to 319, left is -1 and right is 321.
  const double left = std::min(d.draw_left, -wide_offset) - 1;
  const double right = std::max(d.draw_right + 1, wide_width - wide_offset) + 1;
  const double top = d.draw_top - 1, bottom = d.draw_bottom + 1;
  Polygon poly(vertices, vertices + 3);
  // This plane must come first: w of at least 1 keeps the divisions below finite and lets the next
  // four tests multiply by w instead of dividing. For example, x - left * w >= 0 then means x / w
  // >= left.
  poly = clip(poly, [](const ProjectedVertex& v) { return v.w - 1.0; });
  poly = clip(poly, [left](const ProjectedVertex& v) { return v.x - left * v.w; });
  poly = clip(poly, [right](const ProjectedVertex& v) { return right * v.w - v.x; });
  poly = clip(poly, [top](const ProjectedVertex& v) { return v.y - top * v.w; });
  poly = clip(poly, [bottom](const ProjectedVertex& v) { return bottom * v.w - v.y; });
  if (poly.size() < 3) return 0;
  int drawn = 0;
  // Clipping a triangle leaves a convex polygon, so a fan around poly[0] covers it: five vertices
  // give three triangles.
  for (size_t k = 1; k + 1 < poly.size(); ++k) {
    const ProjectedVertex* tri[3] = {&poly[0], &poly[k], &poly[k + 1]};
    int32_t xs[3], ys[3], us[3], vs[3];
    float colours[9], uv[6];
    for (int i = 0; i < 3; ++i) {
      const ProjectedVertex& v = *tri[i];
      d.precise_x[i] = float(v.x / v.w);
      d.precise_y[i] = float(v.y / v.w);
      d.persp_w[i] = float(v.w);
      // floor, unlike a plain cast, rounds negative positions down too: -0.5 becomes -1, not 0.
      xs[i] = int32_t(std::floor(v.x / v.w));
      ys[i] = int32_t(std::floor(v.y / v.w));
      us[i] = int32_t(v.u);
      vs[i] = int32_t(v.v);
      uv[i * 2] = float(v.u);
      uv[i * 2 + 1] = float(v.v);
      colours[i * 3] = float(v.r);
      colours[i * 3 + 1] = float(v.g);
      colours[i * 3 + 2] = float(v.b);
    }
    const UvLimits limits{std::min({us[0], us[1], us[2]}), std::min({vs[0], vs[1], vs[2]}),
                          std::max({us[0], us[1], us[2]}), std::max({vs[0], vs[1], vs[2]})};
    d.precise_on = true;
    d.persp_on = perspective != 0;
    d.projected_uv = uv;
    gl_add_textured_triangle(xs, ys, us, vs, colours, texpage, clut_x, clut_y, raw, semi, &limits);
    ++drawn;
  }
  // uv lives only inside the loop body, so the pointer must be dropped before anything else draws.
  d.projected_uv = nullptr;
  gl_end_primitive();
  return drawn;
}
