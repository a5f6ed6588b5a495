// Software rasteriser fill rate: textured Gouraud-shaded triangles of about
// 100 pixels, untextured ones and flat rectangles, in 16-bit pixels per second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "gpu/gpu.h"

namespace {

// Two triangles tiling a 14x14 square: 98 pixels each.
constexpr int kSide = 14;

int covered_pixels(void (*draw)(int, int)) {
  std::memset(gpu_vram(), 0, 1024 * 512 * 2);
  draw(100, 100);
  int n = 0;
  for (int i = 0; i < 1024 * 512; ++i) n += gpu_vram()[i] != 0;
  return n;
}

void set_up_texture() {
  gpu_soft_init(gpu_vram());
  uint32_t x = 12345;
  // 4-bit texture page at (640, 256), 15-bit page at (768, 0), CLUT at (992, 480):
  // all beside the area the benchmarks draw into.
  for (int y = 0; y < 512; ++y)
    for (int i = 512; i < 1024; ++i) gpu_vram()[y * 1024 + i] = uint16_t((x = x * 1664525u + 1013904223u) >> 16) | 1;
  for (int i = 0; i < 16; ++i) gpu_vram()[480 * 1024 + 992 + i] = uint16_t(0x1234 + i * 0x111);
}

void shaded_textured(int x, int y, uint32_t texpage) {
  gpu_soft_draw_shaded_textured_triangle(x, y, 0, 0, 0x204080, x + kSide, y, 60, 4, 0x80FF40,
                                         x, y + kSide, 8, 60, 0x4040FF, 992, 480, texpage, 0);
}

// Coverage depends on the vertices only, so a flat triangle counts it.
void draw_flat(int x, int y) { gpu_soft_draw_flat_triangle(x, y, x + kSide, y, x, y + kSide, 0x1234); }

void BM_ShadedTexturedTriangle(benchmark::State& state) {
  set_up_texture();
  const uint32_t texpage = state.range(0) == 4 ? (10u | 1u << 4) : (12u | 2u << 7);
  const int per_triangle = covered_pixels(draw_flat);
  set_up_texture();
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % 480, y = (i * 53) % 480;
    shaded_textured(x, y, texpage);
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * per_triangle);
  state.counters["pixels_per_triangle"] = per_triangle;
}
BENCHMARK(BM_ShadedTexturedTriangle)->Arg(4)->Arg(15);

// The same 4-bit triangles with a high-resolution shadow of the given scale:
// items are the 1x pixels, each drawn again as s x s shadow pixels.
void BM_ShadowTriangle(benchmark::State& state) {
  set_up_texture();
  const int per_triangle = covered_pixels(draw_flat);
  set_up_texture();
  gpu_soft_set_scale(int(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % 480, y = (i * 53) % 480;
    shaded_textured(x, y, 10u | 1u << 4);
    ++i;
  }
  gpu_soft_set_scale(1);
  state.SetItemsProcessed(int64_t(state.iterations()) * per_triangle);
}
BENCHMARK(BM_ShadowTriangle)->Arg(2)->Arg(4);

// Untextured Gouraud-shaded triangles of half the given square, drawn plainly
// (the spans a background gradient takes).
void BM_ShadedTriangle(benchmark::State& state) {
  set_up_texture();
  const int side = int(state.range(0));
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % (1024 - side), y = (i * 53) % (512 - side);
    gpu_soft_draw_shaded_triangle(x, y, 0x0421, x + side, y, 0x7C1F, x, y + side, 0x03E0);
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * side * side / 2);
}
BENCHMARK(BM_ShadedTriangle)->Arg(14)->Arg(128);

// Wide spans: triangles 256 pixels on a side with the draw area cutting
// them off at row 127, so that every row drawn is 129 to 256 pixels long.
// Arg 0 draws them Gouraud-shaded, 4, 8 and 15 textured and shaded at
// that depth. The `pixels` counter is what the iterations drew, to divide a
// callgrind count by.
constexpr int kWideSide = 256, kWideRows = 128;

