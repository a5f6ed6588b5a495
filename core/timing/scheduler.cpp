// Event scheduler: folds charged cycles into the guest cycle counter and steps
// the devices up to it in chunks that never cross a device event.
#include <algorithm>

#include "core/devices/device_table.h"
#include "core/exec/exec.h"
#include "core/hooks/shell_stop.h"
#include "core/mem/access_watch.h"
#include "core/mem/mem.h"
#include "core/timing/irq_service.h"
#include "core/timing/timing.h"
#include "platform/platform.h"

EventScheduler psx_scheduler = {
    .clock_scale = kClockScaleOne,
    .clock_multiplier = 1,
    .effective_multiplier = 1,
};

namespace {

EventScheduler& s = psx_scheduler;

constexpr uint64_t kHook64k = 65536;
constexpr uint64_t kHook1m = 1048576;

void run_if_due() {
  if (psx_sched_events_due()) psx_sched_run_events();
}

// While charging is special the batch's limit is 0, so that the fast
// charge's batch test fails without reading the special word. The open
// batch's limit is held here meanwhile and given back if charging turns
// plain with that batch still open.
uint32_t held_batch_limit = 0;
uint32_t held_batch = 0;

void set_charge_special(uint32_t special) {
  if (special) {
    if (s.batch_limit != 0) {
      held_batch_limit = s.batch_limit;
      held_batch = s.batch;
      s.batch_limit = 0;
    }
  } else if (held_batch_limit != 0) {
    if (s.batch != 0 && s.batch == held_batch && s.batch_limit == 0) s.batch_limit = held_batch_limit;
    held_batch_limit = 0;
  }
  s.charge_special = special;
}

// The open batch's limit, held or not.
uint32_t batch_limit_of_open_batch() {
  if (s.batch_limit != 0 || held_batch_limit == 0 || s.batch == 0 || s.batch != held_batch) return s.batch_limit;
  return held_batch_limit;
}

// Every 64k guest cycles (about 2 ms): a stop asked for from outside is taken
// here too, for a guest that no longer reaches a frame.
void hook_64k() {
  if (psx_stop_pending.load(std::memory_order_relaxed)) shell_stop_hooks.shell_exit_if_stop_requested();
}
// Periodic hook with nothing to do yet.
void hook_1m() {}

void update_event_read_special() {
  s.event_read_special = s.charge_special | s.run_until_active | s.renderpass_active | s.profiler_period;
}

// Watch and budget modes: devices stay frozen and only the budget is checked.
void budget_check() {
  s.deadline = s.cycle + kMaxDeadlineDistance;
  if (s.budget == 0 || s.cycle - s.budget_base <= s.budget) return;
  if (s.budget_stop) {
    s.run_until_active = 0;
    update_event_read_special();
    s.budget = 0;
    s.budget_reached = 1;
    s.deadline = 0;
  } else if (s.budget_callback) {
    void (*callback)(uint64_t) = s.budget_callback;
    s.budget_callback = nullptr;
    callback(s.budget);
  }
}

void save_checkpoint(SchedulerCheckpoint* cp) {
  *cp = {s.cycle,         s.deadline,     s.batch,          batch_limit_of_open_batch(), s.attached_count,
         s.attached_count ? *s.attached_count : 0, s.in_step, s.unit_depth, s.scale_fraction, s.gate_open,
         s.gate_holds};
}

void restore_batch_state(const SchedulerCheckpoint* cp) {
  s.batch = cp->batch;
  s.batch_limit = cp->batch_limit;
  s.attached_count = cp->attached_count;
  if (s.attached_count) *s.attached_count = cp->attached_value;
  s.in_step = cp->in_step;
  s.unit_depth = cp->unit_depth;
  psx_sched_update_charge_special();
}

int begin_mode(SchedulerCheckpoint* cp, uint64_t budget) {
  if (!cp || s.run_until_active) return 0;
  save_checkpoint(cp);
  s.batch = 0;
  s.batch_limit = 0;
  s.attached_count = nullptr;
  s.in_step = 0;
  psx_sched_update_charge_special();
  s.budget_base = s.cycle;
  s.budget = budget;
  s.run_until_active = 1;
  update_event_read_special();
  psx_irq_rearm_quiet();
  s.deadline = s.cycle + kMaxDeadlineDistance;
  return 1;
}

}  // namespace


