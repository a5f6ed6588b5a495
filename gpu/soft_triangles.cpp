// Software flat and Gouraud-shaded triangles.
#include "gpu/soft_triangle_walk.h"
#include "gpu/soft_vector_build.h"

namespace {

using namespace soft_triangle;

// Pixels of a Gouraud span interpolated together.
constexpr int kSpanChunk = 16;

int channel(uint32_t c15, int shift) { return int(c15 >> shift) & 0x1F; }

// Inlined into both passes: the 1x one keeps the cost it had alone.
[[gnu::always_inline]] inline void raster_flat(const SoftDrawTarget& t, const int* x, const int* y,
                                               uint32_t c15) {
  const uint16_t c = uint16_t(c15 & 0x7FFF);
  const uint16_t opaque = soft.set_mask ? uint16_t(c | 0x8000) : c;
  const bool plain = !soft.semi_transparent && !soft.check_mask;
  TriangleWalk(x, y).walk(t, [&](const RowEdges& e, int begin, int end) {
    uint16_t* row = t.pixels + e.y * t.width;
    if (plain) {
      std::fill(row + begin, row + end, opaque);
    } else {
      for (int px = begin; px < end; ++px) soft_write_pixel(row + px, c);
    }
  });
}

[[gnu::always_inline]] inline void raster_shaded_body(const SoftDrawTarget& t, const int* x, const int* y,
                                                      const uint32_t* c) {
  int ch[3][3];
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) ch[k][i] = channel(c[i], 5 * k);
  // Without blending or the mask test a span is stored as it is computed,
  // which the compiler makes a few vector stores.
  const bool plain = !soft.semi_transparent && !soft.check_mask;
  const uint16_t mask = soft.set_mask ? 0x8000 : 0;
  const TriangleWalk walk(x, y);
  walk.walk(t, [&](const RowEdges& e, int begin, int end) {
    int left[3], right[3];
    for (int k = 0; k < 3; ++k) walk.int_ends(e, ch[k], &left[k], &right[k]);
    const float span = float(e.xr - e.xl);
    float delta[3];
    for (int k = 0; k < 3; ++k) delta[k] = float(right[k] - left[k]);
    uint16_t* row = t.pixels + e.y * t.width;
    for (int chunk = begin; chunk < end; chunk += kSpanChunk) {
      const int n = std::min(kSpanChunk, end - chunk);
      alignas(32) int colour[kSpanChunk];
      const int first = chunk - e.xl;
      for (int i = 0; i < kSpanChunk; ++i) {
        const float f = float(first + i) / span;
        const int r = std::clamp(left[0] + int(f * delta[0]), 0, 31);
        const int g = std::clamp(left[1] + int(f * delta[1]), 0, 31);
        const int b = std::clamp(left[2] + int(f * delta[2]), 0, 31);
        colour[i] = r | g << 5 | b << 10;
      }
      if (plain) {
        for (int i = 0; i < n; ++i) row[chunk + i] = uint16_t(colour[i] | mask);
      } else {
        for (int i = 0; i < n; ++i) soft_write_pixel(row + chunk + i, uint16_t(colour[i]));
      }
    }
  });
}

// The Gouraud path is built for AVX2 and the baseline instruction set,
// everything it calls inlined into each build (an AVX-512 build drew wide
// spans no faster).
__attribute__((target("avx2"), flatten)) void raster_shaded_avx2(const SoftDrawTarget& t, const int* x,
                                                                  const int* y, const uint32_t* c) {
  raster_shaded_body(t, x, y, c);
}

__attribute__((flatten)) void raster_shaded_baseline(const SoftDrawTarget& t, const int* x, const int* y,
                                                     const uint32_t* c) {
  raster_shaded_body(t, x, y, c);
}

void raster_shaded(const SoftDrawTarget& t, const int* x, const int* y, const uint32_t* c) {
  if (soft_vector_build() == SoftVectorBuild::kBaseline) {
    raster_shaded_baseline(t, x, y, c);
  } else {
    raster_shaded_avx2(t, x, y, c);
  }
}

}  // namespace

void gpu_soft_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t c15) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  draw_passes(x, y, [&](const SoftDrawTarget& t, const int* px, const int* py) {
    raster_flat(t, px, py, c15);
  });
  end_triangle();
}

void gpu_soft_draw_shaded_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2,
                                   int y2, uint32_t c2) {
  const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  const uint32_t c[3] = {c0, c1, c2};
  draw_passes(x, y, [&](const SoftDrawTarget& t, const int* px, const int* py) {
    raster_shaded(t, px, py, c);
  });
  end_triangle();
}
