// Event scheduler and cycle accounting, clock multiplier, interrupts, VBlank,
// root counters and the CPU timing model.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/exec/exec.h"
#include "core/run/guest_context.h"
#include "core/timing/device_events.h"

// ---- Event scheduler ----

constexpr uint32_t kClockScaleOne = 0x10000;
constexpr uint64_t kMaxDeadlineDistance = 0x4000;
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
  uint32_t batch_limit;
  int32_t unit_depth;
  uint32_t* attached_count;
  uint32_t in_step;
  uint64_t deadline;  // 0 = run events at the next charge
  uint64_t last_stepped;
  uint32_t conservative;
  // Non-zero while a charge cannot simply grow the batch: a clock scale
  // other than 1, conservative stepping, the access recorder replaying, a
  // device step in progress or an attached count. Every writer of those
  // calls psx_sched_update_charge_special.
  uint32_t charge_special;
  uint8_t shadow_active;
  uint64_t shadow_saved_cycle;
  uint32_t run_until_active;
  uint32_t renderpass_active;
  uint64_t budget;
  uint64_t budget_base;
  void (*budget_callback)(uint64_t budget);
  uint8_t budget_stop;
  uint8_t budget_reached;
  uint32_t profiler_period;
  void (*profiler_callback)(uint64_t now, uint32_t periods);
  uint64_t profiler_next;
  uint32_t probe_armed;
  uint64_t probe_runs;
  uint64_t hook_64k_next;
  uint64_t hook_1m_next;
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
};

extern EventScheduler psx_scheduler;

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

uint64_t psx_sched_now();
void psx_sched_charge(uint32_t n);
void psx_sched_add_cycles(uint32_t n);
void psx_sched_flush();
void psx_sched_flush_and_run();
void psx_sched_run_events();
uint32_t psx_sched_set_deadline();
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
int psx_sched_shadow_begin(uint64_t start);
uint64_t psx_sched_shadow_end();

// psx_sched_charge, inline for the hottest callers: fold the batch, then add
// and run the events when due.
inline bool psx_sched_events_due() {
  const EventScheduler& s = psx_scheduler;
  return !s.in_step && (s.deadline == 0 || s.cycle >= s.deadline);
}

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

// Out-of-line parts of the fast charge.
void psx_sched_charge_scaled(uint32_t n);
void psx_sched_charge_attached(uint32_t n);
void psx_sched_fold(uint32_t n);
// The fast charge while charging is special (EventScheduler::charge_special).
void psx_sched_charge_special(uint32_t n);

