// The precision shadow: address mapping, generations, holds and checkpoints.
#include "core/mem/access_watch.h"
#include "tests/core/pgxp_test_support.h"
#include "tests/core/undo_log_support.h"

namespace VarnlodeV4 {
namespace {

// The two addresses lie 2 MB apart. With 2 MB of RAM they are the same cell and must share a
// record, or a write through one mirror would leave stale precision under the other; with 8 MB
// they are different cells.
TEST_F(PgxpTest, RamMirrorsShareRecordsIn2MbModeOnly) {
  EXPECT_EQ(pgxp_shadow_slot(0x80001000), pgxp_shadow_slot(0x80201000));
  EXPECT_EQ(pgxp_shadow_slot(0x00001000), pgxp_shadow_slot(0xA0001000));
  psx_mem_set_8mb_ram(1);
  psx_mem_apply_ram_size();
  EXPECT_NE(pgxp_shadow_slot(0x80001000), pgxp_shadow_slot(0x80201000));
  psx_mem_set_8mb_ram(0);
  psx_mem_apply_ram_size();
}

TEST_F(PgxpTest, AddressesWithoutRecords) {
  EXPECT_NE(pgxp_shadow_slot(0x1F800010), nullptr);
  EXPECT_EQ(pgxp_shadow_slot(0x1F800010), pgxp_shadow_slot(0x9F800010));
  // I/O registers and the BIOS ROM have no records, so a caller has to expect null from
  // pgxp_shadow_slot.
  EXPECT_EQ(pgxp_shadow_slot(0x1F801810), nullptr);
  EXPECT_EQ(pgxp_shadow_slot(0x1FC00000), nullptr);
}

TEST_F(PgxpTest, EnableTwiceChangesNothingAndReEnableStartsAGeneration) {
  const uint32_t g = pgxp_generation();
  pgxp_shadow_enable(1);
  EXPECT_EQ(pgxp_generation(), g);
  pgxp_shadow_enable(0);
  pgxp_shadow_enable(1);
  // Switching off and on again moves the generation by two in all, and records from before the gap
  // stay dead.
  EXPECT_EQ(pgxp_generation(), g + 2);
}

// Holds nest. An invalidation asked for under a hold is remembered, and the last release carries
// it out once: g stays after the first release and becomes g + 1 after the second.
TEST_F(PgxpTest, HeldInvalidationWaitsForTheLastRelease) {
  const uint32_t g = pgxp_generation();
  pgxp_shadow_hold();
  pgxp_shadow_hold();
  EXPECT_FALSE(pgxp_shadow_active());
  pgxp_shadow_invalidate_all();
  pgxp_shadow_release();
  EXPECT_EQ(pgxp_generation(), g);
  pgxp_shadow_release();
  EXPECT_EQ(pgxp_generation(), g + 1);
  EXPECT_TRUE(pgxp_shadow_active());
}

TEST_F(PgxpTest, GenerationWrapClearsEverything) {
  *pgxp_shadow_record(0x80000100) = tracked(5, 5.5, 0);
  pgxp_write_gpr(pgxp_state.sets, 4, tracked(5, 5.5, 0));
  pgxp_set_generation(0xFFFFFFFF);
  // The record is stamped with the last generation so that it is live right up to the wrap.
  pgxp_shadow_record(0x80000100)->generation = 0xFFFFFFFF;
  pgxp_shadow_invalidate_all();
  // The count skips 0, the mark of a dead record, and starts over at 1. Old records could then
  // match a number used a second time, so records and registers are wiped instead of merely
  // outdated.
  EXPECT_EQ(pgxp_generation(), 1u);
  EXPECT_EQ(pgxp_shadow_slot(0x80000100)->x, 0);
  EXPECT_EQ(pgxp_shadow_slot(0x80000100)->generation, 0u);
  EXPECT_EQ(pgxp_state.sets.gpr[4].x, 0);
}

TEST_F(PgxpTest, DmaAndHostStoresDropTheWordsRecord) {
  // One word for each path: a host write, a guest store, a DMA write to RAM and a DMA write to the
  // scratchpad.
  for (const uint32_t address : {0x80000200u, 0x80000204u, 0x80000208u, 0x1F800020u}) {
    *pgxp_shadow_record(address) = tracked(5, 5.5, 0);
  }
  psx_mem_host_write32(0x80000200, 7);
  EXPECT_EQ(pgxp_shadow_slot(0x80000200)->generation, 0u);
  psx_mem_write32(0x80000204, 6);
  EXPECT_EQ(pgxp_shadow_slot(0x80000204)->generation, pgxp_generation()) << "a guest store keeps its record";
  // A depth above 0 makes the same psx_mem_write32 count as DMA. No register stands behind such a
  // write, so the word's record has to go.
  dma_activity.depth = 1;
  psx_mem_write32(0x80000208, 6);
  psx_mem_write32(0x1F800020, 6);
  dma_activity.depth = 0;
  EXPECT_EQ(pgxp_shadow_slot(0x80000208)->generation, 0u);
  EXPECT_EQ(pgxp_shadow_slot(0x1F800020)->generation, 0u);
}

TEST_F(PgxpTest, CheckpointPutsBackTenRecordsAndTheGeneration) {
  for (uint32_t i = 0; i < 10; ++i) *pgxp_shadow_record(0x80000400 + 4 * i) = tracked(i, i + 0.5, 0);
  const uint32_t g = pgxp_generation();
  pgxp_checkpoint_begin();
  // Changes made through pgxp_shadow_record during a checkpoint are undone at its end, so code
  // that changes a record has to get it there.
  for (uint32_t i = 0; i < 10; ++i) *pgxp_shadow_record(0x80000400 + 4 * i) = tracked(100 + i, 1.0, 0);
  pgxp_write_gpr(pgxp_state.sets, 3, tracked(1, 1, 1));
  // The invalidation is part of the pass and is undone as well: with the generation left at g + 1,
  // the restored records would all be dead.
  pgxp_shadow_invalidate_all();
  pgxp_checkpoint_end();
  EXPECT_EQ(pgxp_generation(), g);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(pgxp_shadow_slot(0x80000400 + 4 * i)->value, i);
    EXPECT_EQ(pgxp_shadow_slot(0x80000400 + 4 * i)->x, fixed(i + 0.5));
  }
}

// Records the pass changed past what its log holds cannot be put back, so
// its end outdates them all with a new generation; the next pass logs again.
TEST_F(PgxpTest, CheckpointWhoseUndoLogCannotGrowEndsInANewGeneration) {
  *pgxp_shadow_record(0x80100000) = tracked(7, 7.5, 0);
  const uint32_t g = pgxp_generation();
  {
    // The guard lives to the end of this block, so the checkpoint further down can grow its log
    // again.
    const UndoLogsCannotGrow no_memory;
    pgxp_checkpoint_begin();
    for (uint32_t i = 0; i < kUndoLogOverflow; ++i) *pgxp_shadow_record(0x80000000 + 4 * i) = tracked(i, i + 0.5, 0);
    pgxp_checkpoint_end();
  }
  EXPECT_EQ(pgxp_generation(), g + 1);
  // The new generation also kills the record made before the pass, since outdating works on all
  // records at once.
  EXPECT_FALSE(pgxp_live(*pgxp_shadow_slot(0x80100000)));
  EXPECT_FALSE(pgxp_live(*pgxp_shadow_slot(0x80000000)));

  *pgxp_shadow_record(0x80100000) = tracked(7, 7.5, 0);
  pgxp_checkpoint_begin();
  *pgxp_shadow_record(0x80100000) = tracked(8, 1.0, 0);
  pgxp_checkpoint_end();
  // This pass fitted its log, so its record comes back and the generation does not move a second
  // time.
  EXPECT_EQ(pgxp_generation(), g + 1);
  EXPECT_EQ(pgxp_shadow_slot(0x80100000)->x, fixed(7.5));
}

// From 0xFFFFFFFE the first invalidation gives 0xFFFFFFFF and the second wraps and wipes the
// records. Going back to 0xFFFFFFFE would claim records that are gone, so the end picks the number
// after it.
TEST_F(PgxpTest, CheckpointAcrossAGenerationWrapEndsInANewGeneration) {
  pgxp_set_generation(0xFFFFFFFE);
  pgxp_checkpoint_begin();
  pgxp_shadow_invalidate_all();
  pgxp_shadow_invalidate_all();
  pgxp_checkpoint_end();
  EXPECT_EQ(pgxp_generation(), 0xFFFFFFFFu);
}

struct InspectCase {
  uint32_t space, index;
  int answer;
};

TEST_F(PgxpTest, InspectAnswersOnlyForItsThreeSpaces) {
  // Space 0 takes an address, and one without a record answers 0. Space 1 ends at index 33, as HI
  // and LO follow the 32 registers. Space 2 ends at 31, and there is no space 3.
  const InspectCase cases[] = {{0, 0x80000100, 1}, {1, 33, 1}, {1, 34, 0}, {2, 31, 1}, {2, 32, 0}, {3, 0, 0},
                               {0, 0x1F801810, 0}};
  for (const InspectCase& c : cases) {
    uint32_t live, value, flags;
    int32_t x, y, z;
    EXPECT_EQ(pgxp_shadow_inspect(c.space, c.index, &live, &value, &flags, &x, &y, &z), c.answer)
        << c.space << " " << c.index;
  }
}

TEST_F(PgxpTest, ExportOfAnotherValueIsNotLive) {
  *pgxp_shadow_record(0x80000100) = tracked(5, 5.5, 0);
  PgxpExportedWord out;
  // The call answers 1 because the address has a record. The caller's word 6 differs from the
  // recorded 5, so the export is marked dead and its coordinates are zeroed.
  ASSERT_EQ(pgxp_shadow_export_word(0x80000100, 6, &out), 1);
  EXPECT_EQ(out.live, 0u);
  EXPECT_EQ(out.x, 0);
  ASSERT_EQ(pgxp_shadow_export_word(0x80000100, 5, &out), 1);
  EXPECT_EQ(out.live, 1u);
  EXPECT_EQ(out.x, fixed(5.5));
}

}  // namespace
}  // namespace VarnlodeV4
