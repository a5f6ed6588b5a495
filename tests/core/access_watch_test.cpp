// The one word the interpreter's plain loads and stores test, and the one
// its step entry tests: each switch turned on and off through its own
// setter, the word following it, and the accesses taking the watched road
// exactly while a switch that concerns them is on.
#include <gtest/gtest.h>

#include "core/hooks/debug.h"
#include "core/hooks/mods.h"
#include "core/hooks/overlay.h"
#include "core/hooks/renderpass.h"
#include "interp_fixture.h"
#include "tests/support/access_watch_switches.h"

namespace {

using namespace mips;

constexpr uint32_t kT0 = 8, kT1 = 9;
constexpr uint32_t kGamePc = 0x80100000;
constexpr uint32_t kData = 0x80003000;

// Accesses the data-shard notes, the RAM read trace and the render pass saw.
uint64_t noted = 0;

// Accesses any watcher saw.
uint64_t seen() { return noted + access_watch_pre_stores + psx_recorder.count; }

struct Access {
  const char* name;
  uint32_t op;
  uint32_t width;
  bool store;
};
constexpr Access kAccesses[] = {
    {"LBU", 0x24, 1, false}, {"LHU", 0x25, 2, false}, {"LW", 0x23, 4, false},
    {"SB", 0x28, 1, true},   {"SH", 0x29, 2, true},   {"SW", 0x2B, 4, true},
};

class AccessWatchTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    saved_overlay = overlay_hooks;
    saved_debug = debug_hooks;
    saved_renderpass = renderpass_hooks;
    noted = 0;
    overlay_hooks.overlay_datashard_note_read = [](uint32_t, uint32_t) { ++noted; };
    overlay_hooks.overlay_datashard_note_write = [](uint32_t, uint32_t) { ++noted; };
    debug_hooks.dbg_ram_read_note = [](uint32_t, uint32_t) { ++noted; };
    renderpass_hooks.renderpass_filter_store = [](const StoreFilter*, uint32_t, uint32_t, uint32_t) {
      ++noted;
      return int32_t(0);
    };
    psx_recorder_abort();
    psx_recorder = {};
  }
  void TearDown() override {
    for (const AccessWatchSwitch& s : kAccessWatchSwitches) s.set(false);
    overlay_hooks = saved_overlay;
    debug_hooks = saved_debug;
    renderpass_hooks = saved_renderpass;
    InterpTest::TearDown();
  }

  // Runs one access from game code; true when a watcher noted it.
  bool watched(const Access& a) {
    const uint64_t before = seen();
    ctx.gpr[kT1] = kData;
    ctx.gpr[kT0] = 0x11223344;
    uint32_t next;
    EXPECT_EQ(psx_interp_step(&ctx, kGamePc, i_type(a.op, kT1, kT0, 0), &next), 0) << a.name;
    return seen() != before;
  }

  OverlayHooks saved_overlay{};
  DebugHooks saved_debug{};
  RenderpassHooks saved_renderpass{};
};

TEST_F(AccessWatchTest, LoadsAndStoresTakeTheWatchedRoadExactlyWhileASwitchIsOn) {
  ASSERT_EQ(psx_mem_access_watch, 0u);
  for (const AccessWatchSwitch& s : kAccessWatchSwitches) {
    SCOPED_TRACE(s.name);
    s.set(true);
    EXPECT_EQ(psx_mem_access_watch, s.bit) << "the word follows the switch";
    for (const Access& a : kAccesses) {
      const bool expected = ((a.store ? s.stores : s.loads) & a.width) != 0;
      EXPECT_EQ(watched(a), expected) << a.name;
    }
    s.set(false);
    EXPECT_EQ(psx_mem_access_watch, 0u);
    psx_recorder = {};
    for (const Access& a : kAccesses) EXPECT_FALSE(watched(a)) << a.name << " after the switch is off";
  }
}

// Two switches at once: the word holds both, and clearing one leaves the
// other's accesses watched.
TEST_F(AccessWatchTest, OneSwitchOffLeavesTheOthersOn) {
  const AccessWatchSwitch& trace = kAccessWatchSwitches[2];
  const AccessWatchSwitch& hook = kAccessWatchSwitches[3];
  ASSERT_STREQ(trace.name, "RAM read trace");
  ASSERT_STREQ(hook.name, "pre-store hook");
  trace.set(true);
  hook.set(true);
  EXPECT_EQ(psx_mem_access_watch, trace.bit | hook.bit);
  trace.set(false);
  EXPECT_EQ(psx_mem_access_watch, hook.bit);
  EXPECT_FALSE(watched(kAccesses[2])) << "LW";
  EXPECT_TRUE(watched(kAccesses[5])) << "SW";
}

