// The GPU state record, its checks on load, the checkpoint and hash, the
// screen colour models, display read-out and dirty rows.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/gpu/gpu_fixture.h"

namespace {

using GpuStateRecord = GpuTest;

// Copies the four bytes in the host's byte order. memcpy also allows offsets that are not
// multiples of four.
uint32_t word_at(const std::vector<uint8_t>& r, size_t offset) {
  uint32_t v;
  std::memcpy(&v, r.data() + offset, 4);
  return v;
}

// Always overwrites four bytes, so on a pair of packed 16-bit fields it changes the neighbour too.
// Writing 0 at kVramWriteW, for example, clears the height at 250 as well.
void put_word(std::vector<uint8_t>& r, size_t offset, uint32_t v) { std::memcpy(r.data() + offset, &v, 4); }

std::vector<uint8_t> saved() {
  std::vector<uint8_t> r(gpu_state_size());
  gpu_state_save(r.data());
  return r;
}

// Pins the record's byte layout as well as its defaults. The tests below patch fields by fixed
// offset, so a moved field would have them changing the wrong one.
TEST_F(GpuStateRecord, FreshRecordLayout) {
  gpu_init();
  ASSERT_EQ(gpu_state_size(), 288u);
  const std::vector<uint8_t> r = saved();
  const struct {
    size_t offset;
    uint32_t value;
  } set[] = {{96, 1}, {120, 0x200}, {124, 0xC00}, {128, 0x10}, {132, 0x100}, {216, 0xFFFFFFFF}, {220, 0xFFFFFFFF}};
  for (size_t off = 0; off < 288; off += 4) {
    // A word not listed above must be zero, so a new field with another default has to be added to
    // the list.
    uint32_t expected = 0;
    for (const auto& s : set)
      if (s.offset == off) expected = s.value;
    // 224..244 hold 16-bit fields; all zero here, so word reads still compare.
    EXPECT_EQ(word_at(r, off), expected) << "offset " << off;
  }
}

// r is taken before the 0xE1 command, so it differs from the live state. If a refused load still
// copied some of its fields, the comparison with before at the end would show it.
TEST_F(GpuStateRecord, WrongSizeOrUnsafeCountsAreRefused) {
  std::vector<uint8_t> r = saved();
  gp0({0xE1000005});
  const std::vector<uint8_t> before = saved();
  EXPECT_EQ(gpu_state_load(r.data(), 287), 0);
  std::vector<uint8_t> longer(r);
  longer.push_back(0);
  EXPECT_EQ(gpu_state_load(longer.data(), 289), 0);

  // The command buffer holds 16 words (offsets 144 to 207). The rows cover a full buffer, a need
  // of 40 words, a count that is -1 when read as signed, 17 words held while none are needed, a
  // command with nothing left to collect, and an unknown state.
  const struct {
    uint32_t state, collected, needed;
  } unsafe[] = {{1, 16, 16}, {1, 12, 40}, {1, 0xFFFFFFFF, 3}, {0, 17, 0}, {1, 5, 5}, {9, 0, 0}};
  for (const auto& u : unsafe) {
    std::vector<uint8_t> bad(r);
    put_word(bad, 140, u.state);
    put_word(bad, 208, u.collected);
    put_word(bad, 212, u.needed);
    EXPECT_EQ(gpu_state_load(bad.data(), bad.size()), 0) << u.collected << "/" << u.needed;
  }
  std::vector<uint8_t> wide(r);
  put_word(wide, 140, 2);
  wide[248] = 0xFF;  // vram_write_w 0x7FF: beyond the staging buffer
  wide[249] = 0x07;
  EXPECT_EQ(gpu_state_load(wide.data(), wide.size()), 0);
  EXPECT_EQ(saved(), before);
}

// Record offsets of the fields the cases below change.
constexpr size_t kDrawAreaRight = 56, kDrawOffsetX = 64, kDrawOffsetY = 68, kDisplayDepth = 88,
                 kDisplayAreaX = 112, kHDisplayX1 = 120, kHDisplayX2 = 124,
                 kGp0State = 140, kCmdBuf = 144, kCollected = 208, kNeeded = 212, kPolylinePrevX = 226,
                 kPolylineHasPrev = 240, kVramWriteW = 248, kVramWriteCol = 252, kVramWriteRemaining = 256,
                 kVramReadActive = 260, kFmvUploadEdge = 276, kFmvHoldFrames = 280;

// For the 16-bit fields, which lie two to a word. put_word would overwrite the second one and the
// refusal might then come from the wrong field.
void put_half(std::vector<uint8_t>& r, size_t offset, uint16_t v) { std::memcpy(r.data() + offset, &v, 2); }

// Each record holds one field that no command can give it; every one is
// refused and leaves the GPU as it was.
TEST_F(GpuStateRecord, FieldsBeyondWhatTheirCommandsGiveAreRefused) {
  // Gives the texture page and the drawing offset (5, 3) values other than zero, so a refusal that
  // fell back to defaults would differ from good.
  gp0({0xE1000005, 0xE5000000 | 3u << 11 | 5u});
  const std::vector<uint8_t> good = saved();
  const struct {
    const char* what;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"texpage_x", 0, 16},
      {"semi_transparency", 8, 4},
      {"texture_window_value", 28, 0x100000},
      {"check_mask_bit", 36, 2},
      {"draw_area_right", kDrawAreaRight, 1024},
      {"draw_area_left", 48, 0xFFFFFFFF},
      {"draw_offset_x", kDrawOffsetX, 1024},
      {"draw_offset_y", kDrawOffsetY, uint32_t(-1025)},
      {"hres1", 72, 4},
      {"display_depth", kDisplayDepth, 2},
      {"dma_direction", 104, 4},
      {"lcf", 108, 2},
      {"display_area_x", kDisplayAreaX, 1024},
      {"display_area_y", 116, 512},
      {"h_display_x1", kHDisplayX1, 0x1000},
      {"v_display_y2", 132, 0x400},
      {"gp0_state", kGp0State, 5},
      {"gp0_words_needed", kNeeded, 13},
      {"polyline_semi_trans", 236, 2},
      {"polyline_has_prev", kPolylineHasPrev, 4},
      {"vram_read_active", kVramReadActive, 2},
      {"vram_write_remaining", kVramWriteRemaining, 262145},
      {"fmv_upload_edge", kFmvUploadEdge, 1025},
      {"fmv_hold_frames", kFmvHoldFrames, 4},
      {"fmv_hold_frames", kFmvHoldFrames, 0xFFFFFFFF},
      {"fmv_last_height", 284, 0x400},
  };
  // Every case starts from a new copy of good, so only the named field can cause the refusal. Many
  // values sit one past the limit: 262145 is one more than the 1024 * 512 / 2 words of a full
  // upload.
  for (const auto& c : cases) {
    std::vector<uint8_t> bad(good);
    put_word(bad, c.offset, c.value);
    EXPECT_EQ(gpu_state_load(bad.data(), bad.size()), 0) << c.what << " " << c.value;
    EXPECT_EQ(saved(), good) << c.what;
  }
  const struct {
    const char* what;
    size_t offset;
    uint16_t value;
  } halves[] = {{"polyline_color", 224, 0x8000}, {"vram_write_x", 244, 1024}, {"vram_write_h", 250, 513},
                {"vram_read_y", 266, 512},       {"vram_read_col", 272, 1024}};
  for (const auto& c : halves) {
    std::vector<uint8_t> bad(good);
    put_half(bad, c.offset, c.value);
    EXPECT_EQ(gpu_state_load(bad.data(), bad.size()), 0) << c.what << " " << c.value;
  }
  // A vertex of 1023 plus an offset of 1023 gives 2046 at most, so 2047 is the first previous x
  // that no command can leave.
  std::vector<uint8_t> far(good);
  put_word(far, kPolylinePrevX, 2047);
  EXPECT_EQ(gpu_state_load(far.data(), far.size()), 0);
  EXPECT_EQ(saved(), good);
}

