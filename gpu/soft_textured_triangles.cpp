// Software textured triangles, flat-modulated and shaded: the filtered
// converter or the rasteriser build for this machine's instruction set.
#include <algorithm>

#include "gpu/soft_filter.h"
#include "gpu/soft_textured_triangle.h"
#include "gpu/soft_triangle_walk.h"
#include "gpu/soft_vector_build.h"

namespace {

using namespace soft_textured;
using namespace soft_triangle;

void raster_textured(const SoftDrawTarget& t, TexturedTriangle& tri, bool perspective) {
  switch (soft_vector_build()) {
    case SoftVectorBuild::kAvx512: raster_textured_avx512(t, tri, perspective); break;
    case SoftVectorBuild::kAvx2: raster_textured_avx2(t, tri, perspective); break;
    case SoftVectorBuild::kBaseline: raster_textured_baseline(t, tri, perspective); break;
  }
}

bool collinear(const int* x, const int* y) {
  return int64_t(x[1] - x[0]) * (y[2] - y[0]) == int64_t(x[2] - x[0]) * (y[1] - y[0]);
}

// The filtered converter's form of the triangle, at the given vertices.
SoftFilteredTriangle filtered_form(const TexturedTriangle& tri, const int* x, const int* y) {
  SoftFilteredTriangle f{};
  for (int i = 0; i < 3; ++i) {
    f.x[i] = x[i];
    f.y[i] = y[i];
    f.u[i] = tri.vertex[i][kU];
    f.v[i] = tri.vertex[i][kV];
    f.colour[i][0] = tri.vertex[i][kR];
    f.colour[i][1] = tri.vertex[i][kG];
    f.colour[i][2] = tri.vertex[i][kB];
  }
  f.shaded = tri.shaded;
  f.raw = tri.raw;
  f.clut_x = tri.clut_x;
  f.clut_y = tri.clut_y;
  f.texpage = tri.texpage;
  return f;
}

void draw_textured(TexturedTriangle& tri) {
  if (!collinear(tri.x, tri.y)) {
    const bool perspective = soft.perspective_flag != 0;
    if (soft.filter_active) {
      int u[3], v[3];
      for (int i = 0; i < 3; ++i) {
        u[i] = int(tri.vertex[i][kU]);
        v[i] = int(tri.vertex[i][kV]);
      }
      gpu_soft_filter_range_tri(tri.x, tri.y, u, v);
      draw_passes(tri.x, tri.y, [&](const SoftDrawTarget& t, const int* x, const int* y) {
        soft_raster_textured_filtered(t, filtered_form(tri, x, y), perspective, soft.weights);
      });
    } else {
      draw_passes(tri.x, tri.y, [&](const SoftDrawTarget& t, const int* x, const int* y) {
        TexturedTriangle pass = tri;
        std::copy_n(x, 3, pass.x);
        std::copy_n(y, 3, pass.y);
        raster_textured(t, pass, perspective);
      });
    }
  }
  end_triangle();
}

}  // namespace

void gpu_soft_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                     int x2, int y2, int u2, int v2, int clut_x, int clut_y,
                                     uint32_t texpage) {
  TexturedTriangle tri(x0, y0, x1, y1, x2, y2, clut_x, clut_y, texpage, soft.sprite_raw, false);
  const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
  for (int i = 0; i < 3; ++i) {
    tri.vertex[i][kU] = float(us[i]);
    tri.vertex[i][kV] = float(vs[i]);
  }
  draw_textured(tri);
}

void gpu_soft_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                            int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                            int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                            uint32_t texpage, int raw) {
  TexturedTriangle tri(x0, y0, x1, y1, x2, y2, clut_x, clut_y, texpage, raw, true);
  const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
  const uint32_t cs[3] = {c0, c1, c2};
  for (int i = 0; i < 3; ++i) {
    tri.vertex[i][kU] = float(us[i]);
    tri.vertex[i][kV] = float(vs[i]);
    tri.vertex[i][kR] = float((cs[i] & 0xFF) >> 3);
    tri.vertex[i][kG] = float(((cs[i] >> 8) & 0xFF) >> 3);
    tri.vertex[i][kB] = float(((cs[i] >> 16) & 0xFF) >> 3);
  }
  draw_textured(tri);
}
