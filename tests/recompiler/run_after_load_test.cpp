// A run after a state load's resets leaves what the same run leaves with
// nothing behind it: the same guest state and the same interrupt checks and
// refusals (the refusals time the polls), whatever the dispatcher kept from
// the work before the load.
#include <functional>

#include "core/exec/kept_calls.h"
#include "core/timing/irq.h"
#include "tests/recompiler/differential_fixture.h"

namespace {

class RunAfterLoadTest : public DifferentialTest {
 protected:
  // The service point's counts and the dispatcher's end-of-dispatch checks
  // over one run.
  struct Run {
    MachineState state;
    uint32_t refusals;  // since the machine's reset
    uint64_t checks;    // since the machine's reset
    uint64_t service_calls;
    uint64_t none_refusals;
    uint64_t pumps;
  };

  static void service_counts(uint64_t* calls, uint64_t* none_refusals) {
    psx_irq_check_stats(calls, nullptr, none_refusals, nullptr, nullptr, nullptr);
  }

  // The workload from its entry in the BIOS module's dispatch loop, its
  // image loaded (its moves rewritten, so that the dispatcher interprets
  // some of it, when `rewritten`) and the after-load resets made.
  Run loaded_run(bool rewritten) {
    uint64_t calls_before = 0, none_before = 0;
    service_counts(&calls_before, &none_before);
    const uint64_t pumps_before = psx_exec_stats.dirty_pump_count;
    const MachineState state = looped(VARNLODE_WORKLOAD_ELF, [&](uint32_t offset, uint32_t bytes) {
      if (rewritten) rewrite_register_moves(offset, bytes);
      psx_sched_reset_after_load(&ctx, 1);
    });
    Run run{state, psx_irq_refusal_count(), psx_irq_check_count(), 0, 0, psx_exec_stats.dirty_pump_count - pumps_before};
    service_counts(&run.service_calls, &run.none_refusals);
    run.service_calls -= calls_before;
    run.none_refusals -= none_before;
    return run;
  }

  static void expect_same_run(const Run& a, const Run& b) {
    expect_same(a.state, b.state);
    EXPECT_EQ(a.refusals, b.refusals);
    EXPECT_EQ(a.checks, b.checks);
    EXPECT_EQ(a.service_calls, b.service_calls);
    EXPECT_EQ(a.none_refusals, b.none_refusals);
    EXPECT_EQ(a.pumps, b.pumps);
  }
};

// What the work before the load may leave behind: the dispatcher's kept
// calls, cold or warm; instructions the interpreter ran outside a dispatch
// (a reference run of the workload), which no check followed; a load still
// in the interpreter's delay slot, into a register the workload never
// writes.
TEST_F(RunAfterLoadTest, WhatTheWorkBeforeTheLoadKeptReachesNothingAfterIt) {
  struct Case {
    const char* name;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"the kept calls warm", [] {}},
      {"the kept calls forgotten", [] { psx_exec_forget_kept_calls(); }},
      {"instructions interpreted outside a dispatch", [this] { interpreted(VARNLODE_WORKLOAD_ELF); }},
      {"a load in the interpreter's delay slot",
       [] {
         const InterpPendingLoad left = {27, 0x5EED, 0, 1};
         psx_interp_pending_load_restore(&left);
       }},
      {"all of them",
       [this] {
         interpreted(VARNLODE_WORKLOAD_ELF);
         psx_exec_forget_kept_calls();
         const InterpPendingLoad left = {27, 0x5EED, 1, 1};
         psx_interp_pending_load_restore(&left);
       }},
  };
  for (const bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "moves rewritten" : "text as loaded");
    loaded_run(rewritten);  // whatever earlier work left, this run had it
    const Run reference = loaded_run(rewritten);
    EXPECT_EQ(reference.state.ctx.gpr[27], 0u);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      c.leave();
      expect_same_run(reference, loaded_run(rewritten));
    }
  }
}

}  // namespace