// Every writer of an input calls this after its write. A word left non-zero
// a moment too long only sends a charge down the general path, which reads
// the inputs themselves.
void psx_sched_update_charge_special() {
  set_charge_special((s.clock_scale ^ kClockScaleOne) | s.conservative | uint32_t(psx_recorder_replaying) | s.in_step |
                     uint32_t(s.attached_count != nullptr));
  update_event_read_special();
  psx_irq_check_special_changed();
}

void psx_sched_set_profiler_period(uint32_t period) {
  s.profiler_period = period;
  update_event_read_special();
}

void psx_sched_set_renderpass_active(bool on) {
  s.renderpass_active = on;
  update_event_read_special();
}

void psx_sched_set_hook_marks(uint64_t hook_64k_next, uint64_t hook_1m_next) {
  s.hook_64k_next = hook_64k_next;
  s.hook_1m_next = hook_1m_next;
  s.hook_next = std::min(hook_64k_next, hook_1m_next);
}

void psx_sched_charge(uint32_t n) { psx_sched_charge_inline(n); }

void psx_sched_charge_scaled(uint32_t n) {
  n = psx_sched_scale(n);
  if (n) psx_sched_charge(n);
}

void psx_sched_charge_attached(uint32_t n) {
  uint32_t* count = s.attached_count;
  uint32_t old = *count;
  if (old + n < old || old + n > 0x0FFFFFFF) {
    s.attached_count = nullptr;
    psx_sched_charge(old);
    s.attached_count = count;
    psx_sched_update_charge_special();
    *count = n;
  } else {
    *count = old + n;
  }
}

void psx_sched_charge_special(uint32_t n) {
  if (s.clock_scale != kClockScaleOne) return psx_sched_charge_scaled(n);
  if (s.conservative | psx_recorder_replaying) return psx_sched_charge(n);
  if (s.in_step) {
    s.cycle += n;
    return;
  }
  if (s.attached_count) return psx_sched_charge_attached(n);
  psx_sched_charge_batch(n);
}

void psx_sched_charge_one_full() { psx_sched_charge_fast(1); }

void psx_sched_fold(uint32_t n) {
  uint32_t b = s.batch;
  uint32_t sum = b + n;
  s.batch = 0;
  s.batch_limit = 0;
  if (sum < n) {
    s.cycle += b;
    run_if_due();
    s.cycle += n;
  } else {
    s.cycle += sum;
  }
  run_if_due();
}

void psx_sched_add_cycles(uint32_t n) {
  // Replays keep the counter still unless a shadow borrows it.
  if (psx_recorder_replaying) {
    if (s.shadow_active) s.cycle += n;
    return;
  }
  if (n == 0) return;
  if (s.run_until_active) {
    s.cycle += n;
    if (s.cycle >= s.deadline) budget_check();
    return;
  }
  if (!s.conservative) {
    s.cycle += n;
    run_if_due();
    return;
  }
  psx_vblank_step();
  for (; n > 0; --n) {
    s.cycle += 1;
    devices_step(1);
    psx_vblank_step();
  }
  s.last_stepped = s.cycle;
  s.deadline = 0;
}

void psx_sched_flush() {
  if (s.attached_count && *s.attached_count) {
    uint32_t* count = s.attached_count;
    uint32_t value = *count;
    *count = 0;
    s.attached_count = nullptr;
    psx_sched_charge(value);
    s.attached_count = count;
    psx_sched_update_charge_special();
  }
  if (s.batch) {
    uint32_t b = s.batch;
    s.batch = 0;
    s.batch_limit = 0;
    if (s.conservative | s.shadow_active) {
      psx_sched_add_cycles(b);
    } else {
      s.cycle += b;
      run_if_due();
    }
  }
}

namespace {

// The cycles from the devices' own time to their next event, asked at that
// time so that the kept answer stays theirs.
uint32_t devices_next_event_from_last_step() {
  const uint64_t now = s.cycle;
  s.cycle = s.last_stepped;
  const uint32_t next = devices_cycles_to_next_event();
  s.cycle = now;
  return next;
}

// Whether a run now would only count the devices down: no event reached, no
// serial change noted, no profiler sample, no periodic hook. Then *next is the
// devices' next event from now.
bool run_would_only_count_down(uint32_t* next) {
  const uint64_t target = s.cycle;
  if (s.run_until_active || s.in_step || s.last_stepped >= target || s.profiler_period ||
      target >= s.hook_next || !devices_events_count_down() ||
      psx_vblank_sio_change_pending()) {
    return false;
  }
  const uint64_t elapsed = target - s.last_stepped;
  const uint32_t from_last = devices_next_event_from_last_step();
  if (elapsed >= from_last) return false;
  *next = from_last - uint32_t(elapsed);
  return true;
}

}  // namespace