// A flat polyline with the drawing offset near the top of a 32-bit word
// walked about 2^32 points for one vertex word.
TEST_F(GpuStateRecord, PolylineWithAnOffsetNoCommandGivesIsRefused) {
  gp0({0x48FFFFFF});
  std::vector<uint8_t> bad = saved();
  // This is 2^31 - 1000, so adding a vertex x of 1023 passes the largest signed 32-bit value.
  put_word(bad, kDrawOffsetX, 0x7FFFFC18);
  ASSERT_EQ(gpu_state_load(bad.data(), bad.size()), 0);
  // The refused load must leave the polyline begun above still running. These words give it the
  // points (0, 0) and (1023, 0), then the end marker.
  gp0({0x00000000, 0x000003FF, 0x55555555});
  EXPECT_EQ(count_pixels(0x7FFF), 1024);  // the segment at offset 0 is drawn

  // The widest a command gives: both offsets at either end of their range.
  for (const int32_t offset : {1023, -1024}) {
    // A new polyline is opened for each offset, so the saved record is in the middle of one and
    // the vertices sent after the load use the patched offset.
    gp0({0x48FFFFFF});
    std::vector<uint8_t> edge = saved();
    put_word(edge, kDrawOffsetX, uint32_t(offset));
    put_word(edge, kDrawOffsetY, uint32_t(offset));
    ASSERT_EQ(gpu_state_load(edge.data(), edge.size()), 1) << offset;
    gp0({vertex(1023, 1023), vertex(1023, 1023), vertex(-1024, -1024), vertex(-1024, 1023), 0x55555555});
    // State 0 means that the end marker was seen and the command closed, not that the GPU is still
    // waiting for vertices.
    EXPECT_EQ(word_at(saved(), kGp0State), 0u) << offset;
    EXPECT_EQ(count_pixels(0x7FFF), 1024) << offset;  // every point lies outside video memory
  }
}

