#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/core.h"
#include "core/devices/device_table.h"
#include "fake_devices.h"
#include "machine_fixture.h"

namespace {

class Scheduler : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    install_fake_devices();
  }
  EventScheduler& s = psx_scheduler;

  // The state a charge starts from: the counter at 5000, the deadline
  // `deadline_ahead` cycles on (0: now), half a cycle of clock-scale fraction
  // carried, event runs counted.
  void enter_charge_state(uint32_t batch, uint32_t batch_limit, int32_t unit_depth, uint64_t deadline_ahead,
                          uint32_t scale) {
    psx_sched_zero();
    s.cycle = 5000;
    s.last_stepped = 5000;
    s.deadline = 5000 + deadline_ahead;
    s.batch = batch;
    s.batch_limit = batch_limit;
    s.unit_depth = unit_depth;
    s.clock_scale = scale;
    psx_sched_update_charge_special();
    s.scale_fraction = 0x8000;
    s.probe_armed = 1;
    s.probe_runs = 0;
  }
  void leave_charge_state() {
    s.probe_armed = 0;
    s.clock_scale = kClockScaleOne;
    s.scale_fraction = 0;
    psx_sched_update_charge_special();
  }
};

TEST_F(Scheduler, InsideTranslatedCodeTheBatchWaitsForTheBlockEnd) {
  psx_sched_set_deadline();
  s.unit_depth = 1;
  for (int i = 0; i < 300; ++i) psx_sched_charge_fast(1);
  EXPECT_EQ(s.cycle, 0u);
  EXPECT_EQ(s.batch, 300u);
  EXPECT_EQ(psx_sched_now(), 300u);
  psx_sched_flush();
  EXPECT_EQ(s.cycle, 300u);
  EXPECT_EQ(psx_sched_now(), s.cycle);
}

TEST_F(Scheduler, OutsideTranslatedCodeTheBatchFoldsAtTheDeadline) {
  s.deadline = 10;
  s.last_stepped = 0;
  for (int i = 0; i < 9; ++i) psx_sched_charge_fast(1);
  EXPECT_EQ(s.cycle, 0u);
  EXPECT_EQ(s.batch, 9u);
  psx_sched_charge_fast(1);
  EXPECT_EQ(s.cycle, 10u);
  EXPECT_EQ(s.batch, 0u);
  EXPECT_EQ(s.last_stepped, 10u) << "the fold ran the events";
  EXPECT_EQ(s.deadline, 10u + kMaxDeadlineDistance) << "nothing due: the deadline is capped";
}

TEST_F(Scheduler, ZeroDeadlineRunsEventsAtEveryCharge) {
  psx_sched_charge_fast(3);
  EXPECT_EQ(s.cycle, 3u);
  EXPECT_EQ(s.last_stepped, 3u);
  EXPECT_NE(s.deadline, 0u);
}

TEST_F(Scheduler, FarDeadlineFoldsEvery64CyclesWithoutRunningEvents) {
  psx_sched_set_deadline();
  for (int i = 0; i < 64; ++i) psx_sched_charge_fast(1);
  EXPECT_EQ(s.cycle, 64u);
  EXPECT_EQ(s.last_stepped, 0u);
}

