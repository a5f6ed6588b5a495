// GP0/GP1 ports, GPUSTAT, transfers, polylines, display geometry and VBlank.
#include <cstring>
#include <vector>

#include "tests/gpu/gpu_fixture.h"

namespace {

using GpuPorts = GpuTest;

TEST_F(GpuPorts, StatusAfterInitIsDisplayOffReadyNtsc) {
  EXPECT_EQ(gpu_read_status(), 0x14800000u);
  // The two status words differ only in bit 20, the PAL bit: 0x14800000 | 0x00100000 = 0x14900000.
  gpu_set_video_standard(1);
  gpu_init();
  EXPECT_EQ(gpu_read_status(), 0x14900000u);
  EXPECT_EQ(psx_vblank_is_pal(), 1);
}

TEST_F(GpuPorts, Gp1ResetFallsBackToNtscUntilDisplayMode) {
  gpu_set_video_standard(1);
  // Bit 3 of the display mode selects PAL. The reset after it returns to NTSC although the
  // standard set above was PAL, and only another display mode write brings PAL back.
  gpu_gp1_write(0x08000008);
  gpu_gp1_write(0x80000000);  // bits 30-31 ignored: command 00h
  EXPECT_EQ(gpu_read_status() & (1u << 20), 0u);
  EXPECT_EQ(psx_vblank_is_pal(), 0);
  gpu_gp1_write(0x08000008);
  EXPECT_EQ(psx_vblank_is_pal(), 1);
}

TEST_F(GpuPorts, StatusBitsFollowTheRegisters) {
  gpu_gp1_write(0x04000002);
  // DMA direction 2 appears in bits 29-30 as 0x40000000; the 0x02000000 is bit 25, the DMA
  // request.
  EXPECT_EQ(gpu_read_status() & 0x62000000u, 0x42000000u);
  gp0({0xE1000000 | 0x7FF});
  gp0({0xE6000003});
  // The eleven E1h bits fill status bits 0-10 and the two mask bits of E6h fill 11-12, thirteen
  // ones in all.
  EXPECT_EQ(gpu_read_status() & 0x1FFFu, 0x1FFFu);
  gpu_gp1_write(0x0800007F);  // hres 3, vres, PAL, 24-bit, interlace, 368 mode
  // Mode bits 0-5 show at status bits 17-22 and mode bit 6 at bit 16. With all seven set, this
  // proves that each arrives, not that each lands in its own place.
  EXPECT_EQ((gpu_read_status() >> 16) & 0x7F, 0x7Fu);
}

TEST_F(GpuPorts, GpuInfoAnswersThroughGpuRead) {
  gp0({0xE5000000 | 0x3FFFFF});
  gpu_gp1_write(0x10000007);
  EXPECT_EQ(gpu_read_data(), 2u);
  gpu_gp1_write(0x10000006);
  // Query 6 has no answer of its own, so the latch keeps the 2 from query 7; reading does not
  // empty it either.
  EXPECT_EQ(gpu_read_data(), 2u);
  EXPECT_EQ(gpu_read_data(), 2u);
  gpu_gp1_write(0x10000005);
  EXPECT_EQ(gpu_read_data(), 0x3FFFFFu);
  gpu_gp1_write(0x10000004);
  // Query 4 gives the lower right corner of the drawing area, X in the low ten bits and Y above
  // them, here still (1023, 511).
  EXPECT_EQ(gpu_read_data(), 511u << 10 | 1023u);
}

TEST_F(GpuPorts, CommandLengths) {
  const struct {
    uint8_t op;
    // Counts include the command word. -1 marks a polyline, which runs until its terminator, and 0
    // an opcode with no known length. A0h and C0h count only their three set-up words, not the
    // pixels. Shaded forms save a word because the first colour shares the command word: 34h is 3
    // x 3 = 9.
    int words;
  } cases[] = {{0x00, 1}, {0x02, 3}, {0x1F, 1}, {0x20, 4}, {0x24, 7}, {0x28, 5}, {0x2C, 9},
               {0x30, 6}, {0x34, 9}, {0x38, 8}, {0x3C, 12}, {0x40, 3}, {0x48, -1}, {0x50, 4},
               {0x58, -1}, {0x60, 3}, {0x64, 4}, {0x68, 2}, {0x6C, 3}, {0x70, 2}, {0x74, 3},
               {0x78, 2}, {0x7C, 3}, {0x80, 4}, {0xA0, 3}, {0xC0, 3}, {0xE1, 1}, {0xEF, 1},
               {0xF0, 0}, {0xFE, 0}, {0xFF, 1}};
  // Without the cast the stream would print the uint8_t opcode as a character.
  for (const auto& c : cases) EXPECT_EQ(gpu_gp0_command_words(c.op), c.words) << int(c.op);
}

TEST_F(GpuPorts, UnknownCommandsHaltTheEmulation) {
  // EXPECT_EXIT runs the statement in a child process, so the exit neither ends the test run nor
  // changes the GPU state here.
  EXPECT_EXIT(gp0({0xF0123456}), ::testing::ExitedWithCode(1),
              "GPU GP0 unknown command 0xF0 \\(word 0xF0123456\\)");
  // 1Fh has a length of 1 in the table above yet still halts, with a different message from the
  // lengthless F0h.
  EXPECT_EXIT(gp0({0x1F000000}), ::testing::ExitedWithCode(1),
              "GPU GP0 unimplemented command 0x1F \\(word 0x1F000000\\)");
  // The top two bits are dropped before the command is reported: 0x60 & 0x3F = 0x20.
  EXPECT_EXIT(gpu_gp1_write(0x60000000), ::testing::ExitedWithCode(1),
              "GPU GP1 unknown command 0x20 \\(word 0x60000000\\)");
  EXPECT_EXIT(gpu_gp1_write(0x09000001), ::testing::ExitedWithCode(1), "GPU GP1 unknown command 0x09");
}

TEST_F(GpuPorts, UploadWrapsAtTheRightEdge) {
  gp0({0xA0000000, 1000u | 5u << 16, 100u | 2u << 16});
  // The low half is the left pixel, so word i carries 2i + 1 and 2i + 2, and pixel k of the 200
  // ends up as k + 1.
  for (int i = 0; i < 100; ++i) gp0({uint32_t(2 * i + 1) | uint32_t(2 * i + 2) << 16});
  for (int k = 0; k < 200; ++k) EXPECT_EQ(px(1000 + k % 100, 5 + k / 100), k + 1) << k;
  EXPECT_EQ(px(999, 5), 0);
  EXPECT_EQ(px(75, 5), 100);  // columns 1024..1099 are 0..75 of the same row
  EXPECT_EQ(px(76, 5), 0);
  // The next word starts a new command.
  gp0({0x020000F8, 0, 16u | 1u << 16});
  // Fill colours are 24-bit and lose their low three bits: red 0xF8 >> 3 = 0x1F.
  EXPECT_EQ(px(0, 0), 0x1F);
}

TEST_F(GpuPorts, OddUploadDropsTheLastHighHalf) {
  // Nine pixels need (9 + 1) / 2 = 5 words; the four from the loop carry pixels 1 to 8.
  gp0({0xA0000000, 0, 3u | 3u << 16});
  for (int i = 0; i < 4; ++i) gp0({0x00020001u + 0x00020002u * uint32_t(i)});
  gp0({0x7FFF8000});  // word 5: low pixel is the ninth, high half dropped
  EXPECT_EQ(px(2, 2), 0x8000);
  EXPECT_EQ(px(3, 2), 0);
  gp0({0x02FFFFFF, 0x00100000, 0x00010010});  // taken as a fill: transfer ended
  EXPECT_EQ(px(0, 16), 0x7FFF);
}

TEST_F(GpuPorts, UploadHonoursMaskCheckAndSet) {
  set_px(1, 0, 0x8001);
  // E6h value 3 turns on both set and check. The first pixel, 0x0011, gains bit 15; the second is
  // discarded because its destination already has bit 15.
  gp0({0xE6000003, 0xA0000000, 0, 2u | 1u << 16, 0x00220011});
  EXPECT_EQ(px(0, 0), 0x8011);
  EXPECT_EQ(px(1, 0), 0x8001);
}

TEST_F(GpuPorts, VramToCpuReadsPixelsThenLatch) {
  for (int i = 0; i < 3; ++i) set_px(1022 + i, 7, uint16_t(0x100 + i));
  gp0({0xC0000000, 1022u | 7u << 16, 3u | 1u << 16});
  EXPECT_NE(gpu_read_status() & (1u << 27), 0u);
  EXPECT_EQ(gpu_read_data(), 0x01010100u);
  EXPECT_EQ(gpu_read_data(), 0x00000102u);  // (0, 7): wrapped; transfer ends on the low half
  EXPECT_EQ(gpu_read_status() & (1u << 27), 0u);
  EXPECT_EQ(gpu_read_data(), 0x00000102u);
  EXPECT_EQ(gpu_c0_history_count(), 1);
}

// Words pair pixels across row ends: a 3 x 2 rectangle reads as (0,0)+(1,0),
// (2,0)+(0,1) and (1,1)+(2,1).
TEST_F(GpuPorts, VramToCpuWordsSpanRowEnds) {
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) set_px(40 + x, 9 + y, uint16_t(0x10 * y + x + 1));
  }
  // Six pixels fill exactly three words, so here the transfer has to end on a high half. Each
  // value shows its row in the upper digit and its column plus one in the lower.
  gp0({0xC0000000, 40u | 9u << 16, 3u | 2u << 16});
  EXPECT_EQ(gpu_read_data(), 0x00020001u);
  EXPECT_EQ(gpu_read_data(), 0x00110003u);
  EXPECT_EQ(gpu_read_data(), 0x00130012u);
  EXPECT_EQ(gpu_read_status() & (1u << 27), 0u) << "the transfer ends on the last word";
  EXPECT_EQ(gpu_read_data(), 0x00130012u);
}