// A collected command is one the executor runs: 0xF5 would end the process
// with the next word, and a fill is three words, not twelve.
TEST_F(GpuStateRecord, CollectingACommandTheExecutorRefusesIsRefused) {
  gp0({0x02FFFFFF, 0});
  const std::vector<uint8_t> collecting = saved();
  // A polyline (0x48) ends at a marker and has no fixed word count, and a 0xE1 setting is complete
  // in one word, so neither can be waiting for three.
  const struct {
    uint32_t word, needed;
  } cases[] = {{0xF5000000, 3}, {0x1F000000, 3}, {0x02FFFFFF, 12}, {0x48FFFFFF, 3}, {0xE1000000, 3}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bad(collecting);
    put_word(bad, kCmdBuf, c.word);
    put_word(bad, kNeeded, c.needed);
    ASSERT_EQ(gpu_state_load(bad.data(), bad.size()), 0) << std::hex << c.word << " " << c.needed;
  }
  // The accepted counterpart: the longest command with 11 of its 12 words held, which shows that
  // the limits do not shut out a valid record.
  std::vector<uint8_t> quad(collecting);
  put_word(quad, kCmdBuf, 0x3CFFFFFF);  // shaded textured quad: 12 words
  put_word(quad, kCollected, 11);
  put_word(quad, kNeeded, 12);
  EXPECT_EQ(gpu_state_load(quad.data(), quad.size()), 1);
}

