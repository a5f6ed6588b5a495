// The software rasteriser's high-resolution shadow and enhancement inputs:
// the shadow's scale and how every operation keeps it in step, precise
// vertices, perspective weights, the bilinear filter with its clamp ranges
// and authoritative mode.
#include <functional>
#include <vector>

#include "gpu/gpu_state.h"
#include "gpu/soft_filter.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

constexpr uint32_t kPage15 = 8 | 2 << 7;  // x 512, 15-bit
constexpr uint16_t kRed = 0x001F;
constexpr uint16_t kWhite = 0x7FFF;

class SoftHires : public GpuTest {
 protected:
  void TearDown() override {
    GpuTest::TearDown();
    gpu_soft_set_scale(1);
    gpu_soft_set_authoritative(0);
    gpu_soft_set_texture_filter(0);
  }

  static uint16_t shadow_px(int x, int y) {
    return soft.shadow[int64_t(y) * soft.shadow_width + x];
  }

  // Shadow pixels that differ from video memory scaled up by blocks.
  static std::vector<std::pair<int, int>> shadow_mismatches() {
    std::vector<std::pair<int, int>> out;
    const int s = soft.scale;
    for (int y = 0; y < soft.shadow_height; ++y)
      for (int x = 0; x < soft.shadow_width; ++x)
        if (shadow_px(x, y) != px(x / s, y / s)) out.push_back({x, y});
    return out;
  }

  // A 15-bit page at x 512 whose texel (u, v) is never 0, uploaded.
  static void fill_ramp_texture() {
    std::vector<uint16_t> page(256 * 256);
    for (int v = 0; v < 256; ++v)
      for (int u = 0; u < 256; ++u) page[v * 256 + u] = uint16_t(u + 1 + (v << 8 & 0x7C00));
    gpu_soft_upload(512, 0, 256, 256, page.data());
  }
};

TEST_F(SoftHires, SetScaleGivesTheShadowSizeAndStartsItBlack) {
  const struct {
    int requested, scale, width, height;
    bool shadow;
  } cases[] = {{0, 1, 1024, 512, false},
               {1, 1, 1024, 512, false},
               {3, 3, 3072, 1536, true},
               {9, 4, 4096, 2048, true},
               {-7, 1, 1024, 512, false}};
  for (const auto& c : cases) {
    gpu_soft_set_scale(4);
    gpu_soft_fill(0, 0, 1024, 512, kWhite);
    gpu_soft_set_scale(c.requested);
    EXPECT_EQ(gpu_soft_get_scale(), c.scale) << c.requested;
    EXPECT_EQ(soft.shadow_width, c.width) << c.requested;
    EXPECT_EQ(soft.shadow_height, c.height) << c.requested;
    EXPECT_EQ(soft.shadow != nullptr, c.shadow) << c.requested;
    if (c.shadow) {
      bool black = true;
      for (int64_t i = 0; i < int64_t(c.width) * c.height; ++i) black &= soft.shadow[i] == 0;
      EXPECT_TRUE(black) << c.requested;
    }
  }
}

TEST_F(SoftHires, PreciseValuesRoundHalvesAwayFromZero) {
  const struct {
    int32_t value;
    int scale, pixels;
  } cases[] = {{0x18000, 1, 2},         {-0x18000, 1, -2},
               {0x14000, 2, 3},         {-0x14000, 2, -3},
               {0x17FFF, 1, 1},         {-0x17FFF, 1, -1},
               {0x10000, 4, 4},         {0x4000, 2, 1},
               {0x7FFFFFFF, 4, 131072}, {int32_t(0x80000000), 4, -131072}};
  for (const auto& c : cases)
    EXPECT_EQ(soft_precise_pixels(c.value, c.scale), c.pixels) << c.value << " at " << c.scale;
}