// A load's combined charge against its two charges made one after the
// other: the same counter, batch, limit and event runs from every state the
// first charge can meet.
TEST_F(Scheduler, LoadChargeEqualsTheStepChargeThenTheAccessCharge) {
  struct State {
    const char* name;
    uint32_t batch, batch_limit;
    int32_t unit_depth;
    uint64_t deadline_ahead;  // 0: the deadline is now
    uint32_t scale;
    bool step;
  };
  const State states[] = {
      {"empty batch", 0, 0, 0, 1000, kClockScaleOne, true},
      {"batch below the limit", 10, 64, 0, 1000, kClockScaleOne, true},
      {"step reaches the limit", 63, 64, 0, 1000, kClockScaleOne, true},
      {"step's fold reaches the deadline", 63, 64, 0, 64, kClockScaleOne, true},
      {"deadline one cycle ahead", 0, 0, 0, 1, kClockScaleOne, true},
      {"deadline now", 0, 0, 0, 0, kClockScaleOne, true},
      {"access reaches the deadline", 3, 64, 0, 8, kClockScaleOne, true},
      {"inside translated code", 500, 0, 1, 1000, kClockScaleOne, true},
      {"batch about to wrap", 0xFFFFFFFEu, 0, 1, 1000, kClockScaleOne, true},
      {"no step cycle", 10, 64, 0, 1000, kClockScaleOne, false},
      {"scaled clock", 10, 64, 0, 1000, 0x18000, true},
  };
  struct Result {
    uint64_t cycle, runs, last_stepped, deadline;
    uint32_t batch, batch_limit, fraction;
  };
  auto run = [this](const State& st, bool combined) {
    enter_charge_state(st.batch, st.batch_limit, st.unit_depth, st.deadline_ahead, st.scale);
    if (combined) {
      psx_sched_charge_load(st.step, 7);
    } else {
      if (st.step) psx_sched_charge_fast(1);
      psx_mem_charge_cycles_scaled(7);
    }
    Result r{s.cycle, s.probe_runs, s.last_stepped, s.deadline, s.batch, s.batch_limit, s.scale_fraction};
    leave_charge_state();
    return r;
  };
  for (const State& st : states) {
    SCOPED_TRACE(st.name);
    Result two = run(st, false);
    Result one = run(st, true);
    EXPECT_EQ(one.cycle, two.cycle);
    EXPECT_EQ(one.runs, two.runs);
    EXPECT_EQ(one.last_stepped, two.last_stepped);
    EXPECT_EQ(one.deadline, two.deadline);
    EXPECT_EQ(one.batch, two.batch);
    EXPECT_EQ(one.batch_limit, two.batch_limit);
    EXPECT_EQ(one.fraction, two.fraction);
  }
}

// The one-cycle charge, inline test and full charge, against the fast
// charge of one cycle from every state the inline test tells apart.
TEST_F(Scheduler, OneCycleChargeEqualsTheFastCharge) {
  struct State {
    const char* name;
    uint32_t batch, batch_limit;
    int32_t unit_depth;
    uint64_t deadline_ahead;
    uint32_t scale;
  };
  const State states[] = {
      {"open batch with room", 10, 64, 0, 1000, kClockScaleOne},
      {"open batch at its limit", 63, 64, 0, 1000, kClockScaleOne},
      {"empty batch", 0, 0, 0, 1000, kClockScaleOne},
      {"empty batch, deadline two cycles ahead", 0, 0, 0, 2, kClockScaleOne},
      {"empty batch, deadline one cycle ahead", 0, 0, 0, 1, kClockScaleOne},
      {"empty batch, deadline now", 0, 0, 0, 0, kClockScaleOne},
      {"empty batch inside translated code", 0, 0, 1, 1000, kClockScaleOne},
      {"empty batch at a depth below 0", 0, 0, -1, 1000, kClockScaleOne},
      {"open batch at its limit at a depth below 0", 63, 64, -1, 1000, kClockScaleOne},
      {"batch past its limit inside translated code", 100, 64, 1, 1000, kClockScaleOne},
      {"batch about to wrap", 0xFFFFFFFFu, 0, 1, 1000, kClockScaleOne},
      {"scaled clock", 10, 64, 0, 1000, 0x18000},
  };
  auto run = [this](const State& st, bool one) {
    enter_charge_state(st.batch, st.batch_limit, st.unit_depth, st.deadline_ahead, st.scale);
    if (one) {
      psx_sched_charge_one();
    } else {
      psx_sched_charge_fast(1);
    }
    const std::vector<uint64_t> r{s.cycle, s.probe_runs, s.last_stepped, s.deadline, s.batch, s.batch_limit,
                                  s.scale_fraction};
    leave_charge_state();
    return r;
  };
  for (const State& st : states) {
    SCOPED_TRACE(st.name);
    EXPECT_EQ(run(st, true), run(st, false));
  }
}

