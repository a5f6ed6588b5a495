// The rasteriser's vector builds draw the same pixels: random Gouraud and
// textured triangles in every write mode, drawn in each build the processor
// has, against the baseline build.
#include <cstring>
#include <vector>

#include "gpu/soft_vector_build.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

struct Lcg {
  uint32_t state;
  uint32_t next() { return (state = state * 1664525u + 1013904223u) >> 8; }
  int below(int n) { return int(next() % uint32_t(n)); }
};

// A texture area, two CLUTs, then 400 triangles moved right by x_offset; video
// memory afterwards.
std::vector<uint16_t> draw_scene(SoftVectorBuild build, int x_offset) {
  soft_set_vector_build_override(1, build);
  gpu_init();
  gpu_soft_set_draw_area(0, 0, 1023, 511);
  Lcg random{2024};
  uint16_t* vram = gpu_vram();
  for (int y = 0; y < 512; ++y)
    for (int x = 512; x < 1024; ++x) vram[y * 1024 + x] = uint16_t(random.next());
  for (int i = 0; i < 400; ++i) {
    gpu_soft_set_semi_transparency(random.below(3) == 0, random.below(4));
    gpu_soft_set_mask_bits(random.below(4) == 0, random.below(4) == 0);
    int x[3], y[3], u[3], v[3];
    uint32_t c[3];
    for (int k = 0; k < 3; ++k) {
      x[k] = random.below(560) - 24 + x_offset;
      y[k] = random.below(540) - 14;
      u[k] = random.below(256);
      v[k] = random.below(256);
      c[k] = random.next() & 0xFFFFFF;
    }
    const uint32_t texpage = (8u + uint32_t(random.below(8))) | uint32_t(random.below(4)) << 5 |
                             uint32_t(random.below(3)) << 7;
    // Every other palette lies where an 8-bit one does not wrap past column 1023.
    const int clut_x = i % 2 ? 992 : 768;
    switch (random.below(3)) {
      case 0:
        gpu_soft_draw_shaded_triangle(x[0], y[0], c[0] & 0x7FFF, x[1], y[1], c[1] & 0x7FFF, x[2], y[2],
                                      c[2] & 0x7FFF);
        break;
      case 1:
        gpu_soft_draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2], u[2], v[2],
                                        clut_x, 480, texpage);
        break;
      default:
        gpu_soft_draw_shaded_textured_triangle(x[0], y[0], u[0], v[0], c[0], x[1], y[1], u[1], v[1], c[1], x[2],
                                               y[2], u[2], v[2], c[2], clut_x, 480, texpage, random.below(2));
        break;
    }
  }
  soft_set_vector_build_override(0, SoftVectorBuild::kBaseline);
  return std::vector<uint16_t>(vram, vram + 1024 * 512);
}

// Video memory after the scene in every other build the processor has,
// against the baseline build's; false when there is none.
bool compare_builds(int x_offset) {
  const std::vector<uint16_t> baseline = draw_scene(SoftVectorBuild::kBaseline, x_offset);
  const struct {
    const char* name;
    SoftVectorBuild build;
    bool available;
  } builds[] = {
      {"AVX2", SoftVectorBuild::kAvx2, __builtin_cpu_supports("avx2") != 0},
      {"AVX-512", SoftVectorBuild::kAvx512,
       __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq")},
  };
  int compared = 0;
  for (const auto& b : builds) {
    if (!b.available) continue;
    const std::vector<uint16_t> drawn = draw_scene(b.build, x_offset);
    size_t differing = 0;
    for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != baseline[i];
    EXPECT_EQ(differing, 0u) << b.name;
    ++compared;
  }
  return compared > 0;
}

using SoftVectorBuilds = GpuTest;

TEST_F(SoftVectorBuilds, DrawWhatTheBaselineBuildDraws) {
  const std::vector<uint16_t> baseline = draw_scene(SoftVectorBuild::kBaseline, 0);
  size_t drawn_pixels = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) drawn_pixels += baseline[size_t(y) * 1024 + x] != 0;
  ASSERT_GT(drawn_pixels, 200000u);
  if (!compare_builds(0)) GTEST_SKIP() << "this processor has only the baseline build";
}

// Spans that end at the right edge of video memory, where a chunk cannot be
// stored whole, and triangles drawn over their own textures and palettes.
TEST_F(SoftVectorBuilds, DrawWhatTheBaselineBuildDrawsAtTheRightEdgeAndOverTheirTextures) {
  if (!compare_builds(488)) GTEST_SKIP() << "this processor has only the baseline build";
}

}  // namespace