void psx_sched_flush_and_run_for_event_read() {
  psx_sched_flush();
  uint32_t next;
  if (run_would_only_count_down(&next)) {
    // The deadline the run would set.
    s.deadline = s.cycle + std::min<uint64_t>(next, kMaxDeadlineDistance);
    return;
  }
  psx_sched_flush_and_run();
}

void psx_sched_flush_and_run() {
  psx_sched_flush();
  if (s.run_until_active) {
    budget_check();
  } else if (s.last_stepped != s.cycle) {
    psx_sched_run_events();
  } else {
    psx_sched_set_deadline();
  }
}

void psx_sched_run_events() {
  if (s.run_until_active) {
    budget_check();
    return;
  }
  if (s.in_step) return;
  if (s.probe_armed) ++s.probe_runs;
  s.in_step = 1;
  set_charge_special(1);
  s.event_read_special = 1;
  psx_irq_check_special_changed();
  uint64_t target = s.cycle;
  if (s.last_stepped < target) {
    s.cycle = s.last_stepped;
    // Each device step ends with the frame check (psx_vblank_add_cycles); the
    // sample step after it leaves everything that check reads alone, so the
    // check runs here only before the first step.
    psx_vblank_step();
    while (s.cycle < target) {
      uint32_t next = std::max(devices_cycles_to_next_event(), 1u);
      uint64_t remaining = target - s.cycle;
      uint32_t step = uint32_t(std::max<uint64_t>(std::min<uint64_t>(next, remaining), 1));
      if (step >= 2 && step == next) {
        // A chunk that ends on an event: the event's own cycle is stepped alone.
        s.cycle += next - 1;
        devices_step(next - 1);
        s.cycle += 1;
        devices_step(1);
      } else {
        s.cycle += step;
        devices_step(step);
      }
    }
    s.last_stepped = target;
  }
  if (s.profiler_period && s.profiler_callback) {
    if (s.profiler_next - 1 >= target + s.profiler_period) {
      s.profiler_next = target + s.profiler_period;
    } else if (target >= s.profiler_next) {
      uint64_t k = (target - s.profiler_next) / s.profiler_period + 1;
      s.profiler_next += k * s.profiler_period;
      s.profiler_callback(target, uint32_t(std::min<uint64_t>(k, 0xFFFFFFFF)));
    }
  }
  psx_sched_set_deadline();
  s.in_step = 0;
  psx_sched_update_charge_special();
  if (target >= s.hook_64k_next) {
    psx_sched_set_hook_marks(target + kHook64k, s.hook_1m_next);
    hook_64k();
  }
  if (target >= s.hook_1m_next) {
    psx_sched_set_hook_marks(s.hook_64k_next, target + kHook1m);
    hook_1m();
  }
}

uint32_t psx_sched_set_deadline() {
  uint64_t d = std::max(devices_cycles_to_next_event(), 1u);
  d = std::min(d, kMaxDeadlineDistance);
  if (s.profiler_period && s.profiler_next > s.cycle && s.profiler_next - s.cycle < d) d = s.profiler_next - s.cycle;
  s.deadline = s.cycle + d;
  return uint32_t(d);
}

void psx_sched_run_at_next_charge() {
  if (s.run_until_active || s.in_step) return;
  s.deadline = std::min(s.deadline, s.cycle + 1);
  if (s.batch && s.batch_limit > s.batch + 1) s.batch_limit = s.batch + 1;
  if (s.batch && s.batch == held_batch && held_batch_limit > s.batch + 1) held_batch_limit = s.batch + 1;
}

uint32_t psx_sched_next_event_masked() {
  return std::max(devices_cycles_to_next_wake(psx_memory_map.i_mask), 1u);
}

void psx_sched_set_conservative() {
  static constinit VarnlodeV4::EnvSwitch conservative{"PSX_EVENT_STEP_CONSERVATIVE", EnvSwitchStyle::on_if_one};
  if (conservative.enabled()) s.conservative = 1;
  psx_sched_update_charge_special();
}

