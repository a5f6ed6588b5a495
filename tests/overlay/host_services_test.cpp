/*
 * Tests the services that native overlay code calls in the host: the table of pointers, interrupt
 * checks, bail-outs to the interpreter, the environment switches, the flush at the top-level loop
 * and the charging of cycles. Much of this acts on process-wide words such as overlay_unit_depth,
 * overlay_switches and psx_scheduler. Tests therefore set the words they depend on, and several
 * compare counters before and after instead of expecting absolute values.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/hooks/overlay.h"
#include "core/mem/memory_map.h"
#include "core/timing/cpu_stalls.h"
#include "core/timing/event_scheduler.h"
#include "shard_fixture.h"

namespace {

using HostServices = ShardTest;

TEST_F(HostServices, EverySlotButTheReservedOneIsFilledAndBiosModulesGetTheTable) {
  const OverlayHostServices* table = overlay_host_services_init();
  EXPECT_EQ(overlay_host_services_init(), table) << "one table, rewritten with the same values";
  EXPECT_EQ(overlay_hooks.overlay_host_services_init(), table) << "what the BIOS module loader hands on";
  // Reads the table as a plain array, which relies on its members being pointer-sized and laid out
  // without gaps.
  const void* const* slots = reinterpret_cast<const void* const*>(table);
  for (int32_t slot = 0; slot < kOverlayHostServiceSlots; ++slot) {
    // The reserved slot stays null but keeps its index, so the slots after it do not move.
    if (slot == 7) {
      EXPECT_EQ(slots[slot], nullptr);
    } else {
      EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
    }
  }
  EXPECT_EQ(table->overlay_svc_bail_to_interp, &overlay_svc_bail_to_interp);
  EXPECT_EQ(table->store_pc, &last_store_pc);
  EXPECT_NE(table->pgxp_cpu_hooks->cop2, nullptr);
  // The words shards read to run a stretch without a service call.
  const OverlayNativeFastWords& fast = *table->native_fast_words;
  // The table has to hold the addresses of the live words, not copies, since their values change
  // while the machine runs.
  EXPECT_EQ(fast.cycle, &psx_scheduler.cycle);
  EXPECT_EQ(fast.deadline, &psx_scheduler.deadline);
  EXPECT_EQ(fast.icache_tags, psx_icache_tags());
  EXPECT_EQ(fast.ram, &psx_memory_map.ram);
  EXPECT_EQ(fast.unit_depth, &overlay_unit_depth);
}

// Nine checks are made per case, and each lands in one counter. With a rate of 3, checks 3, 6 and
// 9 go on and find nothing pending, so 6 are suppressed and 3 are not. Inside a call unit all nine
// are deferred.
TEST_F(HostServices, InterruptChecksFromNativeCodeCountWhyTheyDidNotDeliver) {
  struct Case {
    const char* name;
    int32_t suppress;
    uint32_t rate;
    int32_t unit_depth;
    uint64_t suppressed, none_pending, deferred;
  } cases[] = {
      {"plain", 0, 0, 0, 0, 9, 0},
      {"suppressed", 1, 0, 0, 9, 0, 0},
      {"every third goes on", 1, 3, 0, 6, 3, 0},
      {"inside a call unit", 0, 0, 1, 0, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overlay_set_irq_suppress(c.suppress, c.rate);
    overlay_unit_depth = c.unit_depth;
    uint64_t before[6];
    overlay_irq_counters(&before[0], &before[1], &before[2], &before[3], &before[4], &before[5]);
    for (int i = 0; i < 9; ++i) overlay_svc_irq_check(&ctx);
    uint64_t after[6];
    overlay_irq_counters(&after[0], &after[1], &after[2], &after[3], &after[4], &after[5]);
    // Cleared before the expectations, so the last case does not leave later checks deferred.
    overlay_unit_depth = 0;
    EXPECT_EQ(after[0] - before[0], c.deferred);
    EXPECT_EQ(after[1] - before[1], c.suppressed);
    EXPECT_EQ(after[2] - before[2], c.none_pending);
    EXPECT_EQ(after[5], before[5]) << "nothing was pending to deliver";
  }
}

TEST_F(HostServices, ABailOutCountsTheCallAsInterpreted) {
  overlay_svc_bail_to_interp(&ctx, 0x80120010, 7);
  uint32_t pc = 0;
  uint32_t code = 0;
  uint64_t count = 0;
  overlay_bail_info(&pc, &code, &count);
  EXPECT_EQ(pc, 0x80120010u);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(count, 1u);
  // Taking the bail-out also clears it, so one bail-out is acted on once.
  EXPECT_EQ(overlay_bail_take(), 1);
  EXPECT_EQ(overlay_bail_take(), 0);
}

}  // namespace

namespace {

// The environment switches, read at the cache start-up in their fixed order.
TEST_F(HostServices, EnvironmentSwitchesSetTheNativeLayersWords) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    std::string last_message;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"the block list keeps one entry per address",
       {{"PSX_NATIVE_BLOCK", "0x80120000, 0x80120000,0"}},
       "PSX_NATIVE_BLOCK seeded 1 native-block entry from '0x80120000, 0x80120000,0'",
       [] {
         uint32_t list[4] = {};
         // Three items yield one entry: the repeated address is dropped and 0 is not an address to
         // block. The entry is kept in physical form.
         EXPECT_EQ(overlay_native_block_list(list, 4), 1);
         EXPECT_EQ(list[0], 0x00120000u);
       }},
      {"a rate limit of 0 checks every call",
       {{"PSX_OVERLAY_IRQ_RATELIMIT", "0"}},
       "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 1 call(s)",
       [] {
         int32_t flag = 0;
         uint32_t rate = 0;
         overlay_irq_suppress_state(&flag, &rate, nullptr);
         EXPECT_EQ(flag, 1);
         // A rate of 0 is raised to 1, which makes every call go on to the check even though the
         // suppress flag is set.
         EXPECT_EQ(rate, 1u);
       }},
      {"suppression wins over the rate limit",
       {{"PSX_OVERLAY_IRQ_SUPPRESS", "1"}, {"PSX_OVERLAY_IRQ_RATELIMIT", "5"}},
       "PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot",
       [] {
         // Starts at 7 so that the 0 found afterwards must have been written by the call.
         uint32_t rate = 7;
         overlay_irq_suppress_state(nullptr, &rate, nullptr);
         EXPECT_EQ(rate, 0u);
       }},
      {"a value beginning with 0 leaves a switch off",
       {{"PSX_OVERLAY_NATIVE_OFF", "0"}, {"PSX_OVERLAY_DIFF_ADDR", "0x80120010"}},
       "PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x80120010",
       [] {
         EXPECT_EQ(overlay_native_exec_enabled(), 1);
         EXPECT_EQ(overlay_switches.diff_address, 0x80120010u);
       }},
      {"unit defer off with n", {{"PSX_OVERLAY_UNIT_DEFER", "no"}}, "", [] { EXPECT_EQ(overlay_switches.unit_defer, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overlay_switches = OverlaySwitches{};
    // Empties the last message. The unit defer case logs nothing and expects an empty text, which
    // an earlier case's message would spoil.
    overlay_log("%s", "");
    for (const auto& [name, value] : c.environment) setenv(name, value, 1);
    overlay_cache_start(root, "game", kConfigHash);
    // The variables are read during the start-up call, so they can go right after it and do not
    // reach the next case.
    for (const auto& [name, value] : c.environment) unsetenv(name);
    EXPECT_EQ(std::string(overlay_last_message()), c.last_message);
    c.check();
  }
}

}  // namespace

namespace {

// A longjmp to the top-level run loop abandons native frames without their
// epilogues; the loop's flush forgets them.
TEST_F(HostServices, TheTopLevelFlushForgetsNativeCallsTheUnwindingAbandoned) {
  // Static, so the lambda can count without capturing anything.
  static int flushed = 0;
  overlay_pending_flush = [] { ++flushed; };
  // Poses as a run loop reached from three native calls deep, with one entry in progress and two
  // call units open.
  overlay_native_stack_set(3, 0x00120000);
  overlay_unit_depth = 2;
  overlay_hooks.overlay_escape_flush_now();
  EXPECT_EQ(flushed, 1) << "the running module's cycles are charged";
  EXPECT_EQ(overlay_pending_flush, nullptr);
  // Both start at values other than the expected ones, so a call that wrote nothing would fail the
  // test.
  int32_t depth = -1;
  uint32_t in_progress = 1;
  overlay_native_stack_get(&depth, &in_progress);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(in_progress, 0u);
  EXPECT_EQ(overlay_call_unit_depth(), 0);
  uint64_t deferred = 0;
  // With the unit depth still at 2 this check would be deferred and counted.
  overlay_svc_irq_check(&ctx);
  overlay_irq_counters(&deferred, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(deferred, 0u) << "interrupt checks from native code are no longer deferred";
}

}  // namespace

namespace {

TEST_F(HostServices, ChargedCyclesFollowTheClockScale) {
  psx_scheduler.clock_scale = 0x8000;  // half speed
  // Has to follow a change of the scale so that later charges use it; the same holds when the
  // scale is restored below.
  psx_sched_update_charge_special();
  const uint64_t before = psx_sched_now();
  overlay_svc_add_cycles(1);
  overlay_svc_add_cycles(1);
  // Charges can still be pending, so they are flushed before the clock is read.
  psx_sched_flush();
  EXPECT_EQ(psx_sched_now() - before, 1u) << "the half cycles carry over";
  psx_scheduler.clock_scale = kClockScaleOne;
  psx_sched_update_charge_special();
  overlay_svc_add_cycles(7);
  psx_sched_flush();
  // One cycle from the two halves and seven at full speed.
  EXPECT_EQ(psx_sched_now() - before, 8u);
}

}  // namespace