// Every operation that changes video memory changes the shadow the same way;
// the cases here are those whose scaled-up 1x picture is exact.
TEST_F(SoftHires, EveryOperationKeepsTheShadowInStep) {
  const struct {
    const char* name;
    std::function<void()> draw;
  } cases[] = {
      {"fill wrapping both ways", [] { gpu_soft_fill(1008, 508, 32, 8, 0x1234); }},
      {"poke", [] { gpu_soft_poke(1023 + 1024, 511, 0x4321); }},
      {"upload crossing column 1023",
       [] {
         const uint16_t pixels[6] = {1, 2, 3, 4, 5, 0x8006};
         gpu_soft_upload(1022, 511, 3, 2, pixels);
       }},
      {"whole upload",
       [] {
         std::vector<uint16_t> all(1024 * 512);
         for (size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i * 2654435761u >> 16);
         gpu_soft_upload(0, 0, 1024, 512, all.data());
       }},
      {"copy down over itself",
       [] {
         for (int y = 0; y < 4; ++y) gpu_soft_poke(1020, y, uint16_t(10 * (y + 1)));
         gpu_soft_copy(1020, 0, 1020, 1, 8, 4);
       }},
      {"copy with mask bits",
       [] {
         gpu_soft_poke(0, 0, 5);
         gpu_soft_poke(1, 0, 6);
         gpu_soft_poke(0, 1, 0x8001);
         gpu_soft_set_mask_bits(1, 1);
         gpu_soft_copy(0, 0, 0, 1, 2, 1);
       }},
      {"blended rectangle in a draw area",
       [] {
         gpu_soft_fill(0, 0, 64, 64, 0x0210);
         gpu_soft_set_draw_area(5, 6, 30, 40);
         gpu_soft_set_semi_transparency(1, 1);
         gpu_soft_draw_rect(0, 0, 50, 50, 0x0421);
       }},
      {"sprite",
       [] {
         fill_ramp_texture();
         gpu_soft_set_sprite_color(128, 64, 255, 0);
         gpu_soft_draw_sprite(3, 4, 40, 20, 250, 7, 0, 0, kPage15);
       }},
      {"mirrored sprite",
       [] {
         fill_ramp_texture();
         gpu_soft_set_sprite_color(128, 128, 128, 1);
         gpu_soft_draw_sprite_uv(3, 4, 16, 8, 40, 30, 24, 22, 0, 0, kPage15);
       }},
      {"lines",
       [] {
         gpu_soft_set_draw_area(0, 0, 20, 20);
         gpu_soft_draw_line(-3, 2, 40, 17, kWhite);
         gpu_soft_draw_shaded_line(0, 30, kRed, 9, 0, 0x7C00);
       }},
      {"square of flat triangles",
       [] {
         gpu_soft_draw_flat_triangle(2, 2, 30, 2, 2, 20, kRed);
         gpu_soft_draw_flat_triangle(30, 2, 30, 20, 2, 20, kRed);
       }},
  };
  for (int s = 2; s <= 4; ++s) {
    for (const auto& c : cases) {
      gpu_init();
      gpu_soft_set_draw_area(0, 0, 1023, 511);
      gpu_soft_fill(0, 0, 1024, 512, 0);
      gpu_soft_set_scale(s);
      c.draw();
      const auto wrong = shadow_mismatches();
      EXPECT_TRUE(wrong.empty()) << c.name << " at scale " << s << ": " << wrong.size()
                                 << " pixels, first " << wrong[0].first << "," << wrong[0].second;
    }
  }
}

// The same through the GPU's ports: fills, copies, transfers from the CPU,
// rectangles, lines and quads reach the shadow.
TEST_F(SoftHires, CommandsThroughThePortsKeepTheShadowInStep) {
  gpu_soft_set_scale(2);
  gp0({0x02001F00, vertex(16, 8), vertex(64, 32)});  // fill
  gp0({0xA0000000, vertex(1020, 2), vertex(6, 2)});  // upload, wrapping
  for (uint32_t i = 0; i < 6; ++i) gp0({(0x1111u * i) | (0x0222u * (i + 1)) << 16});
  gp0({0x80000000, vertex(16, 8), vertex(100, 100), vertex(40, 20)});  // copy
  gp0({0x6000FF00, vertex(3, 200), vertex(30, 12)});                   // rectangle
  gp0({0x400000FF, vertex(0, 300), vertex(90, 333)});                  // line
  gp0({0x28FF00FF, vertex(200, 200), vertex(260, 200), vertex(200, 240), vertex(260, 240)});
  EXPECT_TRUE(shadow_mismatches().empty());
  for (const auto& [x, y] :
       {std::pair{16, 8}, {1023, 3}, {0, 2}, {100, 100}, {3, 200}, {0, 300}, {200, 200}})
    EXPECT_NE(px(x, y), 0) << x << "," << y;
}