TEST_F(Scheduler, BatchWrapLosesNoCycle) {
  psx_sched_set_deadline();
  s.unit_depth = 1;
  psx_sched_charge_fast(0xFFFFFFF0u);
  psx_sched_charge_fast(0x20);
  EXPECT_EQ(s.batch, 0u);
  EXPECT_EQ(s.cycle, 0xFFFFFFF0ull + 0x20);
  s.unit_depth = 0;
  psx_sched_charge_fast(5);
  psx_sched_charge(0xFFFFFFFFu);
  EXPECT_EQ(psx_sched_now(), 0xFFFFFFF0ull + 0x20 + 5 + 0xFFFFFFFF);
}

TEST_F(Scheduler, ClockMultiplierTwoChargesOneCycleForTwo) {
  psx_sched_set_clock_multiplier(2);
  EXPECT_EQ(s.clock_scale, 0x8000u);
  psx_sched_set_deadline();
  psx_sched_charge_fast(1);
  EXPECT_EQ(psx_sched_now(), 0u);
  psx_sched_charge_fast(1);
  EXPECT_EQ(psx_sched_now(), 1u);
  EXPECT_EQ(s.batch, 0u);
  EXPECT_EQ(s.scale_fraction, 0u);
}

TEST_F(Scheduler, InStepChargesOnlyAdvanceTheCounter) {
  s.in_step = 1;
  psx_sched_update_charge_special();
  psx_sched_charge_fast(7);
  psx_sched_charge(5);
  EXPECT_EQ(s.cycle, 12u);
  EXPECT_EQ(s.last_stepped, 0u);
  s.in_step = 0;
  psx_sched_update_charge_special();
}

TEST_F(Scheduler, ChunkEndingOnAnEventIsSteppedAsNMinusOneThenOne) {
  FakeDevices& d = fake_devices();
  d.record_sio = true;
  d.sio_next = 100;
  psx_sched_charge(250);
  // 99 + 1 up to the SIO event, then the rest; one-cycle events are stepped once.
  std::vector<uint32_t> expected = {99, 1, 150};
  EXPECT_EQ(d.sio_steps, expected);
  d.sio_steps.clear();
  d.sio_next = 1;
  psx_sched_set_deadline();
  psx_sched_charge(3);
  expected = {1, 2};
  EXPECT_EQ(d.sio_steps, expected);
}

uint32_t sio_queries = 0;
uint32_t counted_sio_next() {
  ++sio_queries;
  return fake_devices().sio_next;
}

// With every polled device counting down, a step in which none reaches its
// event keeps the next-event answer; a register access or a step that reaches
// an event has the devices asked again, and a kept answer is what asking
// would give.
TEST_F(Scheduler, AQuietStepKeepsTheNextEventUntilSomethingMayChangeIt) {
  DeviceEntry sio = device_table[kSlotSio];
  sio.cycles_to_next_event = counted_sio_next;
  sio.events_count_down = true;
  device_table_register(kSlotSio, sio);
  DeviceEntry dma = device_table[kSlotDma];
  dma.events_count_down = true;
  device_table_register(kSlotDma, dma);
  FakeDevices& d = fake_devices();
  d.record_sio = true;
  d.sio_next = 1000;
  const uint32_t first = psx_sched_set_deadline();
  sio_queries = 0;

  s.deadline = 0;  // the next charge runs the events
  psx_sched_charge(300);
  EXPECT_EQ(sio_queries, 0u) << "the answer at cycle 0, then counted down";
  EXPECT_EQ(d.sio_steps, std::vector<uint32_t>{300});
  const uint32_t kept = psx_sched_set_deadline();
  EXPECT_EQ(kept, first - 300);
  EXPECT_EQ(sio_queries, 0u);
  devices_events_changed();
  EXPECT_EQ(psx_sched_set_deadline(), kept) << "asking gives the kept answer";
  EXPECT_EQ(sio_queries, 1u);

  psx_io_write32(0x1F801040, 0);  // the serial port's data register
  sio_queries = 0;
  psx_sched_set_deadline();
  EXPECT_EQ(sio_queries, 1u) << "after a register access";

  sio_queries = 0;
  s.deadline = 0;
  psx_sched_charge(700);  // reaches the event
  EXPECT_EQ(d.sio_next, kNoDeviceEvent);
  EXPECT_EQ(sio_queries, 1u) << "the run's deadline, after the step that reached the event";
}