// The display area and range as GP1 stores them: 10 and 12 bits. Beyond
// them the 24-bit read-out overflowed and the picture width went negative.
TEST_F(GpuStateRecord, DisplayFieldsBeyondGp1AreRefused) {
  gp1({0x08000013, 0x03000000});  // 24-bit, 640 wide, display on
  const std::vector<uint8_t> shown = saved();
  // At two bytes a pixel, column 0x40000000 starts at byte 2^31, one past the largest signed
  // 32-bit value.
  std::vector<uint8_t> far(shown);
  put_word(far, kDisplayAreaX, 0x40000000);
  EXPECT_EQ(gpu_state_load(far.data(), far.size()), 0);
  std::vector<uint8_t> negative(shown);
  put_word(negative, kHDisplayX2, 0x80000000);
  EXPECT_EQ(gpu_state_load(negative.data(), negative.size()), 0);

  // The largest values that pass the checks. The range spans 4095, yet the width must stay at the
  // mode's 640.
  std::vector<uint8_t> widest(shown);
  put_word(widest, kDisplayAreaX, 1023);
  put_word(widest, kHDisplayX1, 0);
  put_word(widest, kHDisplayX2, 0xFFF);
  ASSERT_EQ(gpu_state_load(widest.data(), widest.size()), 1);
  DisplayGeometry g;
  gpu_display_geometry(&g);
  EXPECT_EQ(g.vram_x, 1023);
  EXPECT_EQ(g.width, 640);
  std::vector<uint32_t> row(size_t(g.width));
  gpu_display_row_24bit(&g, 0, row.data(), g.width);
  // Column 1023 starts at byte 2046 of a 2048-byte row. Only two bytes remain and a pixel needs
  // three, so even the first one is opaque black.
  EXPECT_EQ(row[0], 0xFF000000u);
}

// A transfer that is running has its cursor inside its rectangle and words
// left to take.
TEST_F(GpuStateRecord, RunningTransfersOutsideTheirRectangleAreRefused) {
  // Four pixels at two a word make two words. Zero words left contradicts a running upload, and
  // three is more than the rectangle holds.
  gp0({0xA0000000, 0, 2u | 2u << 16});
  const std::vector<uint8_t> upload = saved();
  const struct {
    size_t offset;
    uint32_t value;
  } bad_uploads[] = {{kVramWriteRemaining, 0}, {kVramWriteRemaining, 3}, {kVramWriteW, 0}};
  for (const auto& c : bad_uploads) {
    std::vector<uint8_t> bad(upload);
    put_word(bad, c.offset, c.value);
    EXPECT_EQ(gpu_state_load(bad.data(), bad.size()), 0) << c.offset << " " << c.value;
  }
  // The columns of a rectangle two wide are 0 and 1, so a cursor at 2 is already outside.
  std::vector<uint8_t> past(upload);
  put_half(past, kVramWriteCol, 2);
  EXPECT_EQ(gpu_state_load(past.data(), past.size()), 0);
  // Drops the unfinished upload. Otherwise the words of the read command would be taken as its
  // pixels.
  gp1({0x01000000});
  gp0({0xC0000000, 0, 2u | 2u << 16});
  std::vector<uint8_t> reading = saved();
  put_half(reading, 274, 2);  // vram_read_row
  EXPECT_EQ(gpu_state_load(reading.data(), reading.size()), 0);
}

TEST_F(GpuStateRecord, LoadContinuesACommandAndATransfer) {
  gp0({0x02FFFFFF, 0});  // fill collecting: one word to go
  const std::vector<uint8_t> mid_command = saved();
  // The reset discards the live command, so the size word sent next can only complete the fill if
  // the load brought back its first two words.
  gpu_reset(false);
  ASSERT_EQ(gpu_state_load(mid_command.data(), mid_command.size()), 1);
  gp0({16u | 2u << 16});
  EXPECT_EQ(count_pixels(0x7FFF), 32);

  gp0({0xA0000000, 100u | 100u << 16, 2u | 2u << 16, 0x00020001});
  const std::vector<uint8_t> mid_upload = saved();
  gpu_reset(false);
  ASSERT_EQ(gpu_state_load(mid_upload.data(), mid_upload.size()), 1);
  // The first word filled row 100 before the save. This one must land in row 101, low half first,
  // which needs the cursor as well as the rectangle restored.
  gp0({0x00040003});
  EXPECT_EQ(px(100, 101), 3);
  EXPECT_EQ(px(101, 101), 4);
  EXPECT_EQ(gpu_read_status() & 0x1FF, 0u);
}