TEST_F(SoftHires, TrianglesAreScanConvertedAgainAtTheScale) {
  gpu_soft_set_scale(4);
  gpu_soft_draw_flat_triangle(0, 0, 40, 0, 0, 40, kWhite);
  // 1x covers 40 + 39 + ... + 1 pixels; the shadow the triangle of side 160.
  EXPECT_EQ(count_pixels(kWhite), 820);
  int shadow = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) shadow += shadow_px(x, y) == kWhite;
  EXPECT_EQ(shadow, 160 * 161 / 2);
  // Texels always come from the 1x array, in every pass.
  fill_ramp_texture();
  gpu_soft_set_sprite_color(128, 128, 128, 1);
  gpu_soft_draw_textured_triangle(0, 100, 0, 0, 64, 100, 64, 0, 0, 101, 0, 0, 0, 0, kPage15);
  for (int x = 0; x < 64 * 4; ++x) ASSERT_EQ(shadow_px(x, 400), px(512 + x / 4, 0)) << x;
}

// Precise vertices move the triangle's edges in the shadow by their
// fractions and leave the 1x picture alone.
TEST_F(SoftHires, PreciseVerticesShiftOnlyTheShadowEdges) {
  const auto draw_square = [](bool precise) {
    // The square 8..40 with every corner a quarter pixel further right and down.
    const int32_t q = 0x4000;
    const auto at = [](int p) { return int32_t(p) * 65536; };
    gpu_soft_set_precise_vertices(precise, at(8) + q, at(8) + q, at(40) + q, at(8) + q, at(8) + q,
                                  at(40) + q);
    gpu_soft_draw_flat_triangle(8, 8, 40, 8, 8, 40, kWhite);
    gpu_soft_set_precise_vertices(precise, at(40) + q, at(8) + q, at(40) + q, at(40) + q, at(8) + q,
                                  at(40) + q);
    gpu_soft_draw_flat_triangle(40, 8, 40, 40, 8, 40, kWhite);
  };
  gpu_soft_set_scale(4);
  draw_square(false);
  const uint32_t plain = vram_crc();
  EXPECT_TRUE(shadow_mismatches().empty());
  gpu_soft_fill(0, 0, 1024, 512, 0);
  draw_square(true);
  EXPECT_EQ(vram_crc(), plain);
  // The shadow square runs from 33 to 161 (4 * 8.25 .. 4 * 40.25): one
  // shadow column and row more on the right and bottom, one fewer on the
  // left and top, everything else as the 1x picture scaled up.
  for (const auto& [x, y] : shadow_mismatches()) {
    const bool left_or_top = x == 32 || y == 32;
    const bool right_or_bottom = x == 160 || y == 160;
    ASSERT_TRUE(left_or_top || right_or_bottom) << x << "," << y;
  }
  EXPECT_EQ(shadow_px(32, 100), 0);
  EXPECT_EQ(shadow_px(33, 100), kWhite);
  EXPECT_EQ(shadow_px(160, 100), kWhite);
  EXPECT_EQ(shadow_px(161, 100), 0);
  EXPECT_EQ(soft.precise_flag, 0);  // one-shot
  // Precise positions far larger than anything the console draws are not
  // used; the shadow takes the scaled integer vertices.
  gpu_soft_fill(0, 0, 1024, 512, 0);
  gpu_soft_set_precise_vertices(1, 0x7FFFFFFF, int32_t(0x80000000), 0, 0, int32_t(0x80000000),
                                0x7FFFFFFF);
  gpu_soft_draw_flat_triangle(0, 0, 40, 0, 0, 40, kWhite);
  int shadow = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) shadow += shadow_px(x, y) == kWhite;
  EXPECT_EQ(shadow, 160 * 161 / 2);
}