TEST_F(Scheduler, DeadlineIsNeverMoreThan0x4000Ahead) {
  EXPECT_EQ(psx_sched_set_deadline(), kMaxDeadlineDistance);
  fake_devices().sio_next = 0;
  EXPECT_EQ(psx_sched_set_deadline(), 1u) << "an event due now is one cycle away";
  fake_devices().sio_next = 300;
  EXPECT_EQ(psx_sched_set_deadline(), 300u);
}

TEST_F(Scheduler, ResetAfterLoadStepsOnlyTheCyclesChargedSinceTheLoad) {
  s.cycle = 1000000;
  psx_sched_reset_after_load(&ctx, 0);
  EXPECT_EQ(ctx.muldiv_ready_cycle, 1000000u);
  EXPECT_EQ(ctx.load_pending_target, kLoadNoTarget);
  uint32_t accum = psx_vblank_accum_get();
  psx_sched_charge_fast(5);
  EXPECT_EQ(psx_vblank_accum_get(), accum + 5);
}

TEST_F(Scheduler, ProfilerReportsWholePeriodsPassed) {
  static uint32_t periods_seen;
  static int calls;
  periods_seen = 0;
  calls = 0;
  psx_sched_set_profiler_period(100);
  s.profiler_callback = [](uint64_t, uint32_t periods) {
    periods_seen += periods;
    ++calls;
  };
  psx_sched_charge(1);  // schedules the first period
  psx_sched_charge(450);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(periods_seen, 4u);
  psx_sched_set_profiler_period(0);
  s.profiler_callback = nullptr;
}

TEST_F(Scheduler, WatchModeFreezesDevicesAndChecksTheBudgetEvery0x4000) {
  static uint64_t reported;
  reported = 0;
  SchedulerCheckpoint cp;
  psx_sched_charge(10);
  ASSERT_EQ(psx_sched_watch_begin(&cp, 0x5000, [](uint64_t budget) { reported = budget; }), 1);
  EXPECT_EQ(psx_sched_watch_begin(&cp, 1, nullptr), 0) << "modes exclude each other";
  for (int i = 0; i < 10; ++i) psx_sched_charge(kVblankCyclesNtsc);
  EXPECT_EQ(psx_vblank_accum_get(), 10u) << "no device moved";
  EXPECT_EQ(reported, 0x5000u);
  EXPECT_EQ(s.renderpass_active, 1u);
  psx_sched_watch_end(&cp);
  EXPECT_EQ(s.renderpass_active, 0u);
  EXPECT_EQ(s.cycle, 10u);
}

TEST_F(Scheduler, BudgetModeStopsWhenUsedUp) {
  SchedulerCheckpoint cp;
  ASSERT_EQ(psx_sched_budget_begin(&cp, 100), 1);
  psx_sched_add_cycles(50);
  EXPECT_EQ(psx_sched_budget_used(), 50u);
  psx_sched_add_cycles(0x4000);
  EXPECT_EQ(s.run_until_active, 0u);
  EXPECT_EQ(psx_sched_budget_end(&cp), 0) << "used up: the counter is kept";
  EXPECT_EQ(s.cycle, 0x4000u + 50);
}

// ---- VBlank and the audio sample hook, on the real timeline ----

int frames;
int hooks;
std::set<uint64_t> hook_cycles;

void count_frame() { ++frames; }
void count_hook() {
  ++hooks;
  hook_cycles.insert(psx_sched_now());
}