TEST_F(GpuPorts, FlatPolylineTerminatorNeedsTwoVertices) {
  // The terminator pattern as the first vertex is a vertex: (0x555, 0x555)
  // sign-extends to (-683, -683) and the segment to (5, 5) is too long.
  gp0({0x48FFFFFF, 0x55555555, vertex(5, 5), vertex(7, 5), 0x55555555});
  // This pixel comes from the second segment, (5, 5) to (7, 5). The first would span 688 rows,
  // more than the 511 a line may cover, and is dropped whole.
  EXPECT_EQ(px(5, 5), 0x7FFF);
  EXPECT_EQ(px(7, 5), 0x7FFF);
  EXPECT_EQ(px(4, 4), 0);
  const int32_t fills = gpu_opcode_count(0x02);
  gp0({0x02000000, 0, 0});  // a command again: the polyline ended
  EXPECT_EQ(gpu_opcode_count(0x02), fills + 1);
}

TEST_F(GpuPorts, ShadedPolylineColoursComeFromTheirVertices) {
  // After the first vertex, colours and vertices alternate, so the terminator stands where the
  // next colour would.
  gp0({0x58000000, vertex(0, 0), 0x0000F8, vertex(4, 0), 0x00F800, vertex(4, 4), 0x55555555});
  EXPECT_EQ(px(0, 0), 0);
  EXPECT_EQ(px(4, 0), 0x001F);
  EXPECT_EQ(px(4, 4), 0x03E0);
  // Halfway along, each channel has moved 15 of its 15.5 steps: green 0 + 15, red 31 - 15 = 16.
  EXPECT_EQ(px(4, 2), (15 << 5) | 16);
}