// The fast charge's batch with charging plain: grow it, fold at its limit.
inline void psx_sched_charge_batch(uint32_t n) {
  EventScheduler& s = psx_scheduler;
  uint32_t sum = s.batch + n;
  if (sum >= n) {  // no 32-bit wrap
    if (s.unit_depth > 0) {
      s.batch = sum;
      return;
    }
    if (s.batch == 0) {
      uint64_t ahead = s.deadline - s.cycle;
      s.batch_limit = s.cycle >= s.deadline ? 1 : uint32_t(ahead < kBatchLimitMax ? ahead : kBatchLimitMax);
    }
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

// psx_sched_charge_fast(1), with its commonest case first: charging plain and
// a batch already open with room for the cycle.
inline void psx_sched_charge_one() {
  EventScheduler& s = psx_scheduler;
  const uint32_t sum = s.batch + 1;
  if (s.charge_special == 0 && sum > 1 && sum < s.batch_limit) [[likely]] {
    s.batch = sum;
    return;
  }
  psx_sched_charge_fast(1);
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
    if (batch == 0) {
      const uint64_t ahead = s.deadline - s.cycle;
      limit = s.cycle >= s.deadline ? 1 : uint32_t(ahead < kBatchLimitMax ? ahead : kBatchLimitMax);
    }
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

// ---- Guest clock multiplier and its gate ----

void psx_sched_set_clock_multiplier(uint32_t m);
void psx_sched_set_mod_gate(int on);
int psx_sched_set_gate_open(int open);
void psx_sched_set_gate_reader(uint32_t (*reader)(uint32_t address, uint32_t width));
int psx_sched_add_gate_condition(uint32_t address, uint32_t width, uint32_t mask, uint32_t value);
void psx_sched_clear_gate_conditions();
void psx_sched_gate_poll();
uint32_t psx_sched_clock_multiplier();
void psx_sched_recompute_multiplier();
struct ClockRecord {
  uint32_t scale_fraction;
  uint32_t gate_open;
  uint32_t gate_holds;
};
void psx_sched_clock_state_save(ClockRecord* record);
uint32_t psx_sched_clock_state_load(const ClockRecord* record);

// ---- Interrupt controller and service point ----

enum IrqLine : int {
  kIrqVblank = 0, kIrqGpu = 1, kIrqCdrom = 2, kIrqDma = 3, kIrqTimer0 = 4, kIrqTimer1 = 5,
  kIrqTimer2 = 6, kIrqSio = 7, kIrqSio1 = 8, kIrqSpu = 9, kIrqPio = 10,
};
constexpr uint32_t kIrqLinesMask = 0x7FF;
constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrIm2 = 1u << 10;
constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kCauseIp2 = 1u << 10;

// Last delivery decision.
enum IrqGateReason : uint16_t {
  kGateNothingPending = 0,
  kGateDelivered = 0x100,
  kGateHandlerRunning = 0x201,
  kGateCooldown = 0x202,
  kGateIecClear = 0x203,
  kGateNotEnabled = 0x204,
  kGateUnset = 0xFFFF,
};

// The service point's words that its common refusal (nothing pending, no
// handler, no deferred switch) reads and counts, public for the inline
// refusal of irq_service.h.
struct IrqServiceWords {
  uint64_t service_calls;
  uint64_t none_refusals;
  uint32_t refusals;  // polls run on every kIrqPollEvery-th
  uint8_t switch_pending;
  std::atomic<uint8_t> in_exception;  // sampled by the watchdog
};
extern IrqServiceWords psx_irq_words;
constexpr uint32_t kIrqPollEvery = 16384;

void psx_irq_raise(int line, int source);
uint32_t* psx_irq_update_cause();
void psx_irq_set_cause_pointer(uint32_t* cause);
void psx_irq_service(GuestContext* ctx);
void psx_irq_service_at(GuestContext* ctx, uint32_t target);
bool psx_irq_checked_here(uint32_t pc);
void psx_irq_service_if_moved(GuestContext* ctx, uint32_t pc);
void psx_irq_note_rfe();
void psx_irq_leave_if_returned(GuestContext* ctx);
// Leaves the running handler; returns only when no handler runs.
void psx_irq_leave_handler();
void psx_irq_leave_on_return();
bool psx_irq_deliverable(GuestContext* ctx);
uint32_t psx_irq_next_event_cycles();
int psx_irq_in_exception();
uint32_t psx_irq_last_check_pc();
uint32_t psx_irq_check_hint();
uint64_t psx_irq_last_check_cycle();
uint64_t psx_irq_check_count();
uint32_t psx_irq_refusal_count();
uint64_t psx_irq_exception_seq();
uint16_t psx_irq_gate_reason();
int32_t psx_irq_nest_depth();
void psx_host_call_enter();
uint32_t psx_host_call_leave();
uint32_t psx_host_call_depth();
void psx_host_call_set_depth(uint32_t depth);
void psx_host_call_reset();
void psx_irq_exception_stats(uint64_t* checks, uint32_t* dispatch_count, uint8_t* in_exception, uint64_t* cooldown_left,
                             uint64_t* entries, uint64_t* reentry_blocks);
void psx_irq_check_stats(uint64_t* service_calls, uint64_t* sr_refusals, uint64_t* none_refusals, uint64_t* checks,
                         uint64_t* gate_decisions, uint64_t* deliveries);
void psx_irq_deliver_stats(uint64_t* need_defer, uint64_t* need_delivery, uint64_t* skip_none, uint64_t* skip_sr,
                           uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_irq_dump_last_context(const char* tag);
void psx_irq_set_check_hint(uint32_t pc);
void psx_irq_clear_hints();
bool psx_irq_defer_switch_enabled();
// The dispatcher's site kind and site pc of the check in progress.
uint32_t psx_irq_check_site_kind();
uint32_t psx_irq_check_site_pc();
// Whether a state snapshot may be taken with pc as the resume pc.
bool psx_irq_safe_snapshot_pc(uint32_t pc);
// A ChangeThread refused inside a handler leaves it as a thread return.
void psx_irq_note_thread_return();
// Completes a handler leave that had to switch back to this fiber first.
void psx_irq_complete_fiber_leave();
void psx_irq_reset();
void psx_irq_reset_exception_state();
// VBlank starts a new count of service passes.
void psx_irq_reset_dispatch_count();

// One record per delivery, newest at (count - 1) & (kIrqContextRecords - 1).
struct IrqContextRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t istat;
  uint32_t imask;
  uint32_t sr;
  uint32_t d44;
  uint32_t cdrom_active;
  uint32_t vblank;
  uint32_t dma_depth;
  uint32_t take_pc;
  uint32_t real_epc;
  uint32_t exit_pc;
  uint32_t exit_reason;
  uint32_t same_thread;
  uint32_t restored;
  uint32_t v0_exit, v0_saved;
  uint32_t v1_exit, v1_saved;
  uint32_t ra_exit, ra_saved;
  uint32_t redirects;
  uint32_t entry_sp;
  uint32_t pump_site;
  uint64_t exit_cycle;
};
constexpr uint32_t kIrqContextRecords = 4096;
// The ring (null before the first delivery) and the number of deliveries.
const IrqContextRecord* psx_irq_context_ring(uint64_t* count);

// ---- VBlank timing, video standard and SPU sample events ----

constexpr uint32_t kVblankCyclesNtsc = 564480;
constexpr uint32_t kVblankCyclesPal = 677376;
constexpr uint32_t kSampleCycles = 768;

struct VblankCounters {
  uint64_t next_event_queries, queries_off, queries_no_hook, queries_irq_disabled, queries_scheduled;
  uint64_t step_calls, steps_irq_enabled, steps_on_boundary, boundary_disagreements, hook_calls;
};

void psx_vblank_add_cycles(uint32_t n);
void psx_vblank_step();
uint32_t psx_vblank_cycles_left();
uint32_t psx_vblank_accum_get();
void psx_vblank_accum_set(uint32_t value);
int psx_vblank_set_pal(int pal);
int psx_vblank_is_pal();
uint32_t psx_vblank_standard_switches();
uint32_t psx_vblank_hblank_cycles();
uint32_t psx_vblank_lines_per_frame();
uint64_t psx_vblank_raised();
void psx_vblank_set_sample_hook(void (*hook)());
uint32_t psx_spu_sample_next_event();
void psx_spu_sample_step();
uint64_t psx_vblank_state_hash(uint64_t start);
void psx_vblank_state_get(uint32_t* accumulator, uint8_t* in_exception);
uint32_t psx_vblank_span_scaled(uint64_t start, uint64_t end, uint64_t rate, uint64_t cap);
const VblankCounters& psx_vblank_counters();
// Boot reset of the accumulator, the raise count and the SIO activity note.
void psx_vblank_reset();

// ---- Root counters ----

uint32_t psx_timers_read(uint32_t address);
uint32_t psx_timers_write(uint32_t address, uint32_t value);
void psx_timers_step(uint32_t cycles);
uint32_t psx_timers_next_event(uint32_t mask);
void psx_timers_reset();
void psx_timers_save_state(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                           uint32_t rests[3]);
void psx_timers_load_state(const uint16_t counts[3], const uint32_t modes[3], const uint16_t targets[3],
                           const uint32_t toggles[3], const uint32_t rests[3]);
void psx_timers_snapshot(uint32_t n, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* irq_fired);
void psx_timers_step_per_tick(uint32_t cycles);

// ---- CPU timing model ----

int psx_cpu_mult_latency(int32_t rs);
int psx_cpu_multu_latency(uint32_t rs);
uint64_t psx_cpu_muldiv_begin(GuestContext* ctx, uint32_t latency);
void psx_cpu_muldiv_wait(GuestContext* ctx);
int psx_cpu_gte_latency(uint32_t command);
uint64_t psx_cpu_gte_begin(GuestContext* ctx, uint32_t latency);
void psx_cpu_gte_wait(GuestContext* ctx);
void psx_cpu_gte_move_wait(GuestContext* ctx, uint32_t rt);
constexpr uint32_t kDivLatency = 37;

constexpr uint32_t kICacheWords = 1024;
void psx_icache_fetch(GuestContext* ctx, uint32_t pc);
void psx_icache_fetch_svc(GuestContext* ctx, uint32_t pc);
void psx_icache_isolated_store(uint32_t cache_control, uint32_t address, uint32_t value);
void psx_icache_reset();
int psx_icache_enabled();
int psx_icache_shadow_save();
int psx_icache_shadow_swap();
void psx_icache_shadow_restore();
void psx_icache_shadow_end();
const uint32_t* psx_icache_tags();
void psx_sio_trace_hook(uint32_t event, uint8_t a, uint8_t b, uint32_t flags);
void psx_host_poll_hook();

// ---- VSync query replacement ----

// 1 when pc is the registered VSync query routine and its replacement ran (the
// return address is then in the context pc): the call's translated code must
// not run.
int psx_vsync_query_try(GuestContext* ctx, uint32_t pc);