TEST_F(Scheduler, TenNtscFramesGiveTenCallbacksAndASampleEvery768Cycles) {
  frames = 0;
  hooks = 0;
  hook_cycles.clear();
  set_fake_frame_callback(count_frame);
  psx_vblank_set_sample_hook(count_hook);
  fake_devices().spucnt = 1u << 6;
  uint64_t total = 10ull * kVblankCyclesNtsc;
  for (uint64_t charged = 0; charged < total; charged += 1000) {
    psx_sched_charge_fast(uint32_t(std::min<uint64_t>(1000, total - charged)));
  }
  psx_sched_flush_and_run();
  EXPECT_EQ(frames, 10);
  EXPECT_EQ(hook_cycles.size(), 7350u) << "one sample point per 768 cycles";
  EXPECT_EQ(hooks, 7350 + 10) << "VBlank calls the hook too, on a sample boundary";
  EXPECT_EQ(psx_vblank_counters().boundary_disagreements, 0u);
  EXPECT_EQ(psx_memory_map.i_stat & 1, 1u);
  set_fake_frame_callback(nullptr);
}

TEST_F(Scheduler, SampleHookOnlyAtVblankWhileTheSpuInterruptIsOff) {
  frames = 0;
  hooks = 0;
  set_fake_frame_callback(count_frame);
  psx_vblank_set_sample_hook(count_hook);
  for (int i = 0; i < 2 * 565; ++i) psx_sched_charge_fast(1000);
  psx_sched_flush_and_run();
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(hooks, 2);
  EXPECT_EQ(psx_spu_sample_next_event(), kNoDeviceEvent);
  set_fake_frame_callback(nullptr);
}

// A frame a card exchange holds back comes out at the same cycle whether the
// devices step one cycle at a time (conservative stepping) or in chunks up
// to their events: when the serial port's event ends the exchange, when a
// register access does, when the hold runs out ten frames after the last
// activity, and later when the event notes new activity.
TEST_F(Scheduler, AHeldFrameComesOutAtTheCycleItsReleaseComes) {
  constexpr uint64_t kFrame = kVblankCyclesNtsc;
  constexpr uint64_t kHold = 10 * kFrame;
  constexpr uint32_t kCharge = 96;  // divides a frame
  constexpr uint32_t kEvent = kVblankCyclesNtsc + 5000;
  constexpr uint64_t kWrite = kFrame + 30 * kCharge;  // before the event
  struct Case {
    const char* name;
    bool event_ends_exchange, event_notes_activity;
    uint64_t release_write;  // the cycle of the access ending the exchange; 0 none
    uint64_t frame_cycle;
    int frames;  // the frames due by then, all let go at once
  };
  const Case cases[] = {
      {"the serial event ends the exchange", true, false, 0, kEvent, 1},
      {"a register access ends it", false, false, kWrite, kWrite, 1},
      {"the hold runs out", false, false, 0, kHold, 10},
      {"new activity holds it longer", false, true, 0, kEvent + kHold, 11},
  };
  static uint64_t frame_at;
  for (const Case& c : cases) {
    uint64_t seen_stepping_each_cycle = 0;  // the guest's time when the frame was out
    for (const uint32_t conservative : {1u, 0u}) {
      SCOPED_TRACE(testing::Message() << c.name << (conservative ? ", conservative" : ", in chunks"));
      psx_sched_zero();
      s.conservative = conservative;
      psx_sched_update_charge_special();
      FakeDevices& d = fake_devices();
      d = FakeDevices{};
      d.sio_exchange = true;
      d.sio_next = kEvent;
      d.sio_event_ends_exchange = c.event_ends_exchange;
      d.sio_event_notes_activity = c.event_notes_activity;
      psx_vblank_reset();
      frames = 0;
      frame_at = 0;
      set_fake_frame_callback([] {
        ++frames;
        frame_at = psx_scheduler.cycle;
      });
      while (frames == 0 && s.cycle < 2 * kHold) {
        if (c.release_write && s.cycle == c.release_write) {
          // As the I/O dispatch makes the register write ending it.
          psx_sched_flush_and_run();
          d.sio_exchange = false;
          devices_events_changed();
        }
        psx_sched_charge(kCharge);
      }
      EXPECT_EQ(frames, c.frames);
      EXPECT_EQ(frame_at, c.frame_cycle);
      if (conservative) seen_stepping_each_cycle = s.cycle;
      EXPECT_EQ(s.cycle, seen_stepping_each_cycle) << "the guest sees it after the same charge";
      if (c.release_write) {
        EXPECT_EQ(psx_sched_set_deadline(), kEvent - s.cycle) << "then the serial port's event is the nearest again";
      }
    }
  }
  s.conservative = 0;
  psx_sched_update_charge_special();
  set_fake_frame_callback(nullptr);
}