// Hashing twice gives the same value, so taking a hash changes nothing it covers, while a status
// read does. The checkpoint is used up by its first restore: the second returns 0 and leaves
// texture page 7 in place.
TEST_F(GpuStateRecord, CheckpointRestoresOnceAndHashSeesStatusReads) {
  const uint64_t h = gpu_state_hash();
  EXPECT_EQ(gpu_state_hash(), h);
  gpu_read_status();
  EXPECT_NE(gpu_state_hash(), h);

  ASSERT_EQ(gpu_state_snapshot(), 1);
  const std::vector<uint8_t> at_snapshot = saved();
  gp0({0xE1000007, 0xE5000123});
  gpu_state_restore_snapshot();
  EXPECT_EQ(saved(), at_snapshot);
  gp0({0xE1000007});
  EXPECT_EQ(gpu_state_restore_snapshot(), 0);
  EXPECT_EQ(gpu_read_status() & 7, 7u);
}

// The spaces around a name make the search match the whole field name. The fmv_ fields are in the
// record but must stay out of the text, and a short buffer gets a cut, terminated string: 7
// characters in 8 bytes.
TEST_F(GpuStateRecord, TextDumpNamesFields) {
  char text[4096];
  gpu_state_text(text, sizeof text);
  EXPECT_NE(std::strstr(text, " display_disabled 1 "), nullptr);
  EXPECT_NE(std::strstr(text, " gp0_cmd_buf15 00000000"), nullptr);
  EXPECT_EQ(std::strstr(text, "fmv_"), nullptr);
  char tiny[8];
  gpu_state_text(tiny, sizeof tiny);
  EXPECT_EQ(std::strlen(tiny), 7u);
}

using ScreenColour = GpuTest;

// Overwrites the pixel at (0, 0) and reads it back through the current screen model. The zeroed
// geometry means origin (0, 0) and 15-bit colour.
void rgb_of(uint16_t pixel, uint8_t* rgb) {
  gpu_vram()[0] = pixel;
  DisplayGeometry g{};
  gpu_display_pixel_rgb_vram(&g, 0, 0, &rgb[0], &rgb[1], &rgb[2]);
}

// Raw output only shifts a channel, so 31 becomes 31 * 8 = 248 and not 255. The other models lift
// black, each by its own amount, which lets the next test tell from a black pixel which model is
// active.
TEST_F(ScreenColour, ModelsAndBlackLift) {
  uint8_t rgb[3];
  gpu_set_screen_model(0);
  rgb_of(0x7FFF, rgb);
  EXPECT_EQ(rgb[0], 248);
  const int black[4] = {0, 13, 29, 7};
  for (int model = 1; model <= 3; ++model) {
    gpu_set_screen_model(uint32_t(model));
    rgb_of(0, rgb);
    EXPECT_EQ(rgb[0], black[model]) << model;
    EXPECT_EQ(rgb[2], black[model]) << model;
  }
  gpu_set_screen_model(7);  // counts as raw
  rgb_of(0x7FFF, rgb);
  EXPECT_EQ(rgb[1], 248);
}

// A known name in the variable beats the argument: black reads 7, which is model 3, though 1 was
// asked for. An unknown name is ignored and the argument counts. The variable belongs to the whole
// process, so it must be unset before other tests choose a model.
TEST_F(ScreenColour, EnvironmentOverridesTheSetting) {
  uint8_t rgb[3];
  setenv("PSX_SCREEN", "trinitron", 1);
  gpu_set_screen_model(1);
  rgb_of(0, rgb);
  EXPECT_EQ(rgb[0], 7);
  setenv("PSX_SCREEN", "sepia", 1);
  gpu_set_screen_model(2);
  rgb_of(0, rgb);
  EXPECT_EQ(rgb[0], 29);
  unsetenv("PSX_SCREEN");
  gpu_set_screen_model(0);
  int model = -1;
  EXPECT_EQ(gpu_screen_model_parse("Crt", &model), 0);
  EXPECT_EQ(gpu_screen_model_parse(nullptr, &model), 0);
  EXPECT_EQ(gpu_screen_model_parse("composite", &model), 1);
  EXPECT_EQ(model, 2);
  // A table built from no model widens 31 to the full 255, unlike the raw path's 248, and bit 15
  // of the pixel plays no part. The caller frees the table.
  ScreenColourTable* plain = gpu_screen_table_build(nullptr);
  EXPECT_EQ(gpu_screen_table_is_identity(plain), 1);
  gpu_screen_table_lookup(plain, 0xFFFF, &rgb[0], &rgb[1], &rgb[2]);
  EXPECT_EQ(rgb[0], 255);
  gpu_screen_table_free(plain);
}

