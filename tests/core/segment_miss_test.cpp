/*
 * Logs missed addresses and reads them back through the entry, total, unique and top calls. Game
 * misses go through an entry lookup supplied by the test, while the BIOS and plain calls are
 * handed a second address directly. The tests share one log that belongs to no object, so it is
 * emptied before each of them.
 */
#include <gtest/gtest.h>

#include "core/core.h"

namespace {

// Entries exist only under the KSEG0 form of the game text.
int32_t kseg0_entries(uint32_t pc) { return pc >= 0x80010000 && pc < 0x80020000; }

class SegmentMiss : public testing::Test {
 protected:
  void SetUp() override { psx_segment_miss_reset(); }
};

TEST_F(SegmentMiss, GameMissesRecordTheCanonicalForm) {
  EXPECT_EQ(psx_segment_miss_log_game(0x00012340, kseg0_entries, 1, 2, 3), 0x80012340u);
  SegmentMissEntry e;
  psx_segment_miss_entry(&e, 0);
  EXPECT_EQ(e.canonical, 0x80012340u);
  EXPECT_STREQ(psx_segment_kind_name(e.kind), "game");
  EXPECT_EQ(psx_segment_miss_log_game(0x80012340, kseg0_entries, 1, 2, 3), 0u) << "the pc itself has an entry";
  EXPECT_EQ(psx_segment_miss_log_game(0x00030000, kseg0_entries, 1, 2, 3), 0u) << "no form has an entry";
  EXPECT_EQ(psx_segment_miss_log_game(0x00012340, nullptr, 1, 2, 3), 0u);
  EXPECT_EQ(psx_segment_miss_total(), 1u);
  EXPECT_EQ(psx_segment_miss_find_alias(0xA0012340, kseg0_entries), 0x80012340u);
}

TEST_F(SegmentMiss, RingWrapsAndUniqueSlotsCount) {
  for (int i = 0; i < 10; ++i) psx_segment_miss_log_bios(0x00000540, 0x540, 0, 0, 0, 1);
  EXPECT_EQ(psx_segment_miss_unique(), 1u);
  // The 10 BIOS misses and these 4,087 make 4,097, one more than the ring holds. As 4,087 is 3 *
  // 1,362 + 1, the first address gets 1,363 misses and the other two 1,362 each.
  for (uint32_t i = 0; i < 4087; ++i) psx_segment_miss_log(0xA0010000 + 4 * (i % 3), 0x80010000, 0, 0, 0);
  EXPECT_EQ(psx_segment_miss_total(), 4097u);
  SegmentMissEntry e;
  psx_segment_miss_entry(&e, 0);
  EXPECT_EQ(e.seq, 4096u) << "the 4,097th miss overwrote entry 0";

  uint32_t pcs[5];
  uint64_t counts[5];
  uint32_t kinds[5];
  ASSERT_EQ(psx_segment_miss_top(pcs, nullptr, counts, kinds, 5), 4u);
  EXPECT_EQ(pcs[0], 0xA0010000u);
  EXPECT_EQ(counts[0], 1363u);
  EXPECT_EQ(pcs[1], 0xA0010004u) << "equal counts in ascending address order";
  EXPECT_EQ(pcs[2], 0xA0010008u);
  EXPECT_EQ(pcs[3], 0x540u);
  EXPECT_EQ(counts[3], 10u);
  EXPECT_STREQ(psx_segment_kind_name(kinds[3]), "bios");
}

}  // namespace
