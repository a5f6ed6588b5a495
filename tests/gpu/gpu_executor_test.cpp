// GP0 command decoding: drawing offset, draw area, size limits, special
// quad forms and the draw-environment commands.
#include "tests/gpu/gpu_fixture.h"

namespace {

using Gp0Executor = GpuTest;

// Sends GP0 command words through the fixture's port helper and checks the result in video memory,
// the status word or the reported draw area. Every case starts from a new gpu_init with the draw
// area opened to all 1024x512 pixels. Offsets, areas and blend modes set by one command stay in
// force for the later ones of the same case. Pixel counts rely on a known background, so some
// cases clear video memory between two drawings.
constexpr uint32_t kWhite24 = 0xFFFFFF;
// Colours lose the low three bits of each channel on the way to video memory: 0xFF becomes 31, and
// three such channels make 0x7FFF with bit 15 clear.
constexpr uint16_t kWhite = 0x7FFF;

TEST_F(Gp0Executor, FillRoundsPositionAndWidthToSixteen) {
  // X 0x3F5 is 1013 and rounds down to 1008, while width 1 rounds up to 16, so columns 1008 to
  // 1023 of row 0 are filled.
  gp0({0x02FFFFFF, 0x3F5u, 1u | 1u << 16});
  EXPECT_EQ(count_pixels(kWhite), 16);
  EXPECT_EQ(px(1008, 0), kWhite);
  gp0({0x02FFFFFF, 0x00100000u, 0u | 4u << 16});  // width 0 fills nothing
  EXPECT_EQ(count_pixels(kWhite), 16);
  // X 1000 rounds down to 992, so the fill runs past column 1023 and wraps round to cover all of
  // row 32.
  gp0({0x02FFFFFF, 0x00200000u | 1000u, 1009u | 1u << 16});  // 1009 rounds to 1024
  EXPECT_EQ(count_pixels(kWhite, 0, 32, 1024, 33), 1024);
}

TEST_F(Gp0Executor, VariableRectangleSizeLimits) {
  // The size word asks for 1024 by 512. The flat rectangle is held to 1023 by 511 instead of
  // wrapping to nothing.
  gp0({0x60FFFFFF, vertex(0, 0), 0x02000400});
  EXPECT_EQ(count_pixels(kWhite), 1023 * 511);
  gpu_soft_fill(0, 0, 1024, 512, 0);
  // The textured variable rectangle masks the same size word to 0 x 0.
  gp0({0x64808080, vertex(0, 0), 0, 0x02000400});
  EXPECT_EQ(count_pixels(0), 1024 * 512);
}

TEST_F(Gp0Executor, FixedRectanglesUseOffsetAndDrawArea) {
  // X sits in the low 11 bits and Y in the next 11. The offset (10, 20) also moves the two later
  // rectangles.
  gp0({0xE5000000 | 10u | 20u << 11});
  gp0({0x70FFFFFF, vertex(0, 0)});
  EXPECT_EQ(count_pixels(kWhite, 10, 20, 18, 28), 64);
  gp0({0xE3000000 | 100u | 100u << 10, 0xE4000000 | 200u | 200u << 10});
  gp0({0x780000F8, vertex(80, 70)});  // 16x16 at (90, 90): no area test, clipped
  // The square covers 90 to 105 each way and the area starts at 100, which leaves columns and rows
  // 100 to 105.
  EXPECT_EQ(count_pixels(0x1F), 6 * 6);
  gp0({0x680003E0, vertex(70, 70)});  // one pixel outside the area: dropped
  EXPECT_EQ(count_pixels(0x3E0), 0);
}

TEST_F(Gp0Executor, TriangleExtentLimits) {
  // From -512 to 511 is a span of 1023, which is drawn; one more column, or a height of 512, drops
  // the triangle.
  gp0({0x20FFFFFF, vertex(-512, 0), vertex(511, 0), vertex(0, 2)});
  EXPECT_GT(count_pixels(kWhite), 0);
  gpu_soft_fill(0, 0, 1024, 512, 0);
  gp0({0x20FFFFFF, vertex(-512, 0), vertex(512, 0), vertex(0, 2)});
  EXPECT_EQ(count_pixels(kWhite), 0);
  gp0({0x20FFFFFF, vertex(0, 0), vertex(2, 512), vertex(4, 0)});
  EXPECT_EQ(count_pixels(kWhite), 0);
}

TEST_F(Gp0Executor, QuadDrawsOnlyItsAcceptedHalf) {
  // First triangle (v0, v1, v2) spans 1024 in X, the second (v2, v1, v3) not.
  gp0({0x28FFFFFF, vertex(-600, 0), vertex(100, 0), vertex(424, 10), vertex(110, 10)});
  EXPECT_GT(count_pixels(kWhite, 100, 0, 500, 10), 0);
  // The second triangle starts at x 100, so a pixel left of that could only come from the first.
  EXPECT_EQ(count_pixels(kWhite, 0, 0, 100, 10), 0);
}

TEST_F(Gp0Executor, SemiTransparentFlatQuadBlendsOnce) {
  gpu_soft_fill(0, 0, 32, 32, 0x0010);
  gp0({0xE1000000 | 1u << 5});  // additive
  gp0({0x2A000040, vertex(0, 0), vertex(10, 0), vertex(0, 10), vertex(10, 10)});
  // Red 16 plus 8 gives 24, or 0x18. A pixel on the shared diagonal blended twice would reach 31
  // and lower the count.
  EXPECT_EQ(count_pixels(0x0018, 0, 0, 32, 32), 100);
  gp0({0x28000040, vertex(0, 12), vertex(10, 12), vertex(0, 22), vertex(10, 22)});
  EXPECT_EQ(count_pixels(0x0008, 0, 12, 10, 22), 100);
}

TEST_F(Gp0Executor, TexturedQuadRectangleBecomesASprite) {
  // Texel u holds u + 1, because a texel of 0 is transparent and would leave a gap.
  for (int u = 0; u < 256; ++u) gpu_vram()[512 + u] = uint16_t(u + 1);
  const uint32_t page = (8u | 2u << 7) << 16;
  gp0({0x2D808080, vertex(0, 0), 0, vertex(16, 0), page | 16, vertex(0, 1), 1u << 8,
       vertex(16, 1), 16 | 1u << 8});
  for (int x = 0; x < 16; ++x) EXPECT_EQ(px(x, 0), x + 1);
  // U swapped between left and right: drawn mirrored.
  gp0({0x2D808080, vertex(0, 2), 16, vertex(16, 2), page, vertex(0, 3), 16 | 3u << 8,
       vertex(16, 3), 3u << 8});
  // The mirrored row starts at U 16, which holds 17, and has come down to U 1, which holds 2, by x
  // 15.
  EXPECT_EQ(px(0, 2), 17);
  EXPECT_EQ(px(15, 2), 2);
}

TEST_F(Gp0Executor, TexturedPrimitiveStoresItsPageEvenWhenDropped) {
  // The area now starts at (100, 100), so the triangle near the origin lies wholly outside it.
  gp0({0xE3000000 | 100u | 100u << 10});
  gp0({0x24808080, vertex(0, 0), 0, vertex(10, 0), (0x1FFu << 16), vertex(0, 10), 0});
  EXPECT_EQ(gpu_read_status() & 0x1FFu, 0x1FFu);
  EXPECT_EQ(count_pixels(0), 1024 * 512);
}

TEST_F(Gp0Executor, ShadedTexturedTriangleModulatesPerVertex) {
  for (int u = 0; u < 256; ++u) gpu_vram()[512 + u] = 0x1F;
  const uint32_t page = (8u | 2u << 7) << 16;
  gp0({0x34000080, vertex(0, 0), 0, 0x00000080, vertex(8, 0), page, 0x00000080, vertex(0, 2), 0});
  EXPECT_EQ(px(0, 0), 0x1F);  // modulation 16 reproduces the texel
  EXPECT_EQ(px(0, 1), 0x1F);
}

TEST_F(Gp0Executor, LinesAreDroppedWhenTooLong) {
  gp0({0x40FFFFFF, vertex(0, 0), vertex(1023, 0)});
  EXPECT_EQ(count_pixels(kWhite), 1024);
  // From -1 to 1023 is a distance of 1024, one more than the line above, which was drawn with both
  // end points.
  gp0({0x40FFFFFF, vertex(-1, 1), vertex(1023, 1)});
  EXPECT_EQ(count_pixels(kWhite, 0, 1, 1024, 2), 0);
}

TEST_F(Gp0Executor, VramCopyOfSizeZeroCopiesEverything) {
  gpu_soft_fill(0, 0, 16, 1, 0x1234);
  gp0({0x80000000, 0, 1u << 16, 0});
  // A full 1024x512 copy one row down smears row 0 over every row.
  EXPECT_EQ(px(0, 511), 0x1234);
  // The last row copied wraps to row 0 and brings the value back from row 511, so the 16 columns
  // are full in every row.
  EXPECT_EQ(count_pixels(0x1234), 16 * 512);
}

TEST_F(Gp0Executor, DrawEnvironmentFields) {
  gp0({0xE5000000 | 0x3FFFFFu});
  int32_t area[6];
  gpu_get_draw_area(area);
  EXPECT_EQ(area[4], -1);
  EXPECT_EQ(area[5], -1);
  // Bit 10 is the sign of the 11-bit X field, so 0x400 reads as -1024.
  gp0({0xE5000400});
  gpu_get_draw_area(area);
  EXPECT_EQ(area[4], -1024);
  EXPECT_EQ(area[5], 0);
  gp0({0xE30FFFFF});
  gpu_get_draw_area(area);
  EXPECT_EQ(area[0], 1023);
  EXPECT_EQ(area[1], 1023);
  // Bits 12 and 13 of this command must not show up in the low half of the status word.
  gp0({0xE1003000});
  EXPECT_EQ(gpu_read_status() & 0xFFFFu, 0u);
}

TEST_F(Gp0Executor, ShadedQuadCaptureHoldsThirtyTwo) {
  gpu_capture_quads_start();
  for (int i = 0; i < 33; ++i)
    gp0({0x38000001, vertex(0, 0), 2, vertex(4, 0), 3, vertex(0, 4), 4, vertex(4, 4)});
  GpuQuadCapture quads[32];
  // 33 quads were sent, and the count stops at the 32 that the caller's array can hold.
  EXPECT_EQ(gpu_capture_quads_take(quads), 32);
  EXPECT_EQ(quads[0].c[1], 2u);
  EXPECT_EQ(quads[0].x[3], 4);
}

}  // namespace
