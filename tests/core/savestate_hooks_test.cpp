// The machine's reaches into save states and diagnostics go through the
// tables core owns: what a test installs there sees the calls, in order,
// and the neutral answers come back when it restores the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "core/hooks/diagnostics.h"
#include "core/hooks/gpu.h"
#include "core/hooks/savestate.h"
#include "machine_fixture.h"

namespace {

// The hook lambdas capture nothing, so they record through this global, which SetUp empties for
// each test.
std::vector<std::string> calls;

void note(const std::string& call) { calls.push_back(call); }

// Copies the three hook tables by value after the base setup and puts them back before the base
// teardown, so a test may overwrite entries freely and the base teardown runs with the original
// hooks.
class SubsystemHooks : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    calls.clear();
    saved_savestate = savestate_hooks;
    saved_diagnostics = diagnostics_hooks;
    saved_gpu = gpu_hooks;
  }
  void TearDown() override {
    savestate_hooks = saved_savestate;
    diagnostics_hooks = saved_diagnostics;
    gpu_hooks = saved_gpu;
    diag_device_trace_on = 0;
    psx_idle_skip_set_enabled(0);
    MachineTest::TearDown();
  }
  SavestateHooks saved_savestate;
  DiagnosticsHooks saved_diagnostics;
  GpuHooks saved_gpu;
};

TEST_F(SubsystemHooks, TheServicePointOffersBothSafePointsInOrder) {
  // Static, so the captureless lambdas can read it. A call with a different context is noted with
  // a question mark and fails the comparison below.
  static GuestContext* seen;
  seen = &ctx;
  savestate_hooks.savestate_service = [](GuestContext* c, uint32_t) { note(c == seen ? "service" : "service?"); };
  savestate_hooks.savestate_selfcheck_poll = [](GuestContext* c, uint32_t) { note(c == seen ? "poll" : "poll?"); };
  // Two full polling intervals must give exactly two pairs: the hooks run once per kIrqPollEvery
  // calls, not on each call.
  for (uint32_t i = 0; i < 2 * kIrqPollEvery; ++i) psx_irq_service_at(&ctx, 0x80020000);
  EXPECT_EQ(calls, (std::vector<std::string>{"service", "poll", "service", "poll"}));
}

TEST_F(SubsystemHooks, ARunningSelfCheckTurnsTheIdleSkipOff) {
  psx_idle_skip_set_enabled(1);
  EXPECT_TRUE(psx_idle_skip_enabled());
  savestate_hooks.savestate_selfcheck_enabled = [] { return true; };
  EXPECT_FALSE(psx_idle_skip_enabled());
  // The setting from the first line is never written again, so the skip coming back shows that the
  // self-check only masks it.
  savestate_hooks = saved_savestate;
  EXPECT_TRUE(psx_idle_skip_enabled());
}

TEST_F(SubsystemHooks, AVblankReportsItsEventsAndTheRaisedLineThenSignalsTheGpu) {
  diagnostics_hooks.diag_event_ring_push = [](uint16_t kind, uint8_t aux, uint32_t detail) {
    note("push " + std::to_string(kind) + " " + std::to_string(aux) + " " + std::to_string(detail));
  };
  diag_device_trace_on = 1;
  diagnostics_hooks.diag_devtrace_record = [](int32_t line, int32_t value) {
    note("devtrace " + std::to_string(line) + " " + std::to_string(value));
  };
  diagnostics_hooks.diag_event_ring_mark = [](uint16_t kind, uint8_t aux) {
    note("mark " + std::to_string(kind) + " " + std::to_string(aux));
  };
  gpu_hooks.gpu_vblank = [] { note("gpu vblank"); };
  // A full frame already accumulated makes the VBlank due at this step. The time is read before
  // stepping because both pushes are expected to carry it: the dequeue at now, the enqueue one
  // NTSC frame later.
  psx_vblank_accum_set(kVblankCyclesNtsc);
  const uint64_t now = psx_sched_now();
  psx_vblank_step();
  const std::string deq = "push " + std::to_string(kEventDeq) + " 16 " + std::to_string(now);
  const std::string enq = "push " + std::to_string(kEventEnq) + " 16 " + std::to_string(now + kVblankCyclesNtsc);
  const std::string raise = "devtrace " + std::to_string(kIrqVblank) + " 0";
  const std::string mark = "mark " + std::to_string(kEventIstatRaise) + " 0";
  EXPECT_EQ(calls, (std::vector<std::string>{deq, enq, raise, mark, "gpu vblank"}));
}

TEST_F(SubsystemHooks, TheFatalHaltWithNothingInstalledPrintsAndExits) {
  // This calls the entry the table held at setup, in a child process because it exits. The anchors
  // make the pattern cover all of stderr, so extra output would fail too.
  EXPECT_EXIT(diagnostics_hooks.diag_fatal_halt("halted here"), testing::ExitedWithCode(1), "^FATAL: halted here\n$");
}

}  // namespace