TEST_F(GpuPorts, Fmv24BitUploadEdge) {
  gpu_gp1_write(0x08000010);
  gp0({0xA0000000, 800, 320u | 1u << 16});
  for (int i = 0; i < 160; ++i) gp0({0});
  EXPECT_EQ(gpu_display_fmv_width(0, 640), 640u);
  // A 24-bit pixel takes one and a half columns. From 900 to the edge of video memory there are
  // 124 columns, or 248 bytes, which hold 82 whole pixels.
  EXPECT_EQ(gpu_display_fmv_width(900, 640), 82u);
  gpu_gp1_write(0x07000000 | 10u | 250u << 10);
  gpu_gp1_write(0x07000000 | 10u | 200u << 10);  // height change: hold 3 frames
  EXPECT_EQ(gpu_display_fmv_width(0, 640), 0u);
  // Each call uses up one held frame, so asking twice for the same frame would shorten the hold.
  EXPECT_EQ(gpu_display_take_hold(), 1);
  EXPECT_EQ(gpu_display_take_hold(), 1);
  EXPECT_EQ(gpu_display_take_hold(), 1);
  EXPECT_EQ(gpu_display_take_hold(), 0);
}

TEST_F(GpuPorts, DisplayGeometryCases) {
  DisplayGeometry g;
  gpu_gp1_write(0x08000001);
  // 0xC60 - 0x260 = 2560 ticks, at 8 ticks a pixel in this mode, makes the 320 columns.
  gpu_gp1_write(0x06000000 | 0x260u | 0xC60u << 12);
  gpu_gp1_write(0x07000000 | 16u | 256u << 10);
  gpu_display_geometry(&g);
  EXPECT_EQ(g.width, 320);
  EXPECT_EQ(g.height, 240);
  EXPECT_EQ(g.frame_height, 240);
  EXPECT_EQ(g.y_center_offset, 0);
  // Bit 2 without the interlace bit 5 is enough to double both heights.
  gpu_gp1_write(0x08000005);
  gpu_display_geometry(&g);
  EXPECT_EQ(g.height, 480);
  EXPECT_EQ(g.frame_height, 480);

  gpu_gp1_write(0x08000018);  // PAL, 24-bit
  gpu_gp1_write(0x07000000 | 10u | 300u << 10);
  gpu_display_geometry(&g);
  // The range covers 300 - 10 = 290 lines; ten are cut at the top, leaving 280 in a 288-line PAL
  // frame.
  EXPECT_EQ(g.height, 280);
  EXPECT_EQ(g.frame_height, 288);
  EXPECT_EQ(g.top_offset, 0);
  EXPECT_EQ(g.top_cut, 10);

  gpu_gp1_write(0x08000040);
  // Start equals end, so the range is empty and the width falls back to the mode's nominal 368.
  gpu_gp1_write(0x06000000 | 0x500u | 0x500u << 12);
  gpu_display_geometry(&g);
  EXPECT_EQ(g.width, 368);
}

