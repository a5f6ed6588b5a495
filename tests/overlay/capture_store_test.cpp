/*
 * Drives the overlay capture store from the outside: a test marks addresses as executed, reports a
 * load, and then looks at the entry count, the execution marks or the files left in its folder.
 * Loads take two routes, one into the load log and one that preserves executed code before its
 * pages are overwritten. Preserved code is written by a thread, so tests that read the capture
 * file call overlay_capture_shutdown first. The store and the execution marks are process-wide,
 * which is why some tests compare against a count taken beforehand.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "capture_fixture.h"

namespace {

using CaptureStore = CaptureTest;

// The longest accepted path has 767 characters. A refusal returns 0 and leaves the earlier path in
// force.
TEST_F(CaptureStore, PathOf768BytesIsRefused) {
  EXPECT_EQ(overlay_capture_set_path(std::string(768, 'a').c_str()), 0);
  EXPECT_EQ(std::string(overlay_capture_path()), capture) << "the path in use stays";
  EXPECT_EQ(overlay_capture_set_path(std::string(767, 'a').c_str()), 1);
  // Null is accepted as a request for the default file name, so it returns 1 like a valid path; a
  // null root then puts "./" before that name.
  EXPECT_EQ(overlay_capture_set_path(nullptr), 1);
  EXPECT_STREQ(overlay_capture_path(), "overlay_captures.json");
  overlay_capture_set_root(nullptr);
  EXPECT_STREQ(overlay_capture_path(), "./overlay_captures.json");
}

// Replacement works per byte, not per character: the two-byte UTF-8 letter on either side of the t
// turns into two underscores, giving "__t__". Null and empty names share the tag UNKNOWN.
TEST_F(CaptureStore, GameTagKeepsLettersDigitsAndDashes) {
  struct Case {
    const char* name;
    std::string tag;
  } cases[] = {
      {"Crash Team/Racing-2", "Crash_Team_Racing-2"},
      {nullptr, "UNKNOWN"},
      {"", "UNKNOWN"},
      {"\xC3\xA9t\xC3\xA9", "__t__"},
  };
  std::string long_name(80, 'x');
  for (const Case& c : cases) {
    overlay_capture_configure_history(1, nullptr, c.name);
    uint64_t digest = overlay_capture_dump_now();
    // The dump returns a digest, with 0 meaning nothing was captured, so the check has to precede
    // the look at the file.
    ASSERT_NE(digest, 0u);
    auto lines = lines_of(read_text(dir + "overlay_captures.addendum.jsonl"));
    ASSERT_FALSE(lines.empty());
    // Dumps append to the same addendum file, so the record of the current name is its last line.
    EXPECT_NE(lines.back().find("\"game\":\"" + c.tag + "\""), std::string::npos) << lines.back();
  }
  // 80 characters are cut to 63. The closing quote in the searched text proves the cut, since a
  // longer tag would not match.
  overlay_capture_configure_history(1, nullptr, long_name.c_str());
  overlay_capture_dump_now();
  auto lines = lines_of(read_text(dir + "overlay_captures.addendum.jsonl"));
  EXPECT_NE(lines.back().find("\"game\":\"" + std::string(63, 'x') + "\""), std::string::npos);
  EXPECT_EQ(std::string(overlay_capture_addendum_path()), dir + "overlay_captures.addendum.jsonl");
}

TEST_F(CaptureStore, LoadOverRamThatNeverRanWritesNothing) {
  mark_executed(0x30000);
  // Covers pages 0x40 and 0x41. The marked page 0x30 is not even a neighbour, so there is no
  // evidence to save and none to clear.
  overlay_capture_preserve_range(0x80040000, 0x2000);
  overlay_capture_shutdown();
  EXPECT_TRUE(files_in(dir).empty());
  EXPECT_TRUE(executed(0x30000));
}

TEST_F(CaptureStore, LoadOverExecutedCodeKeepsItWithItsNeighbours) {
  mark_executed(0x40000);  // the page loaded over
  mark_executed(0x41000);
  mark_executed(0x3F000);  // neighbours
  mark_executed(0x42010);
  mark_executed(0x50000);  // far away: not in this capture
  // The load ends before 0x41800, inside page 0x41, so pages 0x40 and 0x41 count as loaded. One
  // page more on each side gives 0x3F to 0x42.
  overlay_capture_preserve_range(0x00040000, 0x1800);
  EXPECT_FALSE(executed(0x40000));
  EXPECT_FALSE(executed(0x41000));
  EXPECT_TRUE(executed(0x3F000)) << "only the loaded pages lose their evidence";
  EXPECT_TRUE(executed(0x42010));
  overlay_capture_shutdown();  // the preserve thread writes what is queued first
  std::string text = read_text(capture);
  // Addresses are written in their 0x80000000 form, although the marks and the load were given as
  // physical ones.
  EXPECT_NE(text.find("\"load_addr\": \"0x8003F000\""), std::string::npos);
  // Four pages of 4096 bytes make 16384; the recorded run is 4 bytes longer.
  EXPECT_NE(text.find("\"size\": 16388"), std::string::npos) << "pages 0x3F..0x42 in one run";
  EXPECT_NE(text.find("\"executed_pcs\": [\"0x8003F000\", \"0x80040000\", \"0x80041000\", \"0x80042010\"]"),
            std::string::npos);
  EXPECT_EQ(text.find("0x80050000"), std::string::npos);
  EXPECT_EQ(files_in(capture + ".d").size(), 1u);
}

// The boot's own loads, before the game's entry point, arm nothing.
using CaptureArming = MachineTest;

TEST_F(CaptureArming, NothingIsCapturedBeforeTheFirstLoadAfterTheEntryPoint) {
  std::string dir = test_own_dir();
  ASSERT_EQ(overlay_capture_set_path((dir + "overlay_captures.json").c_str()), 1);
  overlay_capture_enable_load_log(1);
  psx_exec_set_entry_reached(0);
  // One element of the mark array spans 128 bytes, so 0x40000 falls in element 0x800. The mark
  // must survive the early preserve call below, which would otherwise drop evidence without saving
  // it.
  psx_capture.executed[0x40000 >> 7] |= 1;
  const uint8_t b[2] = {9, 9};
  overlay_capture_note_load(0x50000, 2, b);
  overlay_capture_preserve_range(0x40000, 4);
  EXPECT_EQ(overlay_capture_entries(), 0u);
  EXPECT_EQ(overlay_capture_dump_now(), 0u);
  EXPECT_EQ(psx_capture.executed[0x40000 >> 7], 1u);
  // Reaching the entry point is not enough by itself; the load reported after it is what lets the
  // next dump return a digest.
  psx_exec_set_entry_reached(1);
  overlay_capture_note_load(0x50000, 2, b);
  EXPECT_EQ(overlay_capture_entries(), 1u);
  EXPECT_NE(overlay_capture_dump_now(), 0u);
  overlay_capture_shutdown();
}

TEST_F(CaptureStore, LoadLogKeepsOneEntryPerAddress) {
  const uint8_t a[4] = {1, 1, 1, 1}, b[4] = {2, 2, 2, 2};
  uint32_t base = overlay_capture_entries();
  overlay_capture_note_load(0x60000, 4, a);
  overlay_capture_note_load(0x60000, 4, a);
  EXPECT_EQ(overlay_capture_entries(), base + 1);
  // Different bytes at a known address replace the old ones without adding an entry. The
  // zero-length load after it changes nothing, as the checksum below still finds the 2s.
  overlay_capture_note_load(0x60000, 4, b);
  overlay_capture_note_load(0x60000, 0, b);
  EXPECT_EQ(overlay_capture_entries(), base + 1);
  const uint8_t expected[8] = {2, 2, 2, 2, 0, 0, 0, 0};
  EXPECT_EQ(overlay_capture_load_crc(0x60000, 8), psx_crc32(expected, 8)) << "the replaced bytes, zero around them";
  // 5000 distinct addresses, 4 bytes apart, against a log that holds 4096 entries.
  for (uint32_t i = 0; i < 5000; ++i) overlay_capture_note_load(0x100000 + i * 4, 4, a);
  EXPECT_EQ(overlay_capture_entries(), 4096u);
}

TEST_F(CaptureStore, PageMaskWidensByOnePageEachSide) {
  for (uint32_t page : {0x10u, 0x11u, 0x12u, 0x14u, 0x1FFu}) mark_executed(page * 4096);
  // 16 words of 32 bits give 512 bits, one for each 4 KiB page of 2 MB RAM.
  uint32_t mask[16];
  // The end address is exclusive, so the range is page 0x11 alone and the margin of 1 adds 0x10
  // and 0x12. Page 0x14 is marked but lies outside.
  overlay_capture_page_mask(mask, 16, psx_capture.executed, 0x11000, 0x12000, 1);
  EXPECT_EQ(mask[0], (1u << 0x10) | (1u << 0x11) | (1u << 0x12));
  overlay_capture_page_mask(mask, 16, psx_capture.executed, 0x11000, 0x12000, 0);
  EXPECT_EQ(mask[0], 1u << 0x11);
  // Page 0x1FF is number 511, which is bit 31 of word 15 (15 * 32 + 31).
  overlay_capture_page_mask(mask, 16, psx_capture.executed, 0x1FF000, 0x900000, 1);
  EXPECT_EQ(mask[15], 1u << 31) << "the end is clamped to RAM";
  overlay_capture_page_mask(mask, 16, psx_capture.executed, 0x5000, 0x5000, 1);
  EXPECT_EQ(mask[0], 0u);
}

}  // namespace

namespace {

// The DMA reaches the store through the core's hooks once the layer installs them.
TEST_F(CaptureStore, DeviceLoadsArriveThroughTheCoreHooks) {
  overlay_install_hooks();
  uint32_t before = overlay_capture_entries();
  const uint8_t bytes[4] = {5, 6, 7, 8};
  // Calls go through the hook table rather than to the functions directly, so a slot left unset by
  // the installation shows up here.
  overlay_hooks.overlay_capture_note_load(0x70000, 4, bytes);
  EXPECT_EQ(overlay_capture_entries(), before + 1);
  mark_executed(0x70000);
  overlay_hooks.overlay_capture_preserve_range(0x70000, 4);
  EXPECT_FALSE(executed(0x70000));
}

}  // namespace

namespace {

// Code the interpreter already knew as captured is marked again once a load
// has cleared its page.
TEST_F(CaptureStore, InterpreterMarksReloadedCodeAgain) {
  uint32_t next = 0;
  psx_mem_write32(0x80040000, 0);  // nop
  // The second step meets an address that is already marked. That is the state the later clearing
  // has to undo, or the third step would leave the reloaded code unmarked.
  for (int i = 0; i < 2; ++i) psx_interp_step(&ctx, 0x80040000, 0, &next);
  ASSERT_TRUE(executed(0x40000));
  overlay_capture_preserve_range(0x40000, 4);
  ASSERT_FALSE(executed(0x40000));
  psx_interp_step(&ctx, 0x80040000, 0, &next);
  EXPECT_TRUE(executed(0x40000));
}

}  // namespace
