// Textured triangles through the bilinear filter: the same edge walk and
// interpolation as the point-sampled converters, one pixel at a time.
#include "gpu/soft_filter.h"
#include "gpu/soft_triangle_walk.h"

namespace {

using namespace soft_triangle;

// Values interpolated across the triangle.
enum Attr { kU, kV, kR, kG, kB, kW, kUW, kVW, kAttrCount };

// Attributes at a row's left edge and their change up to the right edge.
struct Ends {
  float left[kAttrCount], delta[kAttrCount];
};

}  // namespace

// The weights are read only with perspective and may otherwise be null. Colours are interpolated
// linearly in both cases.
void soft_raster_textured_filtered(const SoftDrawTarget& t, const SoftFilteredTriangle& tri,
                                   bool perspective, const float* weights) {
  float vertex[3][kAttrCount] = {};
  for (int i = 0; i < 3; ++i) {
    vertex[i][kU] = tri.u[i];
    vertex[i][kV] = tri.v[i];
    for (int c = 0; c < 3; ++c) vertex[i][kR + c] = tri.colour[i][c];
    // On screen w, u * w and v * w change linearly while u and v do not. Halfway between u = 0, w
    // = 1 and u = 100, w = 0.25, the quotient is 12.5 / 0.625 = 20, not 50.
    if (perspective) {
      vertex[i][kW] = weights[i];
      vertex[i][kUW] = tri.u[i] * weights[i];
      vertex[i][kVW] = tri.v[i] * weights[i];
    }
  }
  const TriangleWalk walk(tri.x, tri.y);
  const float* top = vertex[walk.order[0]];
  const float* middle = vertex[walk.order[1]];
  const float* bottom = vertex[walk.order[2]];
  const SoftTexture tex(tri.clut_x, tri.clut_y, tri.texpage);
  const float offset = soft_filter_offset(t.scale);
  walk.walk(t, [&](const RowEdges& e, int begin, int end) {
    Ends ends;
    for (int k = 0; k < kAttrCount; ++k) {
      // The long edge runs from top to bottom; the short side changes edge at the middle vertex.
      const float on_long = top[k] + e.f_long * (bottom[k] - top[k]);
      const float on_short = e.upper ? top[k] + e.f_short * (middle[k] - top[k])
                                     : middle[k] + e.f_short * (bottom[k] - middle[k]);
      ends.left[k] = e.short_is_left ? on_short : on_long;
      ends.delta[k] = (e.short_is_left ? on_long : on_short) - ends.left[k];
    }
    // Edges that meet in one column would otherwise divide by zero.
    const float span = float(e.xr == e.xl ? 1 : e.xr - e.xl);
    uint16_t* row = t.pixels + int64_t(e.y) * t.width;
    for (int x = begin; x < end; ++x) {
      // Measured from the edge, not from begin, so a row starting further right keeps its
      // gradient.
      const float f = float(x - e.xl) / span;
      const auto at = [&](int k) { return ends.left[k] + f * ends.delta[k]; };
      float u = at(kU), v = at(kV);
      if (perspective) {
        const float w = at(kW);
        // With a weight this close to zero the linear u and v stand, avoiding the division.
        if (w > 1e-12f) {
          u = at(kUW) / w;
          v = at(kVW) / w;
        }
      }
      const uint16_t texel = soft_fetch_bilinear(tex, u + offset, v + offset);
      if (tri.shaded) {
        // Clamping keeps interpolated colours within five bits. In modulation 16 leaves a texel
        // channel unchanged, as 16 * t >> 4 = t.
        gpu_soft_write_texel(row + x, texel, std::clamp(int(at(kR)), 0, 31),
                             std::clamp(int(at(kG)), 0, 31), std::clamp(int(at(kB)), 0, 31),
                             tri.raw);
      } else {
        gpu_soft_write_texel(row + x, texel, soft.sprite_red, soft.sprite_green, soft.sprite_blue,
                             tri.raw);
      }
    }
  });
}
