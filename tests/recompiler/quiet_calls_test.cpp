// Translated calls and returns made quietly in the caller's frame, where the
// BIOS module's dispatch loop would only pass them on, leave the machine as
// the loop taking every transfer does and as the interpreter does; whatever
// the loop would see to keeps them on its own road.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/exec/fntrace_hook.h"
#include "core/exec/quiet_calls.h"
#include "core/exec/quiet_handoff.h"
#include "core/hooks/mods.h"
#include "core/timing/irq.h"
#include "tests/recompiler/differential_fixture.h"

namespace {

class QuietCallsTest : public DifferentialTest {
 protected:
  void TearDown() override {
    psx_exec_quiet.depth = 0;
    psx_fntrace_arm(0);
    rec_bios_set_call_hook(nullptr);
    DifferentialTest::TearDown();
  }

  // The loop's run of the workload with the quiet calls it made, started as
  // if that many of them were nested already: with none left to nest, the
  // loop takes every transfer.
  // The service point's counts of checks and refusals since the machine's
  // reset, and the entry ring's latest records, newest first, with cycles
  // from the run's start.
  struct Run {
    MachineState state;
    QuietCallCounts counts;
    uint64_t checks;
    uint32_t refusals;
    uint64_t entries;
    std::vector<FnEntryRecord> latest;
  };
  Run looped_run(uint32_t nested, const std::function<void()>& before = {},
                 const std::function<void(uint32_t, uint32_t)>& rewrite = {}) {
    const QuietCallCounts counts_before = psx_exec_quiet_counts;
    const uint64_t entries_before = psx_fntrace_entry_words.entry_seq;
    psx_exec_quiet.depth = nested;
    if (before) before();
    Run run{looped(VARNLODE_WORKLOAD_ELF, rewrite), {}, psx_irq_check_count(), psx_irq_refusal_count(), 0, {}};
    psx_exec_quiet.depth = 0;
    run.counts = {psx_exec_quiet_counts.calls - counts_before.calls,
                  psx_exec_quiet_counts.returns - counts_before.returns,
                  psx_exec_quiet_counts.too_deep - counts_before.too_deep};
    const FnEntryWords& w = psx_fntrace_entry_words;
    run.entries = w.entry_seq - entries_before;
    const uint64_t start = psx_sched_now() - run.state.cycles;
    for (uint64_t k = 1; k <= std::min<uint64_t>(run.entries, kFnEntryRecords); ++k) {
      FnEntryRecord r = w.entries[(w.entry_seq - k) & (kFnEntryRecords - 1)];
      r.cycle -= start;
      run.latest.push_back(r);
    }
    return run;
  }

  static void expect_same_road(const Run& a, const Run& b) {
    EXPECT_EQ(a.checks, b.checks);
    EXPECT_EQ(a.refusals, b.refusals);
    EXPECT_EQ(a.entries, b.entries);
    ASSERT_EQ(a.latest.size(), b.latest.size());
    for (size_t i = 0; i < a.latest.size(); ++i) {
      EXPECT_EQ(a.latest[i].pc, b.latest[i].pc) << "entry record " << i;
      EXPECT_EQ(a.latest[i].cycle, b.latest[i].cycle) << "entry record " << i;
      EXPECT_EQ(a.latest[i].ra, b.latest[i].ra) << "entry record " << i;
      EXPECT_EQ(a.latest[i].sp, b.latest[i].sp) << "entry record " << i;
    }
  }
};

// The workload's calls and recursion, and the VBlanks and device events
// between them; with only a few nested calls left, its recursion goes on
// through the loop beyond them.
TEST_F(QuietCallsTest, CallsAndReturnsInTheCallerLeaveWhatTheLoopLeaves) {
  const MachineState interpreted_state = interpreted(VARNLODE_WORKLOAD_ELF);
  // Every run after the first finds the dispatcher's kept calls held; the
  // first also makes the check that the interpreted run's instructions left
  // owed at its first dispatch end.
  looped_run(kQuietCallDepthMax);
  const Run by_loop = looped_run(kQuietCallDepthMax);
  const Run quiet = looped_run(0);
  const Run shallow = looped_run(kQuietCallDepthMax - 2);
  expect_same(interpreted_state, by_loop.state);
  for (const Run* run : {&quiet, &shallow}) {
    expect_same(interpreted_state, run->state);
    expect_same_road(by_loop, *run);
    EXPECT_GT(run->counts.calls, 100u);
    EXPECT_GT(run->counts.returns, 100u);
  }
  EXPECT_EQ(by_loop.counts.calls, 0u);
  EXPECT_EQ(quiet.counts.too_deep, 0u);
  EXPECT_GT(shallow.counts.too_deep, 0u);
  EXPECT_EQ(psx_load32(quiet.state.ram.data() + 0x100040), 0x600Du);
}

int32_t refusing_bios_call_hook(GuestContext*, uint32_t) { return 0; }

// What the loop would see to at a transfer: each keeps every call on its road.
TEST_F(QuietCallsTest, WhatTheLoopSeesToKeepsTheCallsOnItsRoad) {
  struct Case {
    const char* name;
    std::function<void()> arm;
  };
  const Case cases[] = {
      {"every entry traced", [] { psx_fntrace_arm(0xFFFFFFFF); }},
      {"a BIOS-call hook asked about every pc", [] { rec_bios_set_call_hook(refusing_bios_call_hook); }},
  };
  const MachineState interpreted_state = interpreted(VARNLODE_WORKLOAD_ELF);
  looped_run(kQuietCallDepthMax);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run by_loop = looped_run(kQuietCallDepthMax, c.arm);
    const Run kept = looped_run(0, c.arm);
    psx_fntrace_arm(0);
    rec_bios_set_call_hook(nullptr);
    expect_same(interpreted_state, kept.state);
    expect_same_road(by_loop, kept);
    EXPECT_EQ(kept.counts.calls, 0u);
  }
}

