// The event scheduler and its cycle accounting: the batch, the charges and
// the fold that translated code and the interpreter go through, over its
// state and the charges translated code calls (event_scheduler.h).
#pragma once

#include <cstdint>

#include "core/exec/translated_words.h"
#include "core/timing/event_scheduler.h"

struct GuestContext;

constexpr uint64_t kMaxDeadlineDistance = 0x4000;

struct SchedulerCheckpoint {
  uint64_t cycle;
  uint64_t deadline;
  uint32_t batch;
  uint32_t batch_limit;
  uint32_t* attached_count;
  uint32_t attached_value;
  uint32_t in_step;
  int32_t unit_depth;
  uint32_t scale_fraction;
  uint32_t gate_open;
  uint32_t gate_holds;
};

// Inline: entry rings, interrupt checks and the device table read it at every
// function entry and event run.
inline uint64_t psx_sched_now() {
  const EventScheduler& s = psx_scheduler;
  return s.cycle + s.batch + (s.attached_count ? *s.attached_count : 0);
}

void psx_sched_flush_and_run();
// The same for a read whose answer only a device event can change: when
// stepping the devices up to now would reach no event and do nothing but count
// down, they are left where they are for the next run, which steps them over
// the same events at the same cycles.
void psx_sched_flush_and_run_for_event_read();
uint32_t psx_sched_set_deadline();
// Brings the deadline forward so that the next charge runs the events; not
// in watch or budget mode, whose deadline paces the budget test, nor during
// a run, which sets the deadline when it ends.
void psx_sched_run_at_next_charge();
uint32_t psx_sched_next_event_masked();
void psx_sched_set_conservative();
int psx_sched_watch_begin(SchedulerCheckpoint* cp, uint64_t budget, void (*callback)(uint64_t));
void psx_sched_watch_end(SchedulerCheckpoint* cp);
int psx_sched_budget_begin(SchedulerCheckpoint* cp, uint64_t budget);
uint64_t psx_sched_budget_used();
int psx_sched_budget_end(SchedulerCheckpoint* cp);
void psx_sched_zero();
void psx_sched_reset_hook();
void psx_sched_reset_after_load(GuestContext* ctx, int timing_restored);
void psx_sched_update_charge_special();
// The guest cycle profiler's period, 0 for off.
void psx_sched_set_profiler_period(uint32_t period);
// The render-pass flag, which the watch mode sets for its span.
void psx_sched_set_renderpass_active(bool on);
// The periodic hooks' marks: a run at or past one calls its hook.
void psx_sched_set_hook_marks(uint64_t hook_64k_next, uint64_t hook_1m_next);
int psx_sched_shadow_begin(uint64_t start);
uint64_t psx_sched_shadow_end();

// psx_sched_charge, inline for the hottest callers: fold the batch, then add
// and run the events when due.
inline void psx_sched_charge_inline(uint32_t n) {
  EventScheduler& s = psx_scheduler;
  auto run_if_due = [] {
    if (psx_sched_events_due()) psx_sched_run_events();
  };
  if (s.batch) {
    uint32_t b = s.batch;
    s.batch = 0;
    s.batch_limit = 0;
    uint32_t sum = n + b;
    if (sum < n) {
      s.cycle += b;
      run_if_due();
    } else {
      n = sum;
    }
  }
  if (n == 0) return;
  if (s.conservative | psx_recorder_replaying) return psx_sched_add_cycles(n);
  s.cycle += n;
  run_if_due();
}

// Converts n CPU-side cycles through the clock scale, carrying the fraction.
inline uint32_t psx_sched_scale(uint32_t n) {
  EventScheduler& s = psx_scheduler;
  if (s.clock_scale == kClockScaleOne) return n;
  uint64_t v = uint64_t(n) * s.clock_scale + s.scale_fraction;
  s.scale_fraction = uint32_t(v & 0xFFFF);
  return uint32_t(v >> 16);
}

// Out-of-line parts of the fast charge (the others in event_scheduler.h).
void psx_sched_charge_scaled(uint32_t n);
// The fast charge while charging is special (EventScheduler::charge_special).
void psx_sched_charge_special(uint32_t n);

// Cycles from now to the deadline. The clock never comes near 2^63, so the
// distance is a signed difference: one test for a deadline reached or next.
inline int64_t psx_sched_deadline_ahead() {
  const EventScheduler& s = psx_scheduler;
  return int64_t(s.deadline - s.cycle);
}