TEST_F(SoftHires, HiresReadOutConvertsTheShadow) {
  set_px(2, 3, kRed);
  uint32_t plain[2 * 2], hires[6 * 6];
  EXPECT_EQ(gpu_soft_render_display_hires(plain, 8, 1, 2, 2, 2), 4);  // no shadow: 1x
  EXPECT_EQ(plain[3], 0xFFFF0000u);
  gpu_soft_set_scale(3);
  gpu_soft_poke(2, 3, kRed);
  gpu_soft_poke(1, 2, 0x8000 | kWhite);
  EXPECT_EQ(gpu_soft_render_display_hires(hires, 6 * 4, 1, 2, 2, 2), 36);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const uint32_t expected = i >= 3 && j >= 3 ? 0xFFFF0000u
                                : i < 3 && j < 3 ? 0xFFFFFFFFu
                                                 : 0xFF000000u;
      EXPECT_EQ(hires[i * 6 + j], expected) << i << "," << j;
    }
  EXPECT_EQ(gpu_soft_render_display_hires(hires, 24, 1, 2, 0, 2), 0);
}

TEST_F(SoftHires, PerspectiveWeightsAndTheirCount) {
  const struct {
    bool authoritative;
    float w0, w1, w2;
    int flag, counted;
  } cases[] = {{false, 1.0f, 0.0f, 1.0f, 0, 0},
               {false, 1.0f, 0.5f, 0.25f, 1, 1},
               {false, -1.0f, 0.5f, 0.25f, 0, 0},
               {true, 1.0f, 0.5f, 0.25f, 0, 1}};
  for (const auto& c : cases) {
    gpu_soft_set_authoritative(c.authoritative);
    const int32_t before = gpu_soft_perspective_count();
    gpu_soft_set_perspective_w(1, c.w0, c.w1, c.w2);
    EXPECT_EQ(soft.perspective_flag, c.flag) << c.w1;
    EXPECT_EQ(gpu_soft_perspective_count() - before, c.counted) << c.w1;
  }
}

