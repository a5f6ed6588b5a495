// The software rasteriser: fill rule, interpolation, texturing, blending,
// masks, lines and the video-memory operations.
#include <set>
#include <utility>
#include <vector>

#include "gpu/soft_raster.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

using SoftRaster = GpuTest;

constexpr uint16_t kWhite = 0x7FFF;

TEST_F(SoftRaster, SquareOfTwoTrianglesCoversEachPixelOnce) {
  gpu_soft_set_semi_transparency(1, 1);  // additive: a pixel drawn twice would read 2
  gpu_soft_draw_flat_triangle(0, 0, 10, 0, 0, 10, 1);
  EXPECT_EQ(count_pixels(1, 0, 0, 10, 1), 10);
  EXPECT_EQ(count_pixels(1, 0, 9, 10, 10), 1);
  gpu_soft_draw_flat_triangle(10, 0, 10, 10, 0, 10, 1);
  EXPECT_EQ(count_pixels(1, 0, 0, 10, 10), 100);
  EXPECT_EQ(count_pixels(0, 0, 0, 16, 16), 16 * 16 - 100);
}

TEST_F(SoftRaster, ThinTriangleDrawsOnlyItsMiddleRow) {
  gpu_soft_draw_flat_triangle(0, 0, 4, 1, 0, 2, kWhite);
  EXPECT_EQ(count_pixels(kWhite), 4);
  EXPECT_EQ(count_pixels(kWhite, 0, 1, 4, 2), 4);
  gpu_soft_draw_flat_triangle(0, 5, 9, 5, 20, 5, kWhite);
  EXPECT_EQ(count_pixels(kWhite), 4);
}

TEST_F(SoftRaster, GouraudSpanNeverReachesTheRightColour) {
  // Row 0 of this triangle spans x 0..31 with red 0 on the left, 31 on the right.
  gpu_soft_draw_shaded_triangle(0, 0, 0, 32, 0, 31, 0, 64, 0);
  EXPECT_EQ(px(0, 0), 0);
  EXPECT_EQ(px(16, 0), 15);  // t = 16/32
  EXPECT_EQ(px(31, 0), 30);  // t = 31/32
  EXPECT_EQ(px(32, 0), 0);
}

// The span's colours under each write mode: the mask bit set on every pixel,
// a marked pixel kept by the mask test, blending with what lies there.
TEST_F(SoftRaster, GouraudSpanTakesEveryWriteMode) {
  const struct {
    const char* what;
    int set_mask, check_mask, semi;
    uint16_t at16, at17;  // after a grey 2 with pixel 17 marked
  } cases[] = {
      {"plain", 0, 0, 0, 15, 16},
      {"set mask", 1, 0, 0, 0x8000 | 15, 0x8000 | 16},
      {"mask test", 0, 1, 0, 15, 0x8000 | 0x0842},
      {"additive", 0, 0, 1, 0x0842 + 15, 0x0842 + 16},
  };
  for (const auto& c : cases) {
    for (int x = 0; x < 32; ++x) set_px(x, 0, 0x0842);
    set_px(17, 0, 0x8000 | 0x0842);
    gpu_soft_set_mask_bits(c.set_mask, c.check_mask);
    gpu_soft_set_semi_transparency(c.semi, 1);
    gpu_soft_draw_shaded_triangle(0, 0, 0, 32, 0, 31, 0, 64, 0);
    EXPECT_EQ(px(16, 0), c.at16) << c.what;
    EXPECT_EQ(px(17, 0), c.at17) << c.what;
  }
}

// A 15-bit texture page at x 512 whose texel u holds u + 1 (never 0).
void fill_ramp_texture() {
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) gpu_vram()[v * 1024 + 512 + u] = uint16_t(u + 1 + (v << 8 & 0x7C00));
}

TEST_F(SoftRaster, TexturedSpanPointSamplesEachTexel) {
  fill_ramp_texture();
  const uint32_t page = 8 | 2 << 7;  // x 512, 15-bit
  gpu_soft_set_sprite_color(128, 128, 128, 1);
  // Row 100: the span runs from x 0 (U 0) to x 255 (U 255).
  gpu_soft_draw_textured_triangle(0, 100, 0, 0, 255, 100, 255, 0, 0, 101, 0, 0, 0, 0, page);
  for (int x = 0; x < 255; ++x) ASSERT_EQ(px(x, 100), x + 1) << x;
  EXPECT_EQ(px(255, 100), 0);
}