int psx_sched_shadow_begin(uint64_t start) {
  if (!psx_recorder_replaying || s.shadow_active) return 0;
  // The live run's open batch is part of `start`: the shadow must neither
  // fold it into its own count nor lose it.
  s.shadow_saved_cycle = s.cycle;
  s.shadow_saved_batch = s.batch;
  s.shadow_saved_batch_limit = s.batch_limit;
  s.batch = 0;
  s.batch_limit = 0;
  s.cycle = start;
  s.shadow_active = 1;
  return 1;
}

uint64_t psx_sched_shadow_end() {
  const uint64_t now = s.cycle + s.batch;
  if (s.shadow_active) {
    s.cycle = s.shadow_saved_cycle;
    s.batch = s.shadow_saved_batch;
    s.batch_limit = s.shadow_saved_batch_limit;
    s.shadow_active = 0;
  }
  return now;
}

int psx_sched_watch_begin(SchedulerCheckpoint* cp, uint64_t budget, void (*callback)(uint64_t)) {
  if (!begin_mode(cp, budget)) return 0;
  psx_sched_set_renderpass_active(true);
  psx_mem_set_access_watch(kAccessWatchRenderPass, true);
  s.budget_callback = callback;
  s.budget_stop = 0;
  return 1;
}

void psx_sched_watch_end(SchedulerCheckpoint* cp) {
  psx_sched_set_renderpass_active(false);
  psx_mem_set_access_watch(kAccessWatchRenderPass, false);
  s.run_until_active = 0;
  update_event_read_special();
  s.budget_callback = nullptr;
  s.budget = 0;
  if (!cp) return;
  s.cycle = cp->cycle;
  s.deadline = cp->deadline;
  restore_batch_state(cp);
  s.gate_open = cp->gate_open;
  s.gate_holds = cp->gate_holds;
  psx_sched_recompute_multiplier();
  s.scale_fraction = s.clock_scale != kClockScaleOne ? cp->scale_fraction : 0;
  devices_events_changed();  // a render pass may put device state back
}

int psx_sched_budget_begin(SchedulerCheckpoint* cp, uint64_t budget) {
  if (!begin_mode(cp, budget)) return 0;
  s.budget_stop = 1;
  s.budget_reached = 0;
  s.budget_callback = nullptr;
  return 1;
}

uint64_t psx_sched_budget_used() { return s.budget_stop ? s.cycle + s.batch - s.budget_base : 0; }

int psx_sched_budget_end(SchedulerCheckpoint* cp) {
  bool reached = s.budget_reached;
  s.run_until_active = 0;
  update_event_read_special();
  s.budget_stop = 0;
  s.budget_reached = 0;
  s.budget = 0;
  if (!cp) return 0;
  if (!reached) {
    s.cycle = cp->cycle;
    s.deadline = cp->deadline;
  }
  restore_batch_state(cp);
  devices_events_changed();
  return !reached;
}

void psx_sched_zero() {
  if (s.attached_count) *s.attached_count = 0;
  s.attached_count = nullptr;
  s.batch = 0;
  s.batch_limit = 0;
  s.unit_depth = 0;
  s.cycle = 0;
  s.last_stepped = 0;
  s.deadline = 0;
  s.in_step = 0;
  s.profiler_next = 0;
  psx_sched_set_hook_marks(0, 0);
  psx_sched_update_charge_special();
  devices_events_changed();
}

void psx_sched_reset_hook() {}

void psx_sched_reset_after_load(GuestContext* ctx, int timing_restored) {
  if (s.attached_count) *s.attached_count = 0;
  s.attached_count = nullptr;
  s.batch = 0;
  s.batch_limit = 0;
  s.unit_depth = 0;
  s.deadline = 0;
  s.in_step = 0;
  psx_sched_update_charge_special();
  s.last_stepped = s.cycle;
  devices_events_changed();
  psx_idle_skip_reset_learning(s.cycle);
  if (ctx && !timing_restored) {
    ctx->muldiv_ready_cycle = s.cycle;
    ctx->gte_ready_cycle = s.cycle;
    for (uint8_t& w : ctx->load_delay) w = 0;
    ctx->load_delay_cursor = 0;
    ctx->load_last_target = kLoadNoTarget;
    ctx->load_pending_target = kLoadNoTarget;
    ctx->load_latency = 0;
  }
  // What the dispatcher kept of the run before the load is not the loaded
  // run's: a load left in the interpreter's slot would land in a register
  // of the loaded state, and the gap of interpreted instructions since the
  // last check would move the loaded run's end-of-dispatch checks.
  psx_interp_pending_load_clear();
  psx_exec_reset_irq_gap();
}