TEST_F(Scheduler, SampleEventsAreAskedForOnlyWithAHookAndTheSpuInterruptOn) {
  struct Case {
    void (*hook)();
    uint16_t spucnt;
    uint32_t next;
  };
  const Case cases[] = {
      {nullptr, 0, kNoDeviceEvent},
      {nullptr, 1u << 6, kNoDeviceEvent},
      {count_hook, 0, kNoDeviceEvent},
      {count_hook, 1u << 6, 768 - 100},
  };
  for (const Case& c : cases) {
    psx_vblank_set_sample_hook(c.hook);
    fake_devices().spucnt = c.spucnt;
    s.cycle = 768 * 3 + 100;
    EXPECT_EQ(psx_spu_sample_next_event(), c.next) << (c.hook != nullptr) << " " << c.spucnt;
  }
  psx_vblank_set_sample_hook(nullptr);
}

TEST_F(Scheduler, ConservativeSteppingStepsEveryCycle) {
  FakeDevices& d = fake_devices();
  d.record_sio = true;
  s.conservative = 1;
  psx_sched_update_charge_special();
  psx_sched_charge_fast(3);
  s.conservative = 0;
  psx_sched_update_charge_special();
  std::vector<uint32_t> expected = {1, 1, 1};
  EXPECT_EQ(d.sio_steps, expected);
  EXPECT_EQ(s.deadline, 0u);
  EXPECT_EQ(s.last_stepped, 3u);
}

// Every writer of an input of the charging word keeps the word up to date,
// so that the fast charges never batch while charging is special.
uint32_t charge_special_in_frame = 0;
void note_charge_special() { charge_special_in_frame = psx_scheduler.charge_special; }

TEST_F(Scheduler, ChargeSpecialFollowsEachInput) {
  uint32_t attached = 0;
  struct Input {
    const char* name;
    void (*set)(bool on, uint32_t* attached);
  };
  const Input inputs[] = {
      {"clock scale", [](bool on, uint32_t*) { psx_sched_set_clock_multiplier(on ? 2 : 1); }},
      {"conservative",
       [](bool on, uint32_t*) {
         psx_scheduler.conservative = on;
         psx_sched_update_charge_special();
       }},
      {"replay",
       [](bool on, uint32_t*) {
         psx_recorder_replaying = on;
         psx_sched_update_charge_special();
       }},
      {"attached count",
       [](bool on, uint32_t* count) {
         if (!on) return psx_sched_zero();
         SchedulerCheckpoint cp;
         ASSERT_EQ(psx_sched_budget_begin(&cp, 0), 1);
         cp.attached_count = count;
         psx_sched_budget_end(&cp);
       }},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    input.set(true, &attached);
    EXPECT_NE(s.charge_special, 0u);
    s.unit_depth = 1;
    const uint64_t batch = s.batch;
    psx_sched_charge_fast(4);
    EXPECT_EQ(s.batch, batch) << "a special charge never grows the batch";
    input.set(false, &attached);
    EXPECT_EQ(s.charge_special, 0u);
    psx_sched_zero();
  }
  // A device step in progress: the frame callback runs inside the VBlank event.
  set_fake_frame_callback(note_charge_special);
  charge_special_in_frame = 0;
  psx_sched_charge(kVblankCyclesNtsc);
  set_fake_frame_callback(nullptr);
  EXPECT_NE(charge_special_in_frame, 0u);
  EXPECT_EQ(s.charge_special, 0u);
}

