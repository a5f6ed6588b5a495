/*
 * Checks the cycles the CPU model charges for multiplies, GTE commands and instruction fetches.
 * Each stall or miss goes straight to the scheduler clock, so the cases measure cost as the
 * difference between two clock readings. Cache cases depend on the order of their fetches, since
 * each miss changes what the next fetch finds.
 */
#include <gtest/gtest.h>

#include "core/core.h"
#include "fake_devices.h"
#include "machine_fixture.h"

namespace {

class CpuTiming : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    install_fake_devices();
  }
  uint64_t cost_of_fetch(uint32_t pc) {
    uint64_t before = psx_sched_now();
    psx_icache_fetch(&ctx, pc);
    return psx_sched_now() - before;
  }
};

TEST(MultiplyLatency, FollowsTheOperandMagnitude) {
  struct Case {
    int32_t rs;
    int cycles;
  };
  // The steps lie at 0x800 and 0x100000. A negative operand is judged by its complement: -1
  // becomes 0 and costs 7, -0x801 becomes 0x800 and costs 10. Read as unsigned, 0xFFFFFFFF is
  // large and costs 14.
  const Case cases[] = {{-1, 7}, {0, 7}, {0x7FF, 7}, {0x800, 10}, {-0x801, 10}, {0xFFFFF, 10}, {0x100000, 14},
                        {INT32_MIN, 14}};
  for (const Case& c : cases) EXPECT_EQ(psx_cpu_mult_latency(c.rs), c.cycles) << c.rs;
  EXPECT_EQ(psx_cpu_multu_latency(0xFFFFFFFF), 14);
  EXPECT_EQ(psx_cpu_multu_latency(0x7FF), 7);
}

TEST(GteLatency, TableByFunct) {
  // Only the low six bits select the entry, here 0x30; a code without an entry costs 0.
  EXPECT_EQ(psx_cpu_gte_latency(0x4A280030), 22);  // RTPT
  EXPECT_EQ(psx_cpu_gte_latency(0x00000001), 14);  // RTPS
  EXPECT_EQ(psx_cpu_gte_latency(0x00000016), 43);
  EXPECT_EQ(psx_cpu_gte_latency(0x0000003F), 38);
  EXPECT_EQ(psx_cpu_gte_latency(0x00000002), 0);
}

TEST_F(CpuTiming, EarlyMfloStallsExceptForOneCycle) {
  psx_cpu_muldiv_begin(&ctx, 10);
  psx_sched_charge(9);
  uint64_t before = psx_sched_now();
  psx_cpu_muldiv_wait(&ctx);
  EXPECT_EQ(psx_sched_now(), before) << "one cycle early is absorbed";

  // With two cycles left the wait pays both; the free cycle applies only when exactly one is left.
  psx_cpu_muldiv_begin(&ctx, 10);
  psx_sched_charge(8);
  before = psx_sched_now();
  psx_cpu_muldiv_wait(&ctx);
  EXPECT_EQ(psx_sched_now(), before + 2);
}

TEST_F(CpuTiming, GteCommandWaitsForThePreviousOne) {
  psx_cpu_gte_begin(&ctx, 22);
  psx_sched_charge(2);
  uint64_t before = psx_sched_now();
  psx_cpu_gte_begin(&ctx, 14);
  // 22 - 2 = 20 cycles remain of the first command. The move then waits out the second's 14, which
  // makes 34, and records that wait as the load latency of register 9.
  EXPECT_EQ(psx_sched_now(), before + 20);
  psx_cpu_gte_move_wait(&ctx, 9);
  EXPECT_EQ(ctx.load_latency, 14u);
  EXPECT_EQ(ctx.load_pending_target, 9);
  EXPECT_EQ(psx_sched_now(), before + 34);
}

TEST_F(CpuTiming, InstructionCacheMissesCostByWordInLine) {
  // A miss fills from the requested word to the line's end and costs 7 less the word's index: 7
  // for word 0, 6 for word 1, 4 for word 3.
  EXPECT_EQ(cost_of_fetch(0x8001000C), 4u) << "last word: 4 cycles, fills one word";
  EXPECT_EQ(cost_of_fetch(0x8001000C), 0u);
  EXPECT_EQ(cost_of_fetch(0x80010000), 7u) << "first word of the same line misses again";
  EXPECT_EQ(cost_of_fetch(0x80010004), 0u);
  EXPECT_EQ(cost_of_fetch(0x80010008), 0u);
  EXPECT_EQ(cost_of_fetch(0x80020004), 6u) << "same index, other tag";
}

TEST_F(CpuTiming, UncachedFetchesAlwaysCostFour) {
  // Addresses from 0xA0000000 bypass the cache, so repeating the fetch never gets cheaper.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cost_of_fetch(0xBFC00000), 4u);
  EXPECT_EQ(cost_of_fetch(0xA0001000), 4u);
}

TEST_F(CpuTiming, MissConsumesAPendingLoadWindow) {
  ctx.load_delay_cursor = 5;
  ctx.load_delay[5] = 3;
  psx_icache_fetch(&ctx, 0x80010000);
  EXPECT_EQ(ctx.load_delay[5], 0);
  EXPECT_EQ(ctx.load_delay_cursor, 0);
}

TEST_F(CpuTiming, ShadowSwapRunsBothFromTheSameCache) {
  psx_icache_fetch(&ctx, 0x80010000);
  ASSERT_EQ(psx_icache_shadow_save(), 1);
  // A second save is refused while one is held, so the first snapshot cannot be overwritten.
  EXPECT_EQ(psx_icache_shadow_save(), 0);
  psx_icache_fetch(&ctx, 0x80020000);
  ASSERT_EQ(psx_icache_shadow_swap(), 1);
  // The second run starts from the cache as it was saved: the first line hits, the other misses in
  // full.
  EXPECT_EQ(cost_of_fetch(0x80010000), 0u);
  EXPECT_EQ(cost_of_fetch(0x80020000), 7u);
  psx_icache_shadow_restore();
  EXPECT_EQ(cost_of_fetch(0x80020000), 0u) << "the first run's cache comes back";
}

}  // namespace