// The limit of a batch opened `ahead` cycles before the deadline, when that
// is more than 1: at most kBatchLimitMax.
inline uint32_t psx_sched_batch_limit_ahead(int64_t ahead) {
  return uint32_t(ahead < int64_t(kBatchLimitMax) ? ahead : int64_t(kBatchLimitMax));
}

// The limit of a batch opened now: the cycles to the deadline, at least 1
// and at most kBatchLimitMax.
inline uint32_t psx_sched_batch_limit() {
  const int64_t ahead = psx_sched_deadline_ahead();
  return ahead <= 1 ? 1 : psx_sched_batch_limit_ahead(ahead);
}

// The fast charge's batch with charging plain: grow it, fold at its limit.
inline void psx_sched_charge_batch(uint32_t n) {
  EventScheduler& s = psx_scheduler;
  uint32_t sum = s.batch + n;
  if (sum >= n) {  // no 32-bit wrap
    if (s.unit_depth > 0) {
      s.batch = sum;
      return;
    }
    if (s.batch == 0) s.batch_limit = psx_sched_batch_limit();
    if (sum < s.batch_limit) {
      s.batch = sum;
      return;
    }
  }
  psx_sched_fold(n);
}

// The batch protocol: the fast charge that every CPU-side cycle goes through.
inline void psx_sched_charge_fast(uint32_t n) {
  if (psx_scheduler.charge_special) [[unlikely]] return psx_sched_charge_special(n);
  psx_sched_charge_batch(n);
}

// psx_sched_charge_fast(1) with no call, when charging is plain and the
// cycle fits in the batch: the open one first, then one this opens outside
// translated code (a load's charge leaves none open) or one inside it. False
// when it changed nothing and psx_sched_charge_one_full is still to be made.
[[gnu::always_inline]] inline bool psx_sched_try_charge_one() {
  EventScheduler& s = psx_scheduler;
  const uint32_t batch = s.batch;
  const uint32_t sum = batch + 1;
  // The limit is 0 while charging is special, so this test fails then.
  if (sum > 1 && sum < s.batch_limit) [[likely]] {
    s.batch = sum;
    return true;
  }
  // The depth and the special word as one: 0 for plain charging outside
  // translated code. A depth below 0 takes the full charge.
  const uint64_t depth_and_special = psx_sched_depth_and_special();
  if ((depth_and_special | batch) == 0) {
    // Where the limit would be 1, the charge folds at once.
    const int64_t ahead = psx_sched_deadline_ahead();
    if (ahead <= 1) [[unlikely]] return false;
    s.batch_limit = psx_sched_batch_limit_ahead(ahead);
  } else if (!psx_sched_depth_and_special_plain_inside(depth_and_special) || sum == 0) [[unlikely]] {
    return false;
  }
  s.batch = sum;
  return true;
}

// psx_sched_charge_fast(1) out of line, for the rare cases of the test above:
// its callers' common path then makes no call and saves no registers for one.
[[gnu::cold]] void psx_sched_charge_one_full();

// psx_sched_charge_fast(1), with its commonest case first.
inline void psx_sched_charge_one() {
  if (!psx_sched_try_charge_one()) [[unlikely]] psx_sched_charge_one_full();
}

// The two charges of a load in one: the step's cycle through the fast
// charge when `step_cycle`, then `access` cycles through the clock scale with
// psx_sched_charge's semantics. When the first would only grow the batch,
// both land in the one fold the second makes.
[[gnu::always_inline]] inline void psx_sched_charge_load(bool step_cycle, uint32_t access) {
  EventScheduler& s = psx_scheduler;
  uint32_t batch = s.batch;
  bool plain = s.charge_special == 0;
  if (step_cycle && plain) {
    uint32_t limit = s.batch_limit;
    if (batch == 0) limit = psx_sched_batch_limit();
    plain = batch + 1 != 0 && (s.unit_depth > 0 || batch + 1 < limit);
    ++batch;
  }
  const uint32_t total = batch + access;
  if (!plain || total < access) [[unlikely]] {
    if (step_cycle) psx_sched_charge_fast(1);
    const uint32_t n = psx_sched_scale(access);
    if (n) psx_sched_charge_inline(n);
    return;
  }
  if (batch) {
    s.batch = 0;
    s.batch_limit = 0;
  }
  s.cycle += total;
  if (psx_sched_events_due()) psx_sched_run_events();
}