TEST_F(GpuPorts, VBlankTogglesFieldsAndRaisesInterrupt) {
  psx_memory_map.i_stat = 0;
  gpu_gp1_write(0x08000020);
  // With interlace on, bits 31 and 13 hold opposite values and both flip at each VBlank.
  gpu_vblank();
  EXPECT_EQ(gpu_read_status() >> 31, 1u);
  EXPECT_EQ((gpu_read_status() >> 13) & 1, 0u);
  gpu_vblank();
  EXPECT_EQ(gpu_read_status() >> 31, 0u);
  EXPECT_EQ((gpu_read_status() >> 13) & 1, 1u);
  EXPECT_EQ(psx_memory_map.i_stat & 1u, 1u);

  // Static, so that the lambda can count without a capture and still convert to a plain function
  // pointer.
  static int frames = 0;
  gpu_set_frame_callback([] { ++frames; });
  gpu_vblank();
  EXPECT_EQ(frames, 1);
  gpu_vblank_run_deferred();  // nothing is deferred without netplay
  EXPECT_EQ(frames, 1);
  // The callback would otherwise stay registered for the tests that follow.
  gpu_set_frame_callback(nullptr);
}

TEST_F(GpuPorts, ResetMidTransferTakesTheNextWordAsACommand) {
  // Only one of the eight words is sent. If the transfer survived the reset, the fill below would
  // be swallowed as pixels.
  gp0({0xA0000000, 0, 4u | 4u << 16, 0x11111111});
  gpu_reset(false);
  EXPECT_EQ(px(0, 0), 0x1111);  // video memory kept
  gp0({0x02FFFFFF, 0x00200000, 0x00010010});
  EXPECT_EQ(px(0, 32), 0x7FFF);
}

}  // namespace

namespace {

using GpuHistories = GpuTest;

// Saves the whole state and picks out four bytes, so offsets depend on the save layout and must
// leave four bytes before its end. memcpy avoids an unaligned read.
uint32_t record_word(size_t offset) {
  std::vector<uint8_t> r(gpu_state_size());
  gpu_state_save(r.data());
  uint32_t v;
  std::memcpy(&v, r.data() + offset, 4);
  return v;
}

TEST_F(GpuHistories, TransferSetUpsAndTheirHistories) {
  gp0({0xA0000000, 0, 3u | 3u << 16});
  EXPECT_EQ(record_word(256), 5u);  // words still expected
  // Aborts the unfinished upload; otherwise the next A0h would be taken as pixel data.
  gpu_gp1_write(0x01000000);
  gp0({0xA0000000, 0, 0});
  // A size of 0 means the maximum: 1024 x 512 pixels, two to a word, is 262144.
  EXPECT_EQ(record_word(256), 262144u);
  gpu_gp1_write(0x01000000);
  for (int i = 0; i < 130; ++i) {
    gp0({0xA0000000, uint32_t(i), 1u | 1u << 16, 0x1234});
  }
  EXPECT_EQ(gpu_a0_history_count(), 128);

  const uint64_t before = gpu_c0_history_total();
  // No pixels are read back; a new C0h is accepted and recorded while the previous read is still
  // pending. The entry count stops at 256 while the total keeps rising.
  for (int k = 0; k < 300; ++k) gp0({0xC0000000, uint32_t(k), 1u | 1u << 16});
  EXPECT_EQ(gpu_c0_history_count(), 256);
  uint16_t x, y, w, h;
  uint32_t fn, sp, r17, read0, read1, count;
  // An assertion that stops the test, since x is uninitialised unless the entry was filled in.
  ASSERT_EQ(gpu_c0_history_entry(0, &x, &y, &w, &h, &fn, &sp, &r17, &read0, &read1, &count), 1);
  // Entry 0 is the oldest kept: the 45th of these 300.
  EXPECT_EQ(x, 44);
  EXPECT_EQ(gpu_c0_history_total(), before + 300);
  EXPECT_EQ(gpu_c0_history_entry(256, &x, &y, &w, &h, &fn, &sp, &r17, &read0, &read1, &count), 0);
  // Column 1024 reads as 0 rather than wrapping: (0, 0) holds 0x1234 from the uploads above.
  EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
}

TEST_F(GpuHistories, IgnoredOpcodesChangeNothing) {
  const uint32_t status = gpu_read_status();
  gp0({0xE0FFFFFF, 0xFFFFFFFF, 0x03000000, 0xE7000000});
  EXPECT_EQ(gpu_read_status(), status);
  EXPECT_EQ(count_pixels(0), 1024 * 512);
}

}  // namespace
