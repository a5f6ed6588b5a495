// The event scheduler's state and the charges translated code makes: the
// batch, the deadline test, the fold at the batch's limit and the event run.
// The rest of the scheduler is in scheduler.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t kClockScaleOne = 0x10000;
constexpr uint32_t kBatchLimitMax = 64;

struct GateCondition {
  uint32_t address;  // physical
  uint32_t width;
  uint32_t mask;
  uint32_t value;
};
constexpr uint32_t kMaxGateConditions = 8;

struct EventScheduler {
  uint64_t cycle;
  uint32_t batch;
  uint32_t batch_limit;  // 0 while charge_special is non-zero
  int32_t unit_depth;
  // Non-zero while a charge cannot simply grow the batch: a clock scale
  // other than 1, conservative stepping, the access recorder replaying, a
  // device step in progress or an attached count. Every writer of those
  // calls psx_sched_update_charge_special. Beside unit_depth, so that the
  // charges of translated code read both as one word.
  uint32_t charge_special;
  uint32_t* attached_count;
  uint32_t in_step;
  uint64_t deadline;  // 0 = run events at the next charge
  uint64_t last_stepped;
  uint32_t conservative;
  uint8_t shadow_active;
  uint64_t shadow_saved_cycle;
  uint32_t shadow_saved_batch;  // the live run's open batch, set aside with its limit
  uint32_t shadow_saved_batch_limit;
  uint32_t run_until_active;
  uint32_t renderpass_active;  // written through psx_sched_set_renderpass_active
  uint64_t budget;
  uint64_t budget_base;
  void (*budget_callback)(uint64_t budget);
  uint8_t budget_stop;
  uint8_t budget_reached;
  uint32_t profiler_period;  // written through psx_sched_set_profiler_period
  void (*profiler_callback)(uint64_t now, uint32_t periods);
  uint64_t profiler_next;
  uint32_t probe_armed;
  uint64_t probe_runs;
  // The periodic hooks' marks and the sooner of the two, which the checks
  // that a run would only count down compare once. Written through
  // psx_sched_set_hook_marks.
  uint64_t hook_64k_next;
  uint64_t hook_1m_next;
  uint64_t hook_next;
  // Guest clock multiplier.
  uint32_t clock_scale;  // 16.16
  uint32_t scale_fraction;
  uint32_t clock_multiplier;
  uint32_t effective_multiplier;
  uint32_t gate_by_mod;
  uint32_t gate_open;
  uint32_t (*gate_reader)(uint32_t address, uint32_t width);
  uint32_t gate_count;
  GateCondition gate_conditions[kMaxGateConditions];
  uint32_t gate_holds;
  // Non-zero while a quiet read cannot take its inline road for the
  // scheduler's own reasons: charging special, a watch or budget mode, a
  // render pass (whose check the guarded read makes) or the guest profiler.
  // Kept by psx_sched_update_charge_special and the writers of those, so
  // that the road reads one word.
  uint32_t event_read_special;
};

extern EventScheduler psx_scheduler;

// unit_depth and charge_special read as one word, the depth in its low half:
// 0 while charging is plain outside translated code.
static_assert(offsetof(EventScheduler, charge_special) == offsetof(EventScheduler, unit_depth) + 4);
static_assert(std::endian::native == std::endian::little);
inline uint64_t psx_sched_depth_and_special() {
  uint64_t w;
  std::memcpy(&w, reinterpret_cast<const char*>(&psx_scheduler) + offsetof(EventScheduler, unit_depth), sizeof w);
  return w;
}
// Whether charging is plain inside translated code: the depth above 0 and
// charge_special 0.
inline bool psx_sched_depth_and_special_plain_inside(uint64_t w) { return w - 1 < uint64_t(INT32_MAX); }
inline bool psx_sched_charging_plain_inside() {
  return psx_sched_depth_and_special_plain_inside(psx_sched_depth_and_special());
}

void psx_sched_charge(uint32_t n);
void psx_sched_add_cycles(uint32_t n);
void psx_sched_flush();
void psx_sched_run_events();
// Out-of-line parts of the fast charge: an attached count, the fold of the
// batch at its limit.
void psx_sched_charge_attached(uint32_t n);
void psx_sched_fold(uint32_t n);

// Whether the counter at `cycle` has reached the deadline. A deadline of 0
// (run events at the next charge) is reached at every cycle, so one unsigned
// compare covers it.
inline bool psx_sched_deadline_reached(uint64_t cycle) { return cycle >= psx_scheduler.deadline; }

inline bool psx_sched_events_due() {
  const EventScheduler& s = psx_scheduler;
  return !s.in_step && psx_sched_deadline_reached(s.cycle);
}
