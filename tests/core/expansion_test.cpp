/*
 * Drives the allocators of the two expansion regions and checks how loads, stores, DMA offsets,
 * state chunks and the render-pass journal follow the lengths they have reached. The steps build
 * on each other: the folding checks need extra lengths of 4 and then 8, and the chunk size and
 * fingerprint need 0x14 bytes of the first region and 8 of the second. Moving or adding an
 * allocation changes the expected numbers after it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/core.h"
#include "machine_fixture.h"

namespace {

// Allocations only grow, so the whole story runs in one test, in order.
TEST(Expansion, AllocationFoldingChunksAndJournal) {
  ExpansionRegions& x = psx_expansion;
  ASSERT_EQ(x.exp1_length, 0u);
  // A refused request returns 0 and takes no space, so the first accepted one still starts at
  // 0x9F000000. Alignments 3 and 8192 are refused, while 0 is accepted.
  EXPECT_EQ(psx_mem_exp1_alloc(0, 4), 0u);
  EXPECT_EQ(psx_mem_exp1_alloc(16, 3), 0u);
  EXPECT_EQ(psx_mem_exp1_alloc(16, 8192), 0u);
  EXPECT_EQ(psx_mem_exp1_alloc(16, 0), 0x9F000000u);
  EXPECT_EQ(psx_mem_exp1_alloc(4, 8), 0x9F000010u);
  EXPECT_EQ(x.exp1_length, 0x14u);

  // Only the allocated part is mapped.
  psx_mem_write32(0x1F000010, 0xA5A5A5A5);
  EXPECT_EQ(psx_mem_read32(0xBF000010), 0xA5A5A5A5u);
  EXPECT_EQ(psx_mem_read32(0x1F000014), 0xFFFFFFFFu) << "past the allocation: open bus";
  EXPECT_EQ(psx_mem_read16(0x1F000012), 0xA5A5u);

  // Extra region: word folding with a length of 4, then 8.
  psx_mem_use_2mb_ram();
  psx_mem_apply_ram_size();
  EXPECT_EQ(psx_mem_extra_alloc(4, 4096), 0x80800000u);
  // With 4 bytes allocated, offset 4 is past the end and folds onto main RAM word 4. Once the
  // length is 8, the same address reaches 0x800004.
  EXPECT_EQ(psx_mem_word_offset(0x80800006), 0x000004u);
  EXPECT_EQ(psx_mem_extra_alloc(4, 0), 0x80800004u);
  EXPECT_EQ(psx_mem_word_offset(0x80800006), 0x800004u);
  EXPECT_EQ(psx_mem_dma_word_offset(0x00800004), 0x800004u);
  EXPECT_EQ(psx_mem_extra_range_valid(0x80800000, 8), 1);
  // Offset 4 plus 5 bytes ends at 9, one past the length of 8.
  EXPECT_EQ(psx_mem_extra_range_valid(0x80800004, 5), 0);
  psx_mem_write32(0x00800004, 0x12345678);
  EXPECT_EQ(psx_mem_read32(0x80800004), 0x12345678u);
  EXPECT_EQ(psx_mem_read32(0x00800008), 0u) << "unallocated tail reads 0";
  EXPECT_EQ(psx_mem_extra_alloc(0x800000, 1), 0u);

  // Save-state chunk: round trip, and refused with another layout.
  uint32_t size = psx_mem_expansion_state_size();
  ASSERT_EQ(size, 16u + 0x14 + 8);
  std::vector<uint8_t> chunk(size);
  psx_mem_expansion_state_save(chunk.data());
  psx_mem_write32(0x00800004, 0);
  EXPECT_EQ(psx_mem_expansion_state_load(chunk.data(), size), 1);
  EXPECT_EQ(psx_mem_read32(0x80800004), 0x12345678u);
  std::vector<uint8_t> other = chunk;
  psx_store32(other.data() + 8, 0x20);
  EXPECT_EQ(psx_mem_expansion_state_check(other.data(), size), 0);
  EXPECT_EQ(psx_mem_expansion_state_check(nullptr, size), 0);
  EXPECT_EQ(psx_mem_expansion_layout_fingerprint(), 8u ^ (0x14u * 16777619u) ^ 0x4D4F4402u);

  // A render-pass store journals every page it touches; restore undoes it.
  EXPECT_EQ(psx_mem_exp1_alloc(0x2000 - 0x14, 0), 0x9F000014u);
  uint64_t hash_before = psx_mem_expansion_hash();
  psx_sched_set_renderpass_active(true);
  psx_mem_write32(0x1F000FFC, 0x11111111);
  psx_mem_write16(0x1F001000, 0x2222);
  psx_mem_write32(0x00800000, 0x33333333);
  psx_sched_set_renderpass_active(false);
  EXPECT_EQ(psx_mem_read32(0x1F000FFC), 0x11111111u);
  EXPECT_NE(psx_mem_expansion_hash(), hash_before);
  psx_mem_journal_restore();
  EXPECT_EQ(psx_mem_expansion_hash(), hash_before);
  EXPECT_EQ(psx_mem_read32(0x80800004), 0x12345678u);
}

}  // namespace
