// The textured triangle as the software rasteriser draws it, and the
// builds of its rasteriser for each instruction set.
#pragma once

#include <cstdint>

#include "gpu/soft_raster.h"

namespace soft_textured {

// Values interpolated across a textured triangle: U, V, the three colour
// channels, and with perspective W, U·W and V·W; eight, one per lane.
enum TexAttr { kU, kV, kR, kG, kB, kW, kUW, kVW, kAttrCount };

// Lanes of a span. GCC's vector extensions keep the lane arithmetic in SIMD
// registers (two SSE registers or one AVX register for eight lanes); each
// lane computes exactly what the scalar expression would (no contraction,
// truncating conversions).
using Lanes8f = float __attribute__((vector_size(32)));
using Lanes8i = int32_t __attribute__((vector_size(32)));
using Lanes8u = uint32_t __attribute__((vector_size(32)));
using Lanes8s = int16_t __attribute__((vector_size(16)));
using Lanes8us = uint16_t __attribute__((vector_size(16)));

struct TexturedTriangle {
  int x[3], y[3];
  int clut_x, clut_y;
  uint32_t texpage;
  int raw;
  bool shaded;
  Lanes8f vertex[3];  // the attributes at each vertex, 0 where unused

  TexturedTriangle(int x0, int y0, int x1, int y1, int x2, int y2, int clut_x_, int clut_y_,
                   uint32_t texpage_, int raw_, bool shaded_)
      : x{x0, x1, x2},
        y{y0, y1, y2},
        clut_x(clut_x_),
        clut_y(clut_y_),
        texpage(texpage_),
        raw(raw_),
        shaded(shaded_),
        vertex{} {}
};

// The triangle path is built three times, for AVX-512 (32 vector registers,
// masked stores), for AVX2 (eight lanes in one register, lane permutations
// for 4-bit palettes) and for the baseline instruction set; everything it
// calls is inlined into each build.
void raster_textured_avx512(const SoftDrawTarget& t, TexturedTriangle& tri, bool perspective);
void raster_textured_avx2(const SoftDrawTarget& t, TexturedTriangle& tri, bool perspective);
void raster_textured_baseline(const SoftDrawTarget& t, TexturedTriangle& tri, bool perspective);

}  // namespace soft_textured