// A row has 2048 bytes, room for 682 whole pixels. The last, number 681, starts at byte 681 * 3 =
// 2043, and from 682 on the output is opaque black and does not run into the next row.
TEST_F(ScreenColour, Rows24Bit) {
  DisplayGeometry g{};
  g.is_24bit = 1;
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(gpu_vram(), bytes, 6);
  const uint8_t last[3] = {7, 8, 9};
  std::memcpy(reinterpret_cast<uint8_t*>(gpu_vram()) + 2043, last, 3);
  std::vector<uint32_t> row(700);
  gpu_display_row_24bit(&g, 0, row.data(), 700);
  EXPECT_EQ(row[0], 0xFF010203u);
  EXPECT_EQ(row[1], 0xFF040506u);
  EXPECT_EQ(row[681], 0xFF070809u);
  for (int i = 682; i < 700; ++i) ASSERT_EQ(row[i], 0xFF000000u) << i;
  g.vram_x = 1023;
  gpu_display_row_24bit(&g, 0, row.data(), 700);
  for (uint32_t p : row) ASSERT_EQ(p, 0xFF000000u);
}

using DirtyRows = GpuTest;

// With tracking off nothing is recorded, so all 512 rows count as dirty whatever was marked. A
// caller that relies on the count then skips no row.
TEST_F(DirtyRows, TrackingOffReportsEverythingDirty) {
  gpu_soft_dirty_rows_set_enabled(0);
  gpu_soft_mark_row_dirty(3);
  EXPECT_EQ(gpu_soft_dirty_row_count(), 512);
  EXPECT_EQ(gpu_soft_any_rows_dirty(), 1);
}

// Switching tracking on starts with every row dirty, as earlier writes were not followed. It must
// be cleared before single writes can be counted.
TEST_F(DirtyRows, EnabledTrackingFollowsWrites) {
  gpu_soft_dirty_rows_set_enabled(1);
  EXPECT_EQ(gpu_soft_dirty_row_count(), 512);
  gpu_soft_dirty_rows_clear();
  EXPECT_EQ(gpu_soft_dirty_row_count(), 0);
  // Two rows from 511 are 511 and 0: the range wraps at the bottom. Clipping would give a count of
  // 1.
  gpu_soft_mark_rows_dirty(511, 2);
  EXPECT_EQ(gpu_soft_dirty_row_count(), 2);
  gpu_soft_dirty_rows_clear();
  // The triangle covers rows 10 to 12, as its bottom row 13 is left out.
  gp0({0x20FFFFFF, vertex(0, 10), vertex(10, 10), vertex(0, 13)});
  // The 30 pixels from x 1000 pass the right edge and wrap within row 5, so only that row is
  // marked. They take the 15 words sent below.
  gp0({0xA0000000, 5u << 16 | 1000u, 30u | 1u << 16});
  for (int i = 0; i < 15; ++i) gp0({0});
  EXPECT_EQ(gpu_soft_dirty_row_count(), 4);
  // One bit stands for each row, row 0 lowest: 7 << 10 is rows 10 to 12 and 1 << 5 is the upload's
  // row.
  EXPECT_EQ(gpu_soft_dirty_rows()[0], (uint64_t(7) << 10) | (uint64_t(1) << 5));
  // A height above 512 marks each row once, and the count stops at 512.
  gpu_soft_mark_rect_rows_dirty(0, 0, 1, 600);
  EXPECT_EQ(gpu_soft_dirty_row_count(), 512);
  gpu_soft_dirty_rows_set_enabled(0);
}

}  // namespace
