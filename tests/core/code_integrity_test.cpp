/*
 * Checks how the core decides whether compiled code may stand for the bytes now in RAM. Dirty
 * pages and region limits force interpretation, kernel functions are compared with their ROM copy
 * outside the patch ranges, and game text is compared with an armed image. Stores, DMA marks and
 * state loads invalidate earlier answers, so the cases alternate changes with queries and also
 * watch the counters. The fixture activates a small made-up backend and copies its kernel window
 * from ROM to RAM before each case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t kWindowLo = 0x500;
constexpr uint32_t kWindowHi = 0x4BA0;
// ROM offset of the byte that belongs at kWindowLo. RAM address a matches ROM offset a - 0x500 +
// 0x1E4D4, so 0x1000 matches 0x1EFD4.
constexpr uint32_t kRomOffset = 0x1E4D4;

// Two kernel functions; the second holds a patch range.
const KernelFunctionSpan kMap[] = {{0x1000, 0x1000, 0x1100}, {0x2800, 0x2780, 0x2900}};
// Lies between the second function's low end 0x2780 and its entry 0x2800, so a compare has to
// cover bytes ahead of the entry too.
const KernelPatchRange kPatches[] = {{0x27B4, 0x27E4}};
const BiosImageInfo kImage = {kWindowLo, kWindowHi, kRomOffset, 0x30000, 0, 0x80000, 0x1234, 0, "", "KERNELTEST", 0, 0};
const BiosBackend kBackend = {&kImage, nullptr, nullptr, kMap, 2, kPatches, 1};

class CodeIntegrity : public MachineTest {
 protected:
  // The base set-up must come first because it provides the ROM that is copied here. The copy uses
  // the host pointer: guest stores into the first 64 KB would mark those pages dirty.
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_EQ(psx_bios_backend_activate(&kBackend), 1);
    psx_mem_set_overlay_region_floor(0x98000);
    psx_mem_set_text_image_lo(0x10000);
    // The kernel copy as the BIOS leaves it in RAM.
    std::memcpy(psx_mem_ram() + kWindowLo, psx_memory_map.bios_rom + kRomOffset, kWindowHi - kWindowLo);
  }
  // The entry flag is global; left set, it would keep the low RAM store filter on for later cases.
  void TearDown() override {
    psx_exec_set_entry_reached(0);
    MachineTest::TearDown();
  }
  KernelBlessStats stats() {
    KernelBlessStats s;
    psx_mem_kernel_bless_stats(&s);
    return s;
  }
};

TEST_F(CodeIntegrity, MustInterpretByRegionAndDirtyPage) {
  EXPECT_EQ(psx_mem_must_interpret(0x80020000), 0);
  psx_mem_write32(0x80020000, 0x12345678);
  EXPECT_EQ(psx_mem_must_interpret(0x80020000), 0) << "a guest store above 64 KB does not mark code dirty";
  psx_mem_mark_code_dirty(0x20000, 4);  // a DMA write
  EXPECT_EQ(psx_mem_must_interpret(0x80020000), 1);
  EXPECT_EQ(psx_mem_must_interpret(0xA0020FFC), 1) << "the whole page, any segment";
  EXPECT_EQ(psx_mem_must_interpret(0x80021000), 0);

  EXPECT_EQ(psx_mem_must_interpret(0x80097FFC), 0);
  EXPECT_EQ(psx_mem_must_interpret(0x80098000), 1) << "at or above the overlay region floor";
  EXPECT_EQ(psx_mem_must_interpret(0x80200000 + 0x98000), 1) << "RAM mirrors mask first";
  EXPECT_EQ(psx_mem_must_interpret(0x1F800000), 0) << "outside RAM";

  // Raising the low end from 0x10000 to 0x40000 puts 0x10000 in the gap that must be interpreted.
  // Addresses under 64 KB are exempt from this rule.
  psx_mem_set_text_image_lo(0x40000);
  EXPECT_EQ(psx_mem_must_interpret(0x80010000), 1) << "between 64 KB and the image low end";
  EXPECT_EQ(psx_mem_must_interpret(0x80040000), 0);
  EXPECT_EQ(psx_mem_must_interpret(0x8000F000), 0);

  // One bit per 4 KB page and 32 bits per word: 2 MB is 512 pages or 16 words, and 8 MB is 2048
  // pages or 64 words.
  EXPECT_EQ(psx_mem_code_dirty_word_count(), 16u);
  psx_mem_set_8mb_ram(1);
  psx_mem_apply_ram_size();
  EXPECT_EQ(psx_mem_code_dirty_word_count(), 64u);
  psx_mem_use_2mb_ram();
  psx_mem_apply_ram_size();
}

TEST_F(CodeIntegrity, EntryClearsTheTextWindowDirtyBits) {
  psx_mem_set_text_image_lo(0x20000);
  psx_mem_set_overlay_region_floor(0x30000);
  psx_mem_mark_code_dirty(0x18000, 0x20000);  // pages 0x18..0x37
  // Only pages 0x20 to 0x2F, from the image low end up to the floor, are cleared; the checks below
  // take the first and last of them and a page on either side.
  psx_mem_clear_text_window_dirty();
  EXPECT_EQ(psx_mem_must_interpret(0x80018000), 1) << "below the image low end";
  EXPECT_EQ(psx_mem_must_interpret(0x8002F000), 0);
  EXPECT_EQ(psx_mem_must_interpret(0x80020000), 0);
  EXPECT_EQ(psx_mem_must_interpret(0x80030000), 1) << "at the floor";
}

TEST_F(CodeIntegrity, KernelVerdictsFollowStoresIntoTheWindow) {
  EXPECT_EQ(psx_mem_kernel_code_intact(0x1000), 1);
  EXPECT_EQ(psx_mem_kernel_code_intact(0x1004), 0) << "not a map entry";
  EXPECT_EQ(psx_mem_kernel_code_intact(0x2800), 1);
  // Two verdicts and two compares: the address that is no map entry was refused without a compare.
  EXPECT_EQ(stats().clean, 2u);
  EXPECT_EQ(stats().verifies, 2u);

  // Patch bytes do not count; other bytes do.
  psx_mem_write32(0x800027C0, 0xDEADBEEF);
  // The store dropped only this function's verdict, so it is compared again, while the next query
  // is answered from its kept verdict. That makes three compares in all.
  EXPECT_EQ(psx_mem_kernel_code_intact(0x2800), 1);
  EXPECT_EQ(psx_mem_kernel_code_intact(0x1000), 1) << "a store elsewhere keeps this verdict";
  EXPECT_EQ(stats().verifies, 3u);
  EXPECT_GE(stats().patch_skips, 1u);

  uint32_t original = psx_mem_read32(0x80001040);
  psx_mem_write32(0x80001040, ~original);
  EXPECT_EQ(psx_mem_kernel_code_intact(0x1000), 0);
  EXPECT_EQ(stats().mismatch, 1u);
  EXPECT_EQ(psx_mem_must_interpret(0x80001000), 1) << "a store into the first 64 KB marks its page";

  // Storing the original back drops the mismatch verdict; the next call compares again.
  psx_mem_write32(0x80001040, original);
  EXPECT_EQ(psx_mem_kernel_code_intact(0x1000), 1);
  EXPECT_EQ(psx_mem_kernel_patch_end(0x27E4), 1);
  EXPECT_EQ(psx_mem_kernel_patch_end(0x27B4), 0);

  // The range 0x4000 to 0x6000 touches neither function but overlaps the window, which ends at
  // 0x4BA0.
  psx_mem_kernel_verdicts_invalidate(0x4000, 0x2000);
  EXPECT_EQ(stats().clean, 0u) << "a range overlapping the window drops every verdict";
}

TEST(CodeIntegrityCompare, PatchRangesAreSkippedInOrder) {
  // Both buffers start equal and both bases are 0, so addresses are plain indexes and each byte
  // set below is a difference. A result of 0 means no mismatch, the reverse of the intact queries.
  uint8_t ram[0x100] = {}, rom[0x100] = {};
  const KernelPatchRange patches[] = {{0x10, 0x20}, {0x40, 0x48}, {0x90, 0xA0}};
  ram[0x18] = 1;
  ram[0x44] = 2;
  uint64_t skips = 0;
  EXPECT_EQ(psx_mem_kernel_compare(patches, 3, ram, rom, 0, 0, 0x08, 0x80, &skips), 0);
  // The differences at 0x18 and 0x44 fall in the first two ranges; the third starts past the end
  // at 0x80 and is not counted.
  EXPECT_EQ(skips, 2u);
  EXPECT_EQ(psx_mem_kernel_compare(patches, 0, ram, rom, 0, 0, 0x08, 0x80, &skips), 1);
  ram[0x9F] = 3;
  EXPECT_EQ(psx_mem_kernel_compare(patches, 3, ram, rom, 0, 0, 0x08, 0x98, nullptr), 0)
      << "a range reaching past the function end ends the compare";
  // 0x4F lies just behind the second range, which ends at 0x48, so comparing must resume after a
  // skip.
  ram[0x4F] = 4;
  EXPECT_EQ(psx_mem_kernel_compare(patches, 3, ram, rom, 0, 0, 0x08, 0x80, nullptr), 1);
}

TEST_F(CodeIntegrity, TextGuardComparesOnlyChangedPages) {
  static uint8_t image[0x3000];
  for (uint32_t i = 0; i < sizeof image; ++i) image[i] = uint8_t(i * 13);
  // RAM has to match the image before the guard is armed, or the first whole-range check would
  // fail.
  std::memcpy(psx_mem_ram() + 0x20000, image, sizeof image);
  psx_mem_set_text_image_lo(0x20000);
  psx_mem_text_guard_arm(0x20000, image, sizeof image);
  ASSERT_EQ(psx_mem_text_guard_armed(), 1);

  // Ranges are pairs of address and length, and the second argument counts pairs. An empty range
  // proves nothing, so it is refused and counted as a failure.
  const uint32_t zero_length[] = {0x80020000, 0};
  EXPECT_EQ(psx_mem_ranges_intact(zero_length, 1), 0);
  EXPECT_EQ(psx_mem_text_guard_fail_count(), 1u);
  const uint32_t whole[] = {0x80020000, 0x100, 0x80021000, 0x40};
  EXPECT_EQ(psx_mem_ranges_intact(whole, 2), 1);

  uint32_t same = psx_mem_read32(0x80021010);
  psx_mem_write32(0x80021010, same);
  EXPECT_EQ(psx_mem_text_guard_written_word(1), 0u) << "storing the image's own bytes changes nothing";
  psx_mem_write32(0x80021010, ~same);
  // Page 0x21 is number 33, which is bit 1 of word 1.
  EXPECT_EQ(psx_mem_text_guard_written_word(1), 1u << (0x21 & 31));
  EXPECT_EQ(psx_mem_ranges_intact(whole, 2), 0);
  uint64_t mismatches;
  TextGuardMismatch last;
  psx_mem_text_guard_last_mismatch(&mismatches, &last);
  // The refused empty range raised the failure count but not this one. The recorded addresses come
  // without their segment bits.
  EXPECT_EQ(mismatches, 1u);
  EXPECT_EQ(last.range_start, 0x21000u);
  EXPECT_EQ(last.first_diff, 0x21010u);

  EXPECT_EQ(psx_mem_code_intact(0x21000), 0);
  EXPECT_EQ(psx_mem_text_guard_changed_pages(), 1u);
  EXPECT_EQ(psx_mem_code_intact(0x20000), 1);

  // The text translator patched the same bytes: the page is trusted again.
  uint8_t patched[4];
  // Taking the changed bytes from RAM as the new image makes both sides equal again without
  // touching RAM.
  std::memcpy(patched, psx_mem_ram() + 0x21010, 4);
  psx_mem_text_guard_update_image(0x21010, patched, 4);
  EXPECT_EQ(psx_mem_code_intact(0x21000), 1);

  // After a state load, changed pages are modified and none diverged.
  psx_mem_ram()[0x22004] ^= 0xFF;
  // The host write above went unnoticed until this call, which compares the pages afresh. Page
  // 0x21 now matches its updated image, so only the bit for page 0x22 remains.
  psx_mem_after_state_load();
  EXPECT_EQ(psx_mem_text_guard_changed_word(1), 0u);
  EXPECT_EQ(psx_mem_text_guard_written_word(1), 1u << (0x22 & 31));
  EXPECT_EQ(psx_mem_text_guard_changed_pages(), 0u);
}

TEST_F(CodeIntegrity, NativeWatchedPagesCountGenerations) {
  EXPECT_EQ(psx_mem_page_generation_sum(0x40000, 0x2000), 0u);
  psx_mem_watch_native_pages(0x40000, 0x1000);
  psx_mem_write32(0x80040010, 1);
  psx_mem_write32(0x80041010, 1);
  EXPECT_EQ(psx_mem_page_generation_sum(0x40000, 0x2000), 1u) << "only the watched page";
  psx_mem_after_state_load();
  // The load raises the sum over the two pages from 1 to 3, so natively run code from before it is
  // seen as stale.
  EXPECT_EQ(psx_mem_page_generation_sum(0x40000, 0x2000), 3u);
  EXPECT_EQ(psx_mem_page_generation_sum(0x40000, 0), 0u);
  EXPECT_EQ(psx_mem_page_generation_sum(0x200000, 4), 0u) << "outside RAM";
}

TEST_F(CodeIntegrity, StrayStoresToLowRamAreDroppedAfterTheEntry) {
  // The filter goes by the PC of the storing instruction, set by hand here because no guest code
  // runs.
  last_store_pc = 0xBFC04E90;
  psx_mem_write32(0x80000000, 0x11111111);
  EXPECT_EQ(psx_mem_read32(0), 0x11111111u) << "before the game entry the store happens";
  psx_exec_set_entry_reached(1);
  psx_mem_write32(0x80000000, 0x22222222);
  EXPECT_EQ(psx_mem_read32(0), 0x11111111u);
  // The halfword replaces the low half of 0x11111111, giving 0x11113333.
  psx_mem_write16(0x80000000, 0x3333);
  EXPECT_EQ(psx_mem_read32(0), 0x11113333u) << "only word stores are filtered";
  last_store_pc = 0x80056EB4;
  psx_mem_write32(0x80000000, 0x44444444);
  EXPECT_EQ(psx_mem_read32(0), 0x44444444u) << "image-dependent PCs need the SCPH-1001 image";
  last_store_pc = 0;
}

// Switches are read once per process: each case runs in a fresh child.
using CodeIntegritySwitches = CodeIntegrity;

TEST_F(CodeIntegritySwitches, PatchRangesOffMakesPatchedBytesAMismatch) {
  // The threadsafe style starts the test program anew for the child, so a switch value already
  // read by the parent is not inherited. The child reports through its exit code, 3 for a failed
  // check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("PSX_KERNEL_PATCH_RANGES", "0", 1);
        psx_mem_ram()[0x27C0] ^= 0xFF;
        std::exit(psx_mem_kernel_code_intact(0x2800) == 0 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(psx_mem_kernel_code_intact(0x2800), 1) << "with the ranges on, the same bytes are clean";
}

TEST_F(CodeIntegritySwitches, ShellWindowInterpretation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("PSX_SHELLWIN_INTERP", "1", 1);
        bool last_word = psx_mem_must_interpret(0x80000000 + 0x5B000 - 4);
        bool past = psx_mem_must_interpret(0x80000000 + 0x5B000);
        std::exit(last_word && !past ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(CodeIntegritySwitches, ForceInterpretationDistrustsAllRamAbove64K) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("PSX_FORCE_INTERP", "1", 1);
        bool ok = psx_mem_must_interpret(0x80010000) && !psx_mem_must_interpret(0x8000FFFC) &&
                  psx_mem_code_intact(0x20000) == 0;
        std::exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