// Each word that keeps every transfer off the quiet road, set by its own
// writer, refuses a call the road takes otherwise, and gives it back when
// cleared; the HLE tiers' hook with no boot skip left sees no game pc and
// refuses nothing.
TEST_F(QuietCallsTest, EachWordBehindTheQuietWordRefusesByItsSetter) {
  looped_run(kQuietCallDepthMax);
  uint32_t pc = 0;
  for (const KeptCall& kept : psx_exec_kept_calls) {
    if (kept.generation != 0 && psx_exec_kept_call_holds(kept, kept.pc)) pc = kept.pc;
  }
  ASSERT_NE(pc, 0u) << "the run left a kept call";
  ASSERT_EQ(psx_exec_entry_trigger_waiting, 0);
  ctx.gpr[29] = psx_fntrace_entry_words.last_sp;
  // The modes of a function the loop entered on its plain road.
  const QuietCallWords saved_quiet = psx_exec_quiet;
  psx_exec_quiet = {1, 0, 0, 0};
  psx_exec_set_active_and_kind(1);
  struct Case {
    const char* name;
    std::function<void()> arm;
    std::function<void()> disarm;
    bool refused;
  };
  const Case cases[] = {
      {"the mods' entry members registered", [] { mod_set_function_entry_registered(true); },
       [] { mod_set_function_entry_registered(false); }, true},
      {"mod hooks active", [] { mod_set_hooks_active(true); }, [] { mod_set_hooks_active(false); }, true},
      {"an escape to the outermost loop", [] { psx_exec_set_shadow_escape(1); },
       [] { psx_exec_set_shadow_escape(0); }, true},
      {"a handler running", [] { psx_irq_set_in_exception(1); }, [] { psx_irq_set_in_exception(0); }, true},
      {"a BIOS-call hook asked about every pc", [] { rec_bios_set_call_hook(refusing_bios_call_hook); },
       [] { rec_bios_set_call_hook(nullptr); }, true},
      {"the HLE tiers' hook with the boot skip spent", [] { rec_bios_set_call_hook(psx_bios_call_hook); },
       [] { rec_bios_set_call_hook(nullptr); }, false},
      {"every entry traced", [] { psx_fntrace_arm(0xFFFFFFFF); },
       [&] {
         psx_fntrace_arm(0);
         psx_fntrace_hook(&ctx, pc);  // the hook's next entry finds nothing armed
       },
       true},
      {"an armed entry trigger", [] { psx_exec_arm_entry_trigger(0x80010000); },
       [] { psx_exec_arm_entry_trigger(0); }, true},
      {"a guest span keeping every entry off the plain road", [] { psx_exec_set_guest_span(0x1000, 0x2000); },
       [] { psx_exec_set_guest_span(0, 0); }, true},
      {"the function lockstep's window ahead",
       [] { psx_lockstep_func_set_window(psx_trace_frame() + 100, psx_trace_frame() + 200); },
       [] { psx_lockstep_func_set_window(0, 0); }, true},
  };
  ASSERT_TRUE(psx_exec_quiet_transfer(&ctx, pc));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arm();
    EXPECT_EQ(psx_exec_quiet_transfer(&ctx, pc), !c.refused);
    c.disarm();
    EXPECT_TRUE(psx_exec_quiet_transfer(&ctx, pc));
  }
  psx_exec_set_active_and_kind(0);
  psx_exec_quiet = saved_quiet;
}

// Every register move of the text rewritten in RAM in its other form (ADDU
// for OR, OR for ADDU), the same work in the same cycles: the functions holding one no longer match what
// was translated, so no quiet call enters them and the interpreter runs them
// as the loop has them run.
TEST_F(QuietCallsTest, RewrittenTextKeepsItsCallsOnTheLoopsRoad) {
  looped_run(kQuietCallDepthMax);
  const Run untouched = looped_run(0);
  const Run by_loop = looped_run(kQuietCallDepthMax, {}, rewrite_register_moves);
  const Run rewritten = looped_run(0, {}, rewrite_register_moves);
  expect_same(by_loop.state, rewritten.state);
  expect_same_road(by_loop, rewritten);
  EXPECT_LT(rewritten.counts.calls, untouched.counts.calls);
}

}  // namespace
