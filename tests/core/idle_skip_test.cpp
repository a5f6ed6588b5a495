// The idle skip's learning and skipping, driven check by check the way the
// service point drives it, with the guest time of each iteration charged in
// between.
#include <gtest/gtest.h>

#include "core/core.h"
#include "core/timing/irq_service.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t kLoopPc = 0x80020000;

class IdleSkipTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    psx_idle_skip_set_enabled(1);
    psx_idle_skip_reset_learning(psx_sched_now());
    psx_idle_skip.skips = 0;
    psx_idle_skip.cycles_skipped = 0;
    psx_mem_write32(kIMaskAddress, 1);  // VBlank is the next event
  }
  void TearDown() override {
    psx_idle_skip_set_enabled(0);
    MachineTest::TearDown();
  }

  // VBlank's distance from now: the device answers from its last step.
  static uint32_t vblank_left() {
    return psx_vblank_cycles_left() - uint32_t(psx_sched_now() - psx_scheduler.last_stepped);
  }

  // One loop iteration of `length` cycles ending in a check at kLoopPc;
  // returns the cycles the check itself charged.
  uint64_t iterate(uint32_t length, int countdown_reg = 0, bool touch_io = false) {
    psx_sched_charge(length);
    if (countdown_reg) --ctx.gpr[countdown_reg];
    if (touch_io) psx_mem_read32(0x1F801814);
    const uint64_t before = psx_sched_now();
    psx_idle_skip_check(&ctx, kLoopPc);
    return psx_sched_now() - before;
  }
};

TEST_F(IdleSkipTest, SkipsOnTheFourthIdenticalIterationUpToTheEvent) {
  const uint32_t length = 100;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(iterate(length), 0u) << "check " << i;
  const uint32_t e = vblank_left() - length;  // as the sixth check will see it
  const uint64_t skipped = iterate(length);
  EXPECT_EQ(psx_idle_skip.skips, 1u);
  EXPECT_EQ(skipped, (uint64_t(length) + e - 1) / length * length);
  EXPECT_GE(skipped, e);
  EXPECT_EQ(psx_idle_skip.last_skip_pc, kLoopPc);
  EXPECT_EQ(psx_idle_skip.last_quantum, length);
  EXPECT_NE(psx_memory_map.i_stat & 1, 0u) << "the skip ran the event";
}

TEST_F(IdleSkipTest, ACountdownRegisterEndsAtLeastAtOne) {
  // A 10,000-cycle loop with VBlank about 500,000 cycles away but the count
  // at 24 when the skip comes (the sixth check).
  ctx.gpr[9] = 30;
  for (int i = 0; i < 6; ++i) iterate(10000, 9);
  EXPECT_EQ(psx_idle_skip.skips, 1u);
  EXPECT_EQ(ctx.gpr[9], 1u);
  EXPECT_EQ(psx_idle_skip.cycles_skipped, 23u * 10000) << "23 iterations from 24 down to 1";
  EXPECT_EQ(psx_memory_map.i_stat & 1, 0u) << "the count ran out before VBlank";
}

struct NoSkip {
  const char* name;
  uint32_t length;
  bool touch_io;
  uint32_t event_after;  // non-zero: VBlank this many cycles after the sixth check's time
};

TEST_F(IdleSkipTest, LoopsThatAreNotSkipped) {
  const NoSkip cases[] = {
      {"a loop that reads an I/O register", 100, true, 0},
      {"an iteration longer than 0x8000 cycles", 0x8001, false, 0},
      {"the event due within one iteration", 100, false, 50},
  };
  for (const NoSkip& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.event_after) psx_sched_charge(vblank_left() - (6 * c.length + c.event_after));
    psx_idle_skip_reset_learning(psx_sched_now());
    psx_idle_skip.skips = 0;
    for (int i = 0; i < 6; ++i) iterate(c.length, 0, c.touch_io);
    if (c.event_after) {
      EXPECT_EQ(vblank_left(), c.event_after);
    }
    EXPECT_EQ(psx_idle_skip.skips, 0u);
  }
}

TEST_F(IdleSkipTest, RegisterChangesOtherThanACountdownRestartLearning) {
  for (int i = 0; i < 10; ++i) {
    ctx.gpr[10] += 2;
    iterate(100);
  }
  EXPECT_EQ(psx_idle_skip.skips, 0u);
  psx_idle_skip_set_enabled(0);
  for (int i = 0; i < 10; ++i) iterate(100);
  EXPECT_EQ(psx_idle_skip.skips, 0u);
}

// The watch in front of the service point: a check reaches the skip only
// when nothing was stored and no I/O register touched since the previous
// check, which may be one that the service point showed the skip without
// asking the watch. A check that translated code knows to follow its own
// store stays inline and leaves the counts behind: the watch shows the skip
// the next check, whose own counts tell it whether that one was quiet.
struct WatchCase {
  const char* name;
  bool on;
  // After a first check: 'w' a store to RAM, 'i' a read of GPUSTAT, 'S' a
  // check known to follow a store, 'k' a check shown to the skip, '0' and
  // '1' a check and whether the skip wants it.
  const char* steps;
};

TEST_F(IdleSkipTest, TheWatchShowsTheSkipEveryCheckThatMayBeQuiet) {
  const WatchCase cases[] = {
      {"nothing in between", true, "11"},
      {"a store", true, "w01"},
      {"an I/O read", true, "i01"},
      {"a store and an I/O read", true, "wi01"},
      {"a check after a store, then nothing", true, "wS11"},
      {"a check after a store, then an I/O read", true, "wSi1i0"},
      {"a check after a store, then a store", true, "wSw1w01"},
      {"checks after stores in a row", true, "wSwSwS1"},
      {"a check shown to the skip after a store", true, "wk1"},
      {"a check shown to the skip, then an I/O read", true, "ki01"},
      {"the watch off", false, "0w0S0"},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    psx_idle_skip_set_enabled(c.on ? 1 : 0);
    psx_idle_skip_wants_check();
    int step = 0;
    for (const char* p = c.steps; *p; ++p, ++step) {
      switch (*p) {
        case 'w': psx_mem_write32(0x80030000, uint32_t(step)); break;
        case 'i': psx_mem_read32(0x1F801814); break;
        case 'S': psx_idle_skip_watch_after_store(); break;
        case 'k': psx_idle_skip_check(&ctx, kLoopPc); break;
        default: EXPECT_EQ(psx_idle_skip_wants_check(), uint32_t(*p - '0')) << "step " << step;
      }
    }
  }
}

}  // namespace