TEST_F(SoftRaster, PerspectiveWeightsOfOneMatchAffine) {
  fill_ramp_texture();
  const uint32_t page = 8 | 2 << 7;
  gpu_soft_set_sprite_color(128, 128, 128, 1);
  gpu_soft_draw_textured_triangle(0, 0, 0, 0, 90, 10, 200, 40, 10, 80, 30, 250, 0, 0, page);
  const uint32_t affine = vram_crc();
  gpu_soft_fill(0, 0, 256, 100, 0);
  gpu_soft_set_perspective_w(1, 1, 1, 1);
  gpu_soft_draw_textured_triangle(0, 0, 0, 0, 90, 10, 200, 40, 10, 80, 30, 250, 0, 0, page);
  EXPECT_EQ(vram_crc(), affine);
}

TEST_F(SoftRaster, CollinearTexturedTriangleDrawsNothingAndClearsOneShots) {
  fill_ramp_texture();
  gpu_soft_set_perspective_w(1, 0.5f, 0.25f, 1);
  gpu_soft_draw_textured_triangle(0, 0, 0, 0, 5, 5, 10, 0, 10, 10, 20, 0, 0, 0, 8 | 2 << 7);
  EXPECT_EQ(count_pixels(0, 0, 0, 16, 16), 256);
  gpu_soft_set_sprite_color(128, 128, 128, 1);
  gpu_soft_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 1, 0, 0, 0, 0, 8 | 2 << 7);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(px(x, 0), x + 1);  // affine, no stale weights
}