void draw_wide(int x, int kind) {
  const int y = 0;
  if (kind == 0) {
    gpu_soft_draw_shaded_triangle(x, y, 0x0421, x + kWideSide, y, 0x7C1F, x, y + kWideSide, 0x03E0);
    return;
  }
  // The 8-bit CLUT lies beside the page, in the filled half of the row.
  const uint32_t texpage = kind == 4 ? (10u | 1u << 4) : kind == 8 ? (10u | 1u << 4 | 1u << 7) : (12u | 2u << 7);
  const int clut_x = kind == 8 ? 768 : 992;
  gpu_soft_draw_shaded_textured_triangle(x, y, 0, 0, 0x204080, x + kWideSide, y, 255, 16, 0x80FF40,
                                         x, y + kWideSide, 8, 255, 0x4040FF, clut_x, 480, texpage, 0);
}

void BM_WideSpans(benchmark::State& state) {
  const int kind = int(state.range(0));
  set_up_texture();
  gpu_soft_set_draw_area(0, 0, 511, kWideRows - 1);
  std::memset(gpu_vram(), 0, 1024 * 512 * 2);
  gpu_soft_draw_flat_triangle(0, 0, kWideSide, 0, 0, kWideSide, 0x1234);
  int per_triangle = 0;
  for (int i = 0; i < 1024 * 512; ++i) per_triangle += gpu_vram()[i] != 0;
  set_up_texture();
  gpu_soft_set_draw_area(0, 0, 511, kWideRows - 1);
  int i = 0;
  for (auto _ : state) {
    draw_wide((i * 37) % (512 - kWideSide), kind);
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * per_triangle);
  state.counters["pixels"] = double(int64_t(state.iterations()) * per_triangle);
}
BENCHMARK(BM_WideSpans)->Arg(0)->Arg(4)->Arg(8)->Arg(15);

// A full-screen backdrop of gentle gradients: a 320x240 Gouraud quad whose
// channels change a few steps from corner to corner, so most rows hold one
// or two colours. The `pixels` counter is what the iterations drew.
constexpr int kBackdropW = 320, kBackdropH = 240;

void draw_backdrop() {
  const uint32_t c[4] = {0x2041, 0x2082, 0x0826, 0x08C4};
  gpu_soft_draw_shaded_triangle(0, 0, c[0], kBackdropW, 0, c[1], 0, kBackdropH, c[2]);
  gpu_soft_draw_shaded_triangle(kBackdropW, 0, c[1], 0, kBackdropH, c[2], kBackdropW, kBackdropH, c[3]);
}

void BM_GentleBackdrop(benchmark::State& state) {
  set_up_texture();
  gpu_soft_set_draw_area(0, 0, kBackdropW - 1, kBackdropH - 1);
  for (auto _ : state) draw_backdrop();
  const int64_t pixels = int64_t(state.iterations()) * kBackdropW * kBackdropH;
  state.SetItemsProcessed(pixels);
  state.counters["pixels"] = double(pixels);
}
BENCHMARK(BM_GentleBackdrop);

void BM_FlatTriangle(benchmark::State& state) {
  set_up_texture();
  const int per_triangle = covered_pixels(draw_flat);
  int i = 0;
  for (auto _ : state) {
    const int x = (i * 37) % 480, y = (i * 53) % 480;
    draw_flat(x, y);
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * per_triangle);
}
BENCHMARK(BM_FlatTriangle);

void BM_FlatRectangle(benchmark::State& state) {
  set_up_texture();
  const int side = int(state.range(0));
  int i = 0;
  for (auto _ : state) {
    gpu_soft_draw_rect((i * 37) % 512, (i * 53) % 256, side, side, 0x5555);
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(BM_FlatRectangle)->Arg(16)->Arg(64);

void BM_Sprite(benchmark::State& state) {
  set_up_texture();
  gpu_soft_set_sprite_color(128, 128, 128, 0);
  int i = 0;
  for (auto _ : state) {
    gpu_soft_draw_sprite((i * 37) % 512, (i * 53) % 256, 32, 32, 0, 0, 992, 480, 10 | 1 << 4);
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 32 * 32);
}
BENCHMARK(BM_Sprite);

}  // namespace