// A plain access stores and loads the value whether or not it was watched.
TEST_F(AccessWatchTest, WatchedAccessesKeepTheirValues) {
  const AccessWatchSwitch& hook = kAccessWatchSwitches[3];
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "watched" : "plain");
    hook.set(on);
    psx_store32(psx_mem_ram() + (kData & 0x1FFFFF), 0);
    watched(kAccesses[5]);
    EXPECT_EQ(ram_word(kData), 0x11223344u);
    psx_store32(psx_mem_ram() + (kData & 0x1FFFFF), 0xCAFE0001);
    watched(kAccesses[2]);
    EXPECT_EQ(ctx.gpr[kT0], 0xCAFE0001u);
  }
}

// The step entry's word: a load pending, mods' instruction hooks and the
// draw-distance clamp each keep their bit through their setters, and the
// work they stand for runs exactly while the bit is set.
TEST_F(AccessWatchTest, TheStepEntryWordFollowsItsSetters) {
  static int hook_calls = 0;
  hook_calls = 0;
  const ModsHooks saved_mods = mods_hooks;
  mods_hooks.mod_dispatch_instruction_hooks = [](GuestContext*, uint32_t, uint32_t) { ++hook_calls; };
  struct Case {
    const char* name;
    uint32_t bit;
    void (*set)(bool on);
  };
  const Case cases[] = {
      {"load pending", kBeforePendingLoad,
       [](bool on) {
         if (!on) return psx_interp_pending_load_clear();
         const InterpPendingLoad slot{int32_t(kT0), 0x55, 0, 1};
         psx_interp_pending_load_restore(&slot);
       }},
      {"mod instruction hooks", kBeforeModInstructionHooks, [](bool on) { mod_set_instruction_hooks_registered(on); }},
      {"draw-distance clamp", kBeforeDrawDistance,
       [](bool on) {
         static const DrawDistanceClampSite site{0x80200000, 0, 2, 10};
         gpu_drawdist_set_sites(on ? &site : nullptr, on ? 1 : 0);
         gpu_drawdist_set_enabled(on ? 1 : 0);
       }},
  };
  ASSERT_EQ(psx_interp_before_work, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set(true);
    EXPECT_EQ(psx_interp_before_work, c.bit);
    c.set(false);
    EXPECT_EQ(psx_interp_before_work, 0u);
  }

  // The pending load lands two instructions on, and the bit goes with it.
  cases[0].set(true);
  uint32_t next;
  psx_interp_step(&ctx, kGamePc, kNop, &next);
  EXPECT_EQ(psx_interp_before_work, kBeforePendingLoad) << "expired, not yet landed";
  psx_interp_step(&ctx, kGamePc + 4, kNop, &next);
  EXPECT_EQ(ctx.gpr[kT0], 0x55u);
  EXPECT_EQ(psx_interp_before_work, 0u);

  // A kernel load that changes its register makes itself pending.
  put_code(0x100, {lw(kT0, 0, kT1)});
  ctx.gpr[kT1] = kData;
  ctx.gpr[kT0] = 0;
  psx_store32(psx_mem_ram() + (kData & 0x1FFFFF), 0x77);
  psx_interp_step(&ctx, 0x100, lw(kT0, 0, kT1), &next);
  EXPECT_EQ(ctx.gpr[kT0], 0u);
  EXPECT_EQ(psx_interp_before_work, kBeforePendingLoad);
  psx_interp_pending_load_commit(&ctx);
  EXPECT_EQ(ctx.gpr[kT0], 0x77u);
  EXPECT_EQ(psx_interp_before_work, 0u);

  // The mods see each instruction only while they registered hooks.
  for (bool on : {true, false}) {
    cases[1].set(on);
    const int before = hook_calls;
    psx_interp_step(&ctx, kGamePc, kNop, &next);
    EXPECT_EQ(hook_calls - before, on ? 1 : 0) << (on ? "registered" : "not registered");
  }
  mods_hooks = saved_mods;
}

}  // namespace
