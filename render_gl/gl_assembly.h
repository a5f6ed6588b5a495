// Turning primitives into batch vertices.
#pragma once

#include <cstdint>

struct UvLimits {
  int32_t umin, vmin, umax, vmax;
};

// Sampling limits of a triangle without perspective, and whether each axis
// gains one texel (the edge the fill rule never reaches lies on the low side).
struct UvPlan {
  UvLimits limits;
  bool shift_u, shift_v;
};
UvPlan gl_plan_uv_limits(const int32_t xs[3], const int32_t ys[3], const int32_t us[3], const int32_t vs[3],
                         bool perspective);

// One textured triangle into the textured batch. colours: r, g, b of each
// vertex, 0..1. semi: -1 opaque, else the mode. limits null: computed here.
void gl_add_textured_triangle(const int32_t xs[3], const int32_t ys[3], const int32_t us[3],
                              const int32_t vs[3], const float colours[9], uint16_t texpage, uint16_t clut_x,
                              uint16_t clut_y, int32_t raw, int32_t semi, const UvLimits* limits);

// One untextured primitive (vertex_count 3 triangles, 2 lines) with 15-bit
// colours. shaded: a Gouraud primitive, eligible for dithering.
void gl_draw_untextured(int vertex_count, const int32_t xs[3], const int32_t ys[3], const uint32_t colours[3],
                        bool shaded);

// Clears the per-primitive inputs (precise vertices, perspective, depth).
void gl_end_primitive();
