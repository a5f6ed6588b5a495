// The bilinear texture filter of the software rasteriser and the texel
// range each filtered primitive lets it read.
#pragma once

#include <cstdint>

#include "gpu/soft_raster.h"

// Offset added to filtered texture coordinates on a target of scale k.
inline float soft_filter_offset(int k) { return k > 0 ? 0.5f / float(k) - 1.0f / 64 : 0.484375f; }

// Bilinear fetch at (u, v) through one primitive's texture addressing.
uint16_t soft_fetch_bilinear(const SoftTexture& tex, float u, float v);
uint16_t gpu_soft_fetch_bilinear(float u, float v, uint32_t texpage, int clut_x, int clut_y);

// The clamp range of a triangle from its vertices and texture coordinates.
void gpu_soft_filter_range_tri(const int* x, const int* y, const int* u, const int* v);
// The clamp range of a rectangle whose texels run from u_from towards u_to
// (and v_from towards v_to), the last one excluded.
void soft_filter_range_rect(int u_from, int u_to, int v_from, int v_to);

// A textured triangle drawn through the filter, one pixel at a time, on one
// pass: vertices, texture coordinates and (shaded) 5-bit colour channels per
// vertex in call order.
struct SoftFilteredTriangle {
  int x[3], y[3];
  float u[3], v[3];
  float colour[3][3];
  bool shaded;
  int raw;
  int clut_x, clut_y;
  uint32_t texpage;
};

void soft_raster_textured_filtered(const SoftDrawTarget& t, const SoftFilteredTriangle& tri,
                                   bool perspective, const float* weights);