// While charging is special the fast charge's batch test must fail on the
// limit alone: the open batch's limit is held aside and comes back, with
// whatever lowered it meanwhile, when charging turns plain on that batch.
TEST_F(Scheduler, ASpecialStretchHoldsTheOpenBatchsLimitAside) {
  psx_sched_set_deadline();
  psx_sched_charge_one();
  ASSERT_EQ(s.batch, 1u);
  const uint32_t limit = s.batch_limit;
  ASSERT_GT(limit, 2u);
  auto set_replaying = [](bool on) {
    psx_recorder_replaying = on;
    psx_sched_update_charge_special();
  };

  set_replaying(true);
  EXPECT_EQ(s.batch_limit, 0u);
  EXPECT_FALSE(psx_sched_try_charge_one());
  EXPECT_EQ(s.batch, 1u);
  SchedulerCheckpoint cp;
  ASSERT_EQ(psx_sched_budget_begin(&cp, 0), 1);
  EXPECT_EQ(cp.batch_limit, limit) << "a checkpoint keeps the batch's own limit";
  psx_sched_budget_end(&cp);
  EXPECT_EQ(s.batch_limit, 0u);
  set_replaying(false);
  EXPECT_EQ(s.batch_limit, limit);

  set_replaying(true);
  psx_sched_run_at_next_charge();
  set_replaying(false);
  EXPECT_EQ(s.batch_limit, 2u) << "the next charge folds and runs the events";

  set_replaying(true);
  psx_sched_flush();
  set_replaying(false);
  EXPECT_EQ(s.batch, 0u);
  EXPECT_EQ(s.batch_limit, 0u) << "a batch folded meanwhile takes no limit back";
}

// While the access recorder replays, charges leave the counter alone, or
// move only the counter a scheduler shadow borrows.
TEST_F(Scheduler, ReplayChargesMoveOnlyAShadowCounter) {
  EXPECT_EQ(psx_sched_shadow_begin(1000), 0) << "only while replaying";
  psx_recorder_replaying = 1;
  psx_sched_update_charge_special();
  psx_sched_set_deadline();
  s.unit_depth = 1;
  psx_sched_charge_fast(5);
  psx_sched_charge(3);
  EXPECT_EQ(psx_sched_now(), 0u);
  ASSERT_EQ(psx_sched_shadow_begin(1000), 1);
  EXPECT_EQ(psx_sched_shadow_begin(2000), 0) << "one shadow at a time";
  psx_sched_charge_fast(5);
  psx_sched_charge(3);
  EXPECT_EQ(s.batch, 0u);
  EXPECT_EQ(s.cycle, 1008u);
  EXPECT_EQ(s.last_stepped, 0u) << "no device moves";
  EXPECT_EQ(psx_sched_shadow_end(), 1008u);
  EXPECT_EQ(s.cycle, 0u);
  psx_recorder_replaying = 0;
  psx_sched_update_charge_special();
}

// The live run's open batch is already in the shadow's start cycle: the
// shadow's charges do not fold it in again, and the live run keeps it.
TEST_F(Scheduler, AShadowSetsTheLiveBatchAsideAndGivesItBack) {
  s.batch = 7;
  s.batch_limit = 50;
  psx_recorder_replaying = 1;
  psx_sched_update_charge_special();
  ASSERT_EQ(psx_sched_shadow_begin(psx_sched_now()), 1);
  psx_sched_charge(3);
  EXPECT_EQ(psx_sched_shadow_end(), 10u) << "the start and the shadow's own 3 cycles";
  EXPECT_EQ(s.cycle, 0u);
  EXPECT_EQ(s.batch, 7u);
  EXPECT_EQ(s.batch_limit, 0u) << "held aside while charging is special";
  psx_recorder_replaying = 0;
  psx_sched_update_charge_special();
  EXPECT_EQ(s.batch_limit, 50u);
}

}  // namespace