TEST_F(SoftHires, AuthoritativeModeDropsTheRefinementsAndKeepsTheRequest) {
  gpu_soft_set_texture_filter(1);
  EXPECT_EQ(gpu_soft_get_texture_filter(), 1);
  gpu_soft_set_precise_vertices(1, 0, 0, 0, 0, 0, 0);
  gpu_soft_set_perspective_w(1, 1, 1, 1);
  gpu_soft_set_authoritative(1);
  EXPECT_EQ(gpu_soft_authoritative(), 1);
  EXPECT_EQ(gpu_soft_get_texture_filter(), 0);
  EXPECT_EQ(soft.precise_flag, 0);
  EXPECT_EQ(soft.perspective_flag, 0);
  gpu_soft_set_precise_vertices(1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(soft.precise_flag, 0);
  gpu_soft_set_texture_filter(0);
  gpu_soft_set_texture_filter(1);
  gpu_soft_set_authoritative(0);
  EXPECT_EQ(gpu_soft_get_texture_filter(), 1);
}

TEST_F(SoftHires, FilterClampRanges) {
  gpu_soft_set_texture_filter(1);
  const struct {
    const char* name;
    std::function<void()> draw;
    int u_min, u_max, v_min, v_max;
  } cases[] = {
      {"triangle under perspective",
       [] {
         gpu_soft_set_perspective_w(1, 1, 0.5f, 0.25f);
         gpu_soft_draw_textured_triangle(0, 0, 10, 5, 30, 0, 20, 5, 0, 30, 30, 9, 0, 0, kPage15);
       },
       10, 30, 5, 9},
      // U grows towards x and V towards y: each range gives up its largest
      // texel, whichever way round the vertices go.
      {"affine triangle",
       [] {
         gpu_soft_draw_textured_triangle(0, 0, 10, 5, 30, 0, 30, 5, 0, 30, 10, 9, 0, 0, kPage15);
       },
       10, 29, 5, 8},
      {"affine triangle, counter-clockwise",
       [] {
         gpu_soft_draw_textured_triangle(0, 0, 10, 5, 0, 30, 10, 9, 30, 0, 30, 5, 0, 0, kPage15);
       },
       10, 29, 5, 8},
      {"sprite leaving the page", [] { gpu_soft_draw_sprite(0, 0, 16, 4, 250, 3, 0, 0, kPage15); },
       0, 255, 3, 6},
      {"sprite", [] { gpu_soft_draw_sprite(0, 0, 16, 16, 10, 10, 0, 0, kPage15); }, 10, 25, 10, 25},
      {"mirrored source rectangle",
       [] { gpu_soft_draw_sprite_uv(0, 0, 8, 8, 40, 20, 24, 28, 0, 0, kPage15); }, 25, 40, 20, 27},
  };
  for (const auto& c : cases) {
    c.draw();
    EXPECT_EQ(soft.filter_u_min, c.u_min) << c.name;
    EXPECT_EQ(soft.filter_u_max, c.u_max) << c.name;
    EXPECT_EQ(soft.filter_v_min, c.v_min) << c.name;
    EXPECT_EQ(soft.filter_v_max, c.v_max) << c.name;
  }
}

TEST_F(SoftHires, BilinearFetch) {
  const uint32_t page = kPage15;
  const auto texel = [](int u, int v) -> uint16_t& { return gpu_vram()[v * 1024 + 512 + u]; };
  soft_filter_range_rect(0, 256, 0, 256);
  // Pure red with transparent neighbours keeps its colour exactly.
  texel(5, 5) = kRed;
  EXPECT_EQ(gpu_soft_fetch_bilinear(5.7f, 5.7f, page, 0, 0), kRed);
  // A transparent base is transparent whatever the neighbours.
  EXPECT_EQ(gpu_soft_fetch_bilinear(6.2f, 5.5f, page, 0, 0), 0);
  // Half-way inside a texel the neighbours weigh nothing.
  texel(6, 5) = kWhite;
  texel(5, 6) = kWhite;
  texel(6, 6) = kWhite;
  EXPECT_EQ(gpu_soft_fetch_bilinear(5.5f, 5.5f, page, 0, 0), kRed);
  // At a texel's left edge it and its left neighbour weigh the same:
  // (31 + 31) / 2 red, 31 / 2 green and blue; bit 15 from half the weight.
  texel(6, 5) = 0x8000 | kWhite;
  EXPECT_EQ(gpu_soft_fetch_bilinear(6.0f, 5.5f, page, 0, 0), 0x8000 | 31 | 15 << 5 | 15 << 10);
  // A clamp range keeps the neighbour on the texel itself.
  soft_filter_range_rect(5, 6, 5, 6);
  EXPECT_EQ(gpu_soft_fetch_bilinear(6.0f, 5.5f, page, 0, 0), kRed);
}

TEST_F(SoftHires, FilteredPrimitivesStayInsideTheirTexels) {
  fill_ramp_texture();
  gpu_soft_set_texture_filter(1);
  gpu_soft_set_sprite_color(128, 128, 128, 1);
  // Each pixel samples 0.484375 into its texel, so the texel to the left
  // weighs 4/256: in the first column the clamp makes that the texel itself,
  // further right its smaller value pulls the channel down by one.
  gpu_soft_draw_sprite(0, 0, 16, 1, 10, 0, 0, 0, kPage15);
  EXPECT_EQ(px(0, 0), 11);
  for (int x = 1; x < 16; ++x) EXPECT_EQ(px(x, 0), 10 + x) << x;
  // A one-colour texture filters to that colour on a triangle, in both passes.
  for (int v = 0; v < 64; ++v)
    for (int u = 0; u < 64; ++u) set_px(512 + u, 300 + v, 0x1234);
  gpu_soft_set_scale(2);
  gpu_soft_draw_shaded_textured_triangle(0, 10, 0, 44, 0x808080, 60, 10, 60, 44, 0x808080, 0, 70, 0,
                                         104, 0x808080, 0, 0, 8 | 0x10 | 2 << 7, 1);
  EXPECT_EQ(count_pixels(0x1234, 0, 10, 64, 70), 60 * 61 / 2);
  int shadow = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) shadow += shadow_px(x, y) == 0x1234;
  EXPECT_EQ(shadow, 120 * 121 / 2);
}

}  // namespace
