/*
 * Pins down, in scheduler cycles, what guest loads cost and how a load's latency hides the cost of
 * the instructions after it. A regular load has two parts: an instruction step, which costs 1
 * cycle or 0 under an open window, and a bus time that depends on the address, the size and
 * whether a load came just before. The scoreboard fields in ctx carry this state between calls, so
 * the order of calls in a test is part of what it checks. Two tests compare inline paths with the
 * out-of-line ones from identical state, and the last three set environment switches in a child
 * process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "fake_devices.h"
#include "machine_fixture.h"

namespace {

class LoadTiming : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    install_fake_devices();
    psx_sched_set_deadline();
  }
  // Cycles a timed load charges, its own instruction step included.
  uint64_t load_cost(uint32_t address, uint32_t target, uint32_t size = 4) {
    uint64_t before = psx_sched_now();
    // The last argument is a mask of the registers the instruction reads, here r4 as the base. The
    // tests load into other registers, so the base does not close their windows. A size other than
    // 4, 2 or 1 issues no load and gives 0.
    if (size == 4) psx_mem_read32_timed(&ctx, address, target, 1u << 4);
    if (size == 2) psx_mem_read16_timed(&ctx, address, target, 1u << 4);
    if (size == 1) psx_mem_read8_timed(&ctx, address, target, 1u << 4);
    return psx_sched_now() - before;
  }
  // No window open and the previous instruction was not a load.
  void fresh_scoreboard() {
    for (uint8_t& w : ctx.load_delay) w = 0;
    ctx.load_delay_cursor = 0;
    ctx.load_last_target = kLoadNoTarget;
    ctx.load_pending_target = kLoadNoTarget;
  }
  // Cycles of one instruction that is not a load: 1, or 0 while a window covers it. `touched` has
  // one bit per register, such as 1u << 5 for r5.
  uint64_t step_cost(uint32_t touched) {
    uint64_t before = psx_sched_now();
    psx_load_delay_instruction_step(&ctx, touched);
    return psx_sched_now() - before;
  }
};

TEST_F(LoadTiming, RamLoadCostsSevenThenFiveWhenLoadsFollow) {
  EXPECT_EQ(load_cost(0x80001000, 5), 1u + 7);
  EXPECT_EQ(load_cost(0x80001004, 6), 1u + 5) << "directly after a load";
  // This step retires the load into r6 and opens its window, but is not covered by it and pays its
  // own cycle.
  EXPECT_EQ(step_cost(0), 1u);
  EXPECT_EQ(load_cost(0x80001008, 7), 0u + 7) << "an instruction in between: no saving, its step in r6's window";
}

TEST_F(LoadTiming, LatencyOpensAWindowThatTouchingTheRegisterCloses) {
  load_cost(0x80001000, 5);
  EXPECT_EQ(ctx.load_latency, 5u);
  EXPECT_EQ(step_cost(0), 1u) << "the next instruction opens the window";
  // The latency of 5 covers exactly five steps; the sixth pays again.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(step_cost(0), 0u) << i;
  EXPECT_EQ(step_cost(0), 1u);

  load_cost(0x80001000, 5);
  step_cost(0);
  EXPECT_EQ(step_cost(0), 0u);
  // Two of the five covered steps are used by now; closing the window gives up the other three.
  EXPECT_EQ(step_cost(1u << 5), 0u) << "reading r5 closes the window after its own step";
  EXPECT_EQ(step_cost(0), 1u);
}

TEST_F(LoadTiming, BackToBackLoadsIntoOneRegisterRetireIntoSlotZero) {
  load_cost(0x80001000, 5);
  // The first load is still pending into r5 when the second one writes r5 as well, so no window
  // for r5 is opened. The step pays its 1 cycle and the bus time is 5, as after any load.
  EXPECT_EQ(load_cost(0x80001004, 5), 1u + 5) << "retired as register 0, no two extra cycles";
  EXPECT_EQ(ctx.load_delay[0], 0) << "the bus timing closed slot 0 at once";
  EXPECT_EQ(ctx.load_last_target, 0);
}

TEST_F(LoadTiming, ScratchpadLoadOpensNoWindow) {
  EXPECT_EQ(load_cost(0x1F800010, 5), 1u) << "only the step";
  EXPECT_EQ(ctx.load_latency, 0u);
  // With a latency of 0 the pending load covers nothing: after a RAM load the second of these two
  // steps would be free.
  EXPECT_EQ(step_cost(0), 1u);
  EXPECT_EQ(step_cost(0), 1u);
}

TEST_F(LoadTiming, DeviceWaitStates) {
  struct Case {
    uint32_t address;
    uint32_t size;
    uint64_t cycles;
  };
  // Size matters as well as address: a word at 0x1F801C00 takes 40 cycles, twice the 20 of a
  // halfword.
  const Case cases[] = {{0x1F801C00, 4, 40}, {0x1F801C00, 2, 20}, {0x1F801800, 1, 10}, {0x1F801070, 4, 5},
                        {0x1F802000, 4, 4},  {0xBFC00000, 4, 4}};
  for (const Case& c : cases) {
    // Keeps the previous case's pending load from affecting this one.
    fresh_scoreboard();
    EXPECT_EQ(load_cost(c.address, 3, c.size), 1 + c.cycles) << std::hex << c.address;
  }
}

TEST_F(LoadTiming, ClockScaleMultipliesTheLoad) {
  fresh_scoreboard();
  psx_scheduler.clock_scale = 0x20000;
  // Follows each write to clock_scale, here and at the restore below, so that charging takes the
  // new scale into account.
  psx_sched_update_charge_special();
  uint64_t before = psx_sched_now();
  // Calls the bus timing alone, so no instruction step is added: the 7 cycles of an isolated RAM
  // load, doubled, give 14.
  psx_mem_bus_timing(&ctx, 0x1000, 4, 2, 5);
  EXPECT_EQ(psx_sched_now() - before, 14u);
  psx_scheduler.clock_scale = kClockScaleOne;
  psx_sched_update_charge_special();
}

// The inline RAM path of the timed reads against the out-of-line one: same
// value, cycles and scoreboard for RAM, scratchpad and a device register.
TEST_F(LoadTiming, InlineTimedReadsMatchTheOutOfLineOnes) {
  using Read = uint32_t (*)(GuestContext*, uint32_t, uint32_t, uint32_t);
  struct Case {
    uint32_t size;
    Read out_of_line;
    Read inline_read;
  };
  // The lambdas capture nothing and so convert to Read, which lets the inline functions be called
  // through the same pointer type as the others.
  const Case cases[] = {
      {1, psx_mem_read8_timed,
       [](GuestContext* c, uint32_t a, uint32_t t, uint32_t m) { return psx_mem_read8_timed_inline(c, a, t, m); }},
      {2, psx_mem_read16_timed,
       [](GuestContext* c, uint32_t a, uint32_t t, uint32_t m) { return psx_mem_read16_timed_inline(c, a, t, m); }},
      {4, psx_mem_read32_timed,
       [](GuestContext* c, uint32_t a, uint32_t t, uint32_t m) { return psx_mem_read32_timed_inline(c, a, t, m); }},
  };
  psx_mem_write32(0xA0201000, 0x89ABCDEF);  // the 2 MB mirror of 0x1000
  for (const Case& c : cases) {
    // Clearing the low bits keeps the second address aligned: 0x00601002 for bytes and halfwords,
    // 0x00601000 for words. It mirrors 0x1002, so a halfword there reads 0x89AB and a byte 0xAB.
    for (uint32_t address : {0x80001000u, 0x00601002u & ~(c.size - 1), 0x1F800010u, kIMaskAddress}) {
      SCOPED_TRACE(testing::Message() << c.size << " bytes at " << std::hex << address);
      fresh_scoreboard();
      // Leaves two covered steps in r3's window, so the load's own step takes the covered path.
      ctx.load_delay[3] = 2;
      ctx.load_delay_cursor = 3;
      GuestContext before = ctx;
      uint64_t start = psx_sched_now();
      uint32_t expected = c.out_of_line(&ctx, address, 5, 1u << 4);
      uint64_t expected_cost = psx_sched_now() - start;
      GuestContext expected_ctx = ctx;
      // Restored in place, because MachineTest registered pointers to the cop0 registers inside
      // this object. The scheduler is not rewound, so costs are compared as differences.
      ctx = before;
      start = psx_sched_now();
      EXPECT_EQ(c.inline_read(&ctx, address, 5, 1u << 4), expected);
      EXPECT_EQ(psx_sched_now() - start, expected_cost);
      EXPECT_EQ(std::memcmp(ctx.load_delay, expected_ctx.load_delay, sizeof ctx.load_delay), 0);
      EXPECT_EQ(ctx.load_delay_cursor, expected_ctx.load_delay_cursor);
      EXPECT_EQ(ctx.load_pending_target, expected_ctx.load_pending_target);
      EXPECT_EQ(ctx.load_latency, expected_ctx.load_latency);
    }
  }
}

// The inline RAM load step against the full one, from the same scoreboard
// and scheduler: the step's cycle spent or covered by an open window, the
// batch empty or open, the previous load pending into another register, the
// same one or none, the read register given as a mask or alone.
TEST_F(LoadTiming, InlineRamStepMatchesTheFullStep) {
  for (uint32_t window : {0u, 2u}) {
    for (uint32_t batch : {0u, 3u}) {
      // In order: a load pending into another register, into r5 like the new load, and none.
      for (uint32_t pending : {7u, 5u, kLoadNoTarget}) {
        for (bool one_register : {false, true}) {
          SCOPED_TRACE(testing::Message() << "window " << window << " batch " << batch << " pending " << pending
                                          << (one_register ? " one register" : " mask"));
          fresh_scoreboard();
          ctx.load_delay[3] = uint8_t(window);
          // r4 is the register the step reads, so a nonzero slot makes the effect of that read
          // visible in the comparison.
          ctx.load_delay[4] = 1;
          ctx.load_delay_cursor = 3;
          ctx.load_pending_target = uint8_t(pending);
          ctx.load_latency = 4;
          if (batch) psx_sched_charge_fast(batch);
          const GuestContext start_ctx = ctx;
          // Taken after the optional charge, so both runs start with the same batch. Because the
          // scheduler is rewound too, cycle and batch can be compared as absolute values.
          const EventScheduler start_scheduler = psx_scheduler;
          psx_load_delay_step_ram_full(&ctx, 5, 1u << 4);
          const GuestContext expected_ctx = ctx;
          const EventScheduler expected = psx_scheduler;
          ctx = start_ctx;
          psx_scheduler = start_scheduler;
          // The true variant takes the register number 4, the default one the mask 1u << 4; both
          // name r4 and must match the same full step.
          if (one_register) {
            psx_load_delay_step_ram<true>(&ctx, 5, 4);
          } else {
            psx_load_delay_step_ram(&ctx, 5, 1u << 4);
          }
          EXPECT_EQ(psx_scheduler.cycle, expected.cycle);
          EXPECT_EQ(psx_scheduler.batch, expected.batch);
          EXPECT_EQ(std::memcmp(ctx.load_delay, expected_ctx.load_delay, sizeof ctx.load_delay), 0);
          EXPECT_EQ(ctx.load_delay_cursor, expected_ctx.load_delay_cursor);
          EXPECT_EQ(ctx.load_last_target, expected_ctx.load_last_target);
          EXPECT_EQ(ctx.load_pending_target, expected_ctx.load_pending_target);
          EXPECT_EQ(ctx.load_latency, expected_ctx.load_latency);
        }
      }
    }
  }
}

TEST_F(LoadTiming, Cop2LoadHasNoStepButIsTimed) {
  psx_mem_write32(0x80001000, 0xABCD);
  fresh_scoreboard();
  uint64_t before = psx_sched_now();
  EXPECT_EQ(psx_mem_read32_cop2(&ctx, 0x80001000), 0xABCDu);
  EXPECT_EQ(psx_sched_now() - before, 1u + 3 + 2) << "base 1, RAM wait 3, not after a load";
  // The value goes to the coprocessor, not to a general register, so no load is left pending.
  EXPECT_EQ(ctx.load_pending_target, kLoadNoTarget);
}

// Switches are read once per process, so each setting runs in a child.
using LoadTimingDeathTest = LoadTiming;

// A failed EXPECT in the child would not reach the parent, so the exit code carries the result.
// Googletest runs suites named *DeathTest first, so the child starts before the ordinary
// LoadTiming tests have made a timed load.
TEST_F(LoadTimingDeathTest, LoadDelayOffLeavesRegularLoadsUntimed) {
  EXPECT_EXIT(
      {
        setenv("PSX_LOAD_DELAY", "0", 1);
        uint64_t before = psx_sched_now();
        psx_mem_read32_timed(&ctx, 0x80001000, 5, 0);
        bool untimed = psx_sched_now() == before;
        psx_mem_read32_cop2(&ctx, 0x80001000);
        bool cop2_timed = psx_sched_now() > before;
        std::exit(untimed && cop2_timed ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(LoadTimingDeathTest, PollProofAddsCyclesToRamLoadsOnly) {
  EXPECT_EXIT(
      {
        setenv("PSX_POLL_PROOF", "10", 1);
        bool ram = load_cost(0x80001000, 5) == 1 + 7 + 10;
        fresh_scoreboard();
        bool scratch = load_cost(0x1F800000, 5) == 1;
        fresh_scoreboard();
        bool io = load_cost(0x1F801070, 5) == 1 + 5;
        std::exit(ram && scratch && io ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(LoadTimingDeathTest, MmioWaitOffDropsDeviceWaits) {
  EXPECT_EXIT(
      {
        setenv("PSX_MMIO_WAIT", "0", 1);
        bool spu = load_cost(0x1F801C00, 5) == 1 + 4;
        std::exit(spu ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