TEST_F(SoftRaster, BresenhamLines) {
  gpu_soft_draw_line(0, 0, 3, 1, kWhite);
  std::set<std::pair<int, int>> drawn;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      if (px(x, y) == kWhite) drawn.insert({x, y});
  EXPECT_EQ(drawn, (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  gpu_soft_draw_line(5, 5, 5, 5, kWhite);
  EXPECT_EQ(count_pixels(kWhite, 4, 4, 7, 7), 1);
  gpu_soft_draw_shaded_line(0, 10, 0, 4, 10, 31);
  const int reds[5] = {0, 7, 15, 23, 31};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(px(x, 10), reds[x]);
}

TEST_F(SoftRaster, FillWrapsAndIgnoresMaskAndDrawArea) {
  gpu_soft_set_mask_bits(1, 1);
  gpu_soft_set_draw_area(0, 0, 0, 0);
  set_px(1010, 0, 0x8000);
  gpu_soft_fill(1008, 510, 32, 4, 0x1234);
  EXPECT_EQ(px(1008, 510), 0x1234);
  EXPECT_EQ(px(1010, 0), 0x1234);  // no mask test, no set-mask bit
  EXPECT_EQ(px(15, 1), 0x1234);
  EXPECT_EQ(px(16, 1), 0);
  EXPECT_EQ(px(1007, 0), 0);
  EXPECT_EQ(count_pixels(0x1234), 32 * 4);
}

TEST_F(SoftRaster, CopyDownwardSmearsTheFirstRow) {
  for (int y = 0; y < 4; ++y) set_px(0, y, uint16_t(10 * (y + 1)));
  gpu_soft_copy(0, 0, 0, 1, 1, 4);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(px(0, y), 10) << y;
}

TEST_F(SoftRaster, CopyRespectsMaskBits) {
  set_px(0, 0, 5);
  set_px(1, 0, 6);
  set_px(0, 1, 0x8001);
  gpu_soft_set_mask_bits(1, 1);
  gpu_soft_copy(0, 0, 0, 1, 2, 1);
  EXPECT_EQ(px(0, 1), 0x8001);
  EXPECT_EQ(px(1, 1), 0x8006);
}

TEST_F(SoftRaster, SemiTransparencyModes) {
  const struct {
    int mode;
    int dst, src, expected;
  } cases[] = {{0, 31, 0, 15}, {0, 10, 20, 15}, {1, 20, 20, 31}, {1, 3, 4, 7},
               {2, 5, 10, 0},  {2, 20, 6, 14},  {3, 30, 31, 31}, {3, 4, 9, 6}};
  for (const auto& c : cases) {
    // Channel value in all three channels, mask bit on the destination.
    const auto grey = [](int v) { return uint16_t(v | v << 5 | v << 10); };
    set_px(0, 0, uint16_t(grey(c.dst) | 0x8000));
    gpu_soft_set_semi_transparency(1, c.mode);
    gpu_soft_draw_rect(0, 0, 1, 1, grey(c.src));
    EXPECT_EQ(px(0, 0), grey(c.expected)) << "mode " << c.mode << " " << c.dst << "+" << c.src;
  }
}

TEST_F(SoftRaster, MaskCheckProtectsAndSetMarks) {
  set_px(1, 0, 0x8000 | 3);
  gpu_soft_set_mask_bits(1, 1);
  gpu_soft_set_semi_transparency(1, 0);
  gpu_soft_draw_rect(0, 0, 3, 1, 0x1F);
  EXPECT_EQ(px(0, 0), 0x8000 | 15);  // blended, still marked
  EXPECT_EQ(px(1, 0), 0x8000 | 3);
  EXPECT_EQ(px(2, 0), 0x8000 | 15);
  gpu_soft_draw_line(0, 0, 2, 0, 0x3E0);
  EXPECT_EQ(px(1, 0), 0x8000 | 3);
}

TEST_F(SoftRaster, TexelZeroIsTransparentAndBit15SelectsBlending) {
  gpu_vram()[512] = 0x0000;
  gpu_vram()[513] = 0x8000;
  gpu_vram()[514] = 0x8000 | 0x1F;
  gpu_vram()[515] = 0x001F;
  for (int x = 0; x < 4; ++x) set_px(x, 10, 0x0010);
  gpu_soft_set_sprite_color(128, 128, 128, 1);
  gpu_soft_set_semi_transparency(1, 1);
  gpu_soft_draw_sprite(0, 10, 4, 1, 0, 0, 0, 0, 8 | 2 << 7);
  EXPECT_EQ(px(0, 10), 0x0010);  // 0x0000: not drawn, also raw
  EXPECT_EQ(px(1, 10), 0x0010);  // black, blended additively
  EXPECT_EQ(px(2, 10), 0x001F);  // blended: 16 + 31 saturates
  EXPECT_EQ(px(3, 10), 0x001F);  // no bit 15: opaque
  gpu_soft_set_semi_transparency(0, 1);
  gpu_soft_draw_sprite(0, 11, 2, 1, 0, 0, 0, 0, 8 | 2 << 7);
  EXPECT_EQ(px(1, 11), 0x0000);  // 0x8000 opaque black
}

TEST_F(SoftRaster, ModulationScalesTexels) {
  gpu_vram()[512] = 0x1F;
  gpu_soft_set_sprite_color(255, 64, 128, 0);  // 31, 8, 16
  gpu_vram()[513] = 0x1F | 0x1F << 5 | 0x1F << 10;
  gpu_soft_draw_sprite(0, 0, 2, 1, 0, 0, 0, 0, 8 | 2 << 7);
  EXPECT_EQ(px(0, 0), 0x1F);
  EXPECT_EQ(px(1, 0), 0x1F | 15 << 5 | 31 << 10);
}

TEST_F(SoftRaster, TextureWindowAndClutAddressing) {
  // Window mask X 0x1F, offset X 0x1F: every u becomes (u AND 7) OR 0xF8.
  EXPECT_EQ(gpu_soft_fetch_texel(3, 0, 8 | 2 << 7, 0, 0), 0);
  for (int u = 0; u < 256; ++u) gpu_vram()[512 + u] = uint16_t(u + 1);
  gpu_soft_set_texture_window(0x1F | 0x1F << 10);
  EXPECT_EQ(gpu_soft_fetch_texel(3, 0, 8 | 2 << 7, 0, 0), 0xFB + 1);
  EXPECT_EQ(gpu_soft_fetch_texel(0x40, 0, 8 | 2 << 7, 0, 0), 0xF8 + 1);
  gpu_soft_set_texture_window(0);

  // 8-bit page at x 960: u 200 reads column (960 + 100) AND 1023 = 36.
  // A CLUT at X 1020 with index 10 reads column 6.
  gpu_vram()[5 * 1024 + 36] = 0x0A00;  // odd u: high byte, index 10
  gpu_vram()[7 * 1024 + 6] = 0x4321;
  EXPECT_EQ(gpu_soft_fetch_texel(201, 5, 15 | 1 << 7, 1020, 7), 0x4321);

  // 4-bit: u AND 3 = 0 takes the lowest nibble.
  gpu_vram()[256 * 1024 + 64 + 2] = 0x3210;
  for (int i = 0; i < 16; ++i) gpu_vram()[300 * 1024 + 16 + i] = uint16_t(0x100 + i);
  EXPECT_EQ(gpu_soft_fetch_texel(8, 0, 1 | 0x10, 16, 300), 0x100);
  EXPECT_EQ(gpu_soft_fetch_texel(11, 0, 1 | 0x10, 16, 300), 0x103);
  // A 4-bit CLUT near the row's end wraps to its start: index 12 at X 1016.
  gpu_vram()[256 * 1024 + 64 + 3] = 0x000C;
  gpu_vram()[301 * 1024 + 4] = 0x0444;
  EXPECT_EQ(gpu_soft_fetch_texel(12, 0, 1 | 0x10, 1016, 301), 0x0444);
}

TEST_F(SoftRaster, SpriteUvMirrorsWhenReversed) {
  for (int u = 0; u < 256; ++u) gpu_vram()[512 + u] = uint16_t(u + 1);
  gpu_soft_set_sprite_color(128, 128, 128, 1);
  gpu_soft_draw_sprite_uv(0, 0, 4, 1, 10, 0, 6, 1, 0, 0, 8 | 2 << 7);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(px(x, 0), 11 - x);
  gpu_soft_draw_sprite(0, 1, 0, 1, 0, 0, 0, 0, 8 | 2 << 7);
  EXPECT_EQ(count_pixels(0, 0, 1, 8, 2), 8);
}

TEST_F(SoftRaster, DrawAreaClampsAndClips) {
  gpu_soft_set_draw_area(-5, 600, 2000, -1);
  int l, t, r, b;
  gpu_soft_get_draw_area(&l, &t, &r, &b);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(t, 511);
  EXPECT_EQ(r, 1023);
  EXPECT_EQ(b, 0);
  gpu_soft_draw_rect(0, 0, 1024, 512, kWhite);
  EXPECT_EQ(count_pixels(kWhite), 0);
  gpu_soft_set_draw_area(10, 10, 19, 19);
  gpu_soft_draw_flat_triangle(-100, -100, 300, -100, -100, 300, kWhite);
  EXPECT_EQ(count_pixels(kWhite), 100);
}

TEST_F(SoftRaster, DisplayConversionAndUploadWrap) {
  set_px(0, 0, 0x7FFF);
  set_px(1, 0, 0x8000);
  set_px(2, 0, 0x0001);
  uint32_t out[3];
  EXPECT_EQ(gpu_soft_render_display(out, 12, 0, 0, 3, 1), 3);
  EXPECT_EQ(out[0], 0xFFFFFFFFu);
  EXPECT_EQ(out[1], 0xFF000000u);
  EXPECT_EQ(out[2], 0xFF080000u);
  const uint16_t pixels[4] = {1, 2, 3, 4};
  gpu_soft_upload(1022, 511, 2, 2, pixels);
  EXPECT_EQ(px(1023, 511), 2);
  EXPECT_EQ(px(1022, 0), 3);
  uint16_t back[4];
  gpu_soft_vram_transfer_out(1022, 511, 2, 2, back);
  EXPECT_EQ(std::vector<uint16_t>(back, back + 4), std::vector<uint16_t>(pixels, pixels + 4));
}

}  // namespace
