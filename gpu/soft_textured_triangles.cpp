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

// Picks the build at run time, because a function compiled for AVX-512 or AVX2 may only run on a
// processor that has those instructions. The triangle is passed mutable since the perspective path
// fills in its W, U·W and V·W attributes before drawing.
void raster_build(const SoftDrawTarget& t, TexturedTriangle& tri, bool perspective) {
  switch (soft_vector_build()) {
    case SoftVectorBuild::kAvx512: raster_textured_avx512(t, tri, perspective); break;
    case SoftVectorBuild::kAvx2: raster_textured_avx2(t, tri, perspective); break;
    case SoftVectorBuild::kBaseline: raster_textured_baseline(t, tri, perspective); break;
  }
}

// Compares the two products of the cross product of the edges leaving vertex 0; they are equal
// when the area is zero, which includes repeated vertices. For (0,0), (4,2), (8,4) both sides are
// 16. One factor is widened first so that the products are formed in 64 bits; the differences
// themselves are still taken in int.
bool collinear(const int* x, const int* y) {
  return int64_t(x[1] - x[0]) * (y[2] - y[0]) == int64_t(x[2] - x[0]) * (y[1] - y[0]);
}

// The filtered converter's form of the triangle.
SoftFilteredTriangle filtered_form(const TexturedTriangle& tri) {
  // Zeroed first, so a field not assigned below holds 0. The perspective attributes are not
  // copied, as the weights travel to the filter as a separate argument.
  SoftFilteredTriangle f{};
  for (int i = 0; i < 3; ++i) {
    f.x[i] = tri.x[i];
    f.y[i] = tri.y[i];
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

// One pass of either textured converter: through the filter while it is
// active, else the rasteriser build for this machine.
void raster_pass(const SoftDrawTarget& t, TexturedTriangle& tri, bool perspective, const float* weights) {
  // The weights argument reaches only the filter. The AVX-512 and baseline builds read
  // soft.weights themselves, so callers have to pass that same array for both paths to agree.
  if (soft.filter_active) {
    soft_raster_textured_filtered(t, filtered_form(tri), perspective, weights);
    return;
  }
  raster_build(t, tri, perspective);
}

// Has to run before the raster pass, which multiplies these U and V by the weights when
// perspective is on.
void set_uv(TexturedTriangle& tri, const int* u, const int* v) {
  for (int i = 0; i < 3; ++i) {
    tri.vertex[i][kU] = float(u[i]);
    tri.vertex[i][kV] = float(v[i]);
  }
}

// The per-pass converters, inlined into each pass of their operation.
[[gnu::always_inline]] inline void gpu_soft_raster_textured(const SoftDrawTarget& t, int x0, int y0, int u0, int v0,
                                                            int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                                            int v2, int clut_x, int clut_y, uint32_t texpage,
                                                            bool perspective, const float* weights) {
  // Built afresh for each pass, so attributes written by one pass never carry into the next. The
  // colour attributes stay 0: an unshaded triangle is modulated by the sprite colour in the shared
  // state.
  TexturedTriangle tri(x0, y0, x1, y1, x2, y2, clut_x, clut_y, texpage, soft.sprite_raw, false);
  const int u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  set_uv(tri, u, v);
  raster_pass(t, tri, perspective, weights);
}

[[gnu::always_inline]] inline void gpu_soft_raster_shaded_textured(const SoftDrawTarget& t, int x0, int y0, int u0,
                                                                   int v0, uint32_t c0, int x1, int y1, int u1,
                                                                   int v1, uint32_t c1, int x2, int y2, int u2,
                                                                   int v2, uint32_t c2, int clut_x, int clut_y,
                                                                   uint32_t texpage, int raw, bool perspective,
                                                                   const float* weights) {
  // Raw mode comes from the caller here, not from soft.sprite_raw as in the flat converter.
  TexturedTriangle tri(x0, y0, x1, y1, x2, y2, clut_x, clut_y, texpage, raw, true);
  const int u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  set_uv(tri, u, v);
  const uint32_t c[3] = {c0, c1, c2};
  for (int i = 0; i < 3; ++i) {
    // Red is the low byte, then green, then blue, each cut from 8 bits to 5. For 0x40FF80 this
    // gives red 16, green 31 and blue 8. The rasteriser relies on the range 0 to 31 to interpolate
    // without a clamp.
    tri.vertex[i][kR] = float((c[i] & 0xFF) >> 3);
    tri.vertex[i][kG] = float(((c[i] >> 8) & 0xFF) >> 3);
    tri.vertex[i][kB] = float(((c[i] >> 16) & 0xFF) >> 3);
  }
  raster_pass(t, tri, perspective, weights);
}

// Both textured operations: a triangle without area draws nothing in any
// pass; the filter's clamp range is set once for all passes.
template <typename Raster>
void draw_textured(const int* x, const int* y, const int* u, const int* v, Raster&& raster) {
  // Tested on the caller's coordinates, before draw_passes supplies those of each pass.
  if (!collinear(x, y)) {
    const bool perspective = soft.perspective_flag != 0;
    if (soft.filter_active) gpu_soft_filter_range_tri(x, y, u, v);
    // The pass supplies the target and vertex positions; the perspective choice was read once
    // above, so it is the same in every pass.
    draw_passes(x, y, [&](const SoftDrawTarget& t, const int* px, const int* py) {
      raster(t, px, py, perspective);
    });
  }
  // Stands outside the test, so it also runs for a triangle without area.
  end_triangle();
}

}  // namespace

void gpu_soft_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                     int x2, int y2, int u2, int v2, int clut_x, int clut_y,
                                     uint32_t texpage) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  const int u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  // Only the positions vary by pass: texture coordinates, palette position and texture page are
  // captured from the arguments unchanged.
  draw_textured(x, y, u, v, [&](const SoftDrawTarget& t, const int* px, const int* py, bool perspective) {
    gpu_soft_raster_textured(t, px[0], py[0], u0, v0, px[1], py[1], u1, v1, px[2], py[2], u2, v2, clut_x, clut_y,
                             texpage, perspective, soft.weights);
  });
}

void gpu_soft_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                            int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                            int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                            uint32_t texpage, int raw) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  const int u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  // The vertex colours are captured like the texture coordinates, so px[i] and py[i] must keep the
  // caller's vertex order to stay matched with them.
  draw_textured(x, y, u, v, [&](const SoftDrawTarget& t, const int* px, const int* py, bool perspective) {
    gpu_soft_raster_shaded_textured(t, px[0], py[0], u0, v0, c0, px[1], py[1], u1, v1, c1, px[2], py[2], u2, v2,
                                    c2, clut_x, clut_y, texpage, raw, perspective, soft.weights);
  });
}
