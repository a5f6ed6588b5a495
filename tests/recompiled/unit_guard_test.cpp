// A fast path's guard: each condition it tests, turned on through its
// owner's setter, makes exactly the kinds of block it concerns take their
// general code, and turned off again lets every kind through.
#include <gtest/gtest.h>

#include <functional>

#include "core/core.h"
#include "recompiled/inline_paths.h"
#include "tests/support/access_watch_switches.h"

namespace {

void other_write(uint32_t, uint32_t) {}

enum Scope : uint32_t { kAll = 1, kWithLoads = 2, kWithStores = 4, kNone = 0 };

class UnitGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_guest_context_init(&ctx);
    psx_mem_set_sr_pointer(&ctx.cop0[kCop0Sr]);
    psx_scheduler.unit_depth = 1;  // inside a translated function
    psx_scheduler.batch = 0;
    ASSERT_EQ(psx_load_delay_enabled(), 1);
    ASSERT_EQ(psx_poll_proof_cycles(), 0);
  }
  void TearDown() override { psx_scheduler.unit_depth = 0; }

  // Which of the four kinds of block (with or without loads, with or
  // without stores) the guard lets onto their fast path.
  uint32_t refused() {
    uint32_t r = 0;
    for (int loads = 0; loads < 2; ++loads) {
      for (int stores = 0; stores < 2; ++stores) {
        if (!rec_unit_fast_block(&ctx, loads, stores)) r |= 1u << (loads * 2 + stores);
      }
    }
    return r;
  }
  static uint32_t kinds(uint32_t scope) {
    if (scope & kAll) return 0xF;
    return (scope & kWithLoads ? 0xCu : 0u) | (scope & kWithStores ? 0xAu : 0u);
  }

  GuestContext ctx{};
};

TEST_F(UnitGuard, EachConditionRefusesExactlyTheBlocksItConcerns) {
  GuestContext& c = ctx;
  const struct {
    const char* name;
    uint32_t scope;
    std::function<void(bool)> set;
  } cases[] = {
      {"outside translated code", kAll, [](bool on) { psx_scheduler.unit_depth = on ? 0 : 1; }},
      {"batch near its wrap", kAll, [](bool on) { psx_scheduler.batch = on ? 0x80000000u : 0; }},
      {"clock multiplier", kAll,
       [](bool on) {
         psx_sched_set_clock_multiplier(on ? 2 : 1);
         ASSERT_EQ(psx_scheduler.charge_special != 0, on);
       }},
      {"precision tracking", kAll,
       [](bool on) {
         pgxp_shadow_enable(on);
         ASSERT_EQ(pgxp_cpu_tracking, on);
       }},
      {"precise slicing", kAll, [](bool on) { psx_exec_set_precise_slice(on); }},
      {"load pending", kAll, [&c](bool on) { c.load_pending_target = on ? 9 : kLoadNoTarget; }},
      {"window under the cursor open", kAll,
       [&c](bool on) {
         c.load_delay_cursor = on ? 7 : 0;
         c.load_delay[7] = on ? 2 : 0;
       }},
      {"window 0 open", kWithLoads,
       [&c](bool on) {
         c.load_delay_cursor = on ? 7 : 0;
         c.load_delay[0] = on ? 2 : 0;
       }},
      {"store slot not the bus's", kWithStores, [&c](bool on) { c.write16 = on ? other_write : psx_mem_write16; }},
      {"cache isolated", kWithStores,
       [&c](bool on) { c.cop0[kCop0Sr] = on ? c.cop0[kCop0Sr] | kSrIsolateCache : c.cop0[kCop0Sr] & ~kSrIsolateCache; }},
      {"access recorder", kWithLoads | kWithStores, kAccessWatchSwitches[0].set},
      {"data-shard recording", kWithLoads | kWithStores, kAccessWatchSwitches[1].set},
      {"RAM read trace", kNone, kAccessWatchSwitches[2].set},
      {"pre-store hook", kWithStores, kAccessWatchSwitches[3].set},
      {"render pass", kWithStores, kAccessWatchSwitches[4].set},
  };
  ASSERT_EQ(refused(), 0u);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    k.set(true);
    EXPECT_EQ(refused(), kinds(k.scope));
    k.set(false);
    EXPECT_EQ(refused(), 0u);
  }
}

// The load-delay switch, not read yet, keeps blocks with loads on their
// general code as its off state does; once read, they go onto their fast
// path. (The guard reads the poll switch itself.)
TEST_F(UnitGuard, BlocksWithLoadsWaitForTheLoadDelaySwitch) {
  const int32_t was = psx_load_delay_cached;
  const uint32_t off = psx_exec_fast_off;
  psx_load_delay_cached = -1;
  psx_exec_set_fast_off(kFastOffLoadDelay, true);
  EXPECT_EQ(refused(), kinds(kWithLoads));
  psx_load_delay_cached = was;
  psx_exec_fast_off = off;
  EXPECT_EQ(refused(), 0u);
}

}  // namespace
