// Interrupt lines, the Cause IP2 mirror and the service point that runs the
// guest handler as a nested host call under a jump buffer.
//
// Frames between the setjmp in run_handler() and the guest code that leaves
// the handler are crossed by longjmp: nothing with a destructor lives there.
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/devices/device_table.h"
#include "core/exec/exec.h"
#include "core/exec/quiet_handoff.h"
#include "core/hooks/debug.h"
#include "core/hooks/devices.h"
#include "core/hooks/diagnostics.h"
#include "core/hooks/gpu.h"
#include "core/hooks/mods.h"
#include "core/hooks/overlay.h"
#include "core/hooks/savestate.h"
#include "core/mem/mem.h"
#include "core/mem/ram_store.h"  // dma_activity
#include "core/relaxed.h"
#include "core/run/run.h"
#include "core/timing/irq_service.h"
#include "core/timing/timing.h"
#include "platform/platform.h"
#include "platform/print.h"

IrqServiceWords psx_irq_words;

namespace {

constexpr uint64_t kCooldownUnacknowledged = 8192;
constexpr uint64_t kCooldownAcknowledged = 128;
constexpr uint32_t kBevHandler = 0xBFC00180;
constexpr uint32_t kCurrentTcbPointer = 0x108;
constexpr uint32_t kWatchedWord = 0x80079D44;
constexpr int32_t kMaxNesting = 2;

struct IrqState {
  uint32_t* cause_ptr = nullptr;
  int32_t nest_depth = 0;
  uint64_t exception_seq = 0;
  PlatformFiber* exception_fiber = nullptr;  // where the current handler was entered
  uint32_t fiber_leave_code = 0;            // a leave that had to switch fibers first
  uint32_t check_hint = 0;
  std::atomic<uint64_t> total_checks = 0;
  uint32_t host_call_depth = 0;
  uint32_t rfe_seen = 0;
  uint32_t leave_state = 0;
  uint32_t entry_epc = 0;
  jmp_buf handler_env;
  std::atomic<uint32_t> dispatch_count = 0;
  std::atomic<uint64_t> cooldown_until = 0;
  std::atomic<uint64_t> exception_entries = 0;
  std::atomic<uint64_t> exception_reentry_blocks = 0;
  uint32_t switch_from = 0;
  uint32_t switch_to = 0;
  uint16_t gate_reason = kGateUnset;
  uint32_t istat_noted = 0;
};
IrqState irq;
IrqServiceWords& words = psx_irq_words;

enum LeaveState : uint32_t { kLeaveRunning = 0, kLeaveRfe = 1, kLeaveSentinel = 3 };

struct IrqCounters {
  uint64_t sr_refusals, gate_decisions, cdrom_deliveries;
  std::atomic<uint64_t> deliveries, vblank_deliveries;  // sampled by the watchdog
  uint64_t nested_depth, nested_rfe, nested_leave, nested_iec;
  uint64_t need_defer, need_delivery, skip_none, skip_sr, skip_cooldown, skip_nested;
  uint64_t handler_cycles, handler_exits;
  uint64_t shadow_escapes_cleared;
  uint64_t line_deliveries[11], line_cycles[11];
  uint64_t no_line_deliveries, no_line_cycles;
};
IrqCounters counters;

struct IrqContextRing {
  IrqContextRecord* records;  // allocated on first delivery
  uint64_t count;
};
IrqContextRing ring;

GuestMemoryMap& mem = psx_memory_map;

// Cached switches.
// -1 for the default policy; a number outside -1..3 counts as -1.
int32_t same_thread_restore_policy() {
  static constinit VarnlodeV4::EnvNumber policy{"PSX_SAME_THREAD_RESTORE", -1, -2, 4};
  long long p = policy.value();
  return p >= -1 && p <= 3 ? int32_t(p) : -1;
}

bool clear_resume_latch() {
  static constinit VarnlodeV4::EnvNumber latch{"PSX_EXC_CLEAR_RESUME_LATCH", 1, -(1ll << 31), (1ll << 31) - 1};
  return latch.value() != 0;
}

bool defer_switch_switch() {
  static constinit VarnlodeV4::EnvSwitch defer_switch{"PSX_DEFER_SWITCH", EnvSwitchStyle::default_on};
  return defer_switch.enabled();
}

uint32_t pending_lines() { return mem.i_stat & mem.i_mask; }

void set_gate(uint16_t reason) {
  if (reason != irq.gate_reason && reason >= kGateHandlerRunning && reason <= kGateNotEnabled) {
    diagnostics_hooks.diag_event_ring_mark(kEventIrqGate, uint8_t(reason - kGateHandlerRunning + 1));
  }
  irq.gate_reason = reason;
}

void polls(GuestContext* ctx, uint32_t pc) {
  savestate_hooks.savestate_service(ctx, pc);
  savestate_hooks.savestate_selfcheck_poll(ctx, pc);
}

// Refusals counted on the quiet word that the counts do not hold yet.
uint32_t quiet_pending() { return uint32_t(words.quiet_granted - words.quiet_left); }

// Those of them counted as `kind`.
uint32_t quiet_pending_as(IrqQuietKind kind) { return words.quiet_kind == kind ? quiet_pending() : 0; }

// Refusals among them: the checks in a handler only count the call.
uint32_t quiet_refusals() { return quiet_pending() - quiet_pending_as(kQuietInHandler); }

void fold_quiet() {
  words.service_calls += quiet_pending();
  counters.sr_refusals += quiet_pending_as(kQuietMasked);
  words.none_refusals += quiet_pending_as(kQuietNothingPending);
  words.refusals += quiet_refusals();
  words.quiet_granted = words.quiet_left;
}

void grant_quiet(uint32_t left, IrqQuietKind kind) {
  words.quiet_left = words.quiet_granted = int32_t(left);
  words.quiet_kind = kind;
  words.quiet_through = kind == kQuietMasked ? kSrIec | kSrIm2 : kind == kQuietInHandler ? kSrIec : kQuietThroughNever;
  psx_irq_check_special_changed();
}

// Refusals before the one that runs the polls.
uint32_t refusals_before_polls() { return kIrqPollEvery - 1 - words.refusals % kIrqPollEvery; }

// Inline: a refusal is the service point's most common answer.
[[gnu::always_inline]] inline void refuse(GuestContext* ctx) {
  fold_quiet();
  ++words.refusals;
  if (words.refusals % kIrqPollEvery == 0) polls(ctx, irq.check_hint);
  psx_irq_rearm_quiet();
}

// Whether the service point refuses as masked: a line pending while SR keeps
// lines off, no handler running, no switch deferred.
bool masked(const GuestContext* ctx) {
  return !relaxed_get(words.in_exception) && !words.switch_pending && pending_lines() != 0 &&
         (ctx->cop0[kCop0Sr] & (kSrIec | kSrIm2)) != (kSrIec | kSrIm2);
}

// The masked refusal; while nothing changes, the next ones of its kind are
// counted on the quiet word.
void refuse_masked(GuestContext* ctx) {
  ++counters.sr_refusals;
  refuse(ctx);
  if (masked(ctx) && !psx_scheduler.run_until_active) grant_quiet(refusals_before_polls(), kQuietMasked);
}

// The dispatcher's resume pc while it asks for a check, else the block hint.
uint32_t site_or_hint() { return psx_exec.dirty_safe_resume_pc ? psx_exec.dirty_safe_resume_pc : irq.check_hint; }

void record_check() {
  words.last_check_pc = site_or_hint();
  words.last_check_cycle = psx_sched_now();
  relaxed_bump(irq.total_checks);
}

uint32_t current_tcb() {
  uint32_t pointer = psx_mem_read32(kCurrentTcbPointer);
  return pointer ? psx_mem_read32(pointer) : 0;
}

bool low29_equal(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFF) == 0; }

bool epc_candidate_valid(uint32_t pc) {
  if (pc == 0 || (pc & 3)) return false;
  uint32_t phys = pc & 0x1FFFFFFF;
  bool mapped = phys < mem.ram_size || (phys >= kBiosRomBase && phys < kBiosRomBase + kBiosRomBytes);
  return mapped && psx_resume_pc_valid(pc);
}

bool epc_resumable(uint32_t pc) { return pc != 0 && (pc & 3) == 0 && psx_resume_pc_valid(pc); }

void set_current_tcb(uint32_t tcb) {
  uint32_t pointer = psx_mem_read32(kCurrentTcbPointer);
  if (pointer) psx_mem_write32(pointer, tcb);
}

// Hands the new current thread to the run loop, which restores it from its TCB.
[[noreturn]] void switch_thread_now(uint32_t tcb) {
  irq.check_hint = 0;
  psx_exec.interp_active = 0;
  GuestRunState& rs = psx_guest_run_state;
  rs.switch_target_tcb = tcb;
  rs.restored_pc = 0;
  rs.state = kRunStateResumeThread;
  longjmp(rs.jump, 1);
}

// A switch a handler made while translated or native frames were nested runs
// at the first check made by translated code at a resumable pc.
void run_deferred_switch(GuestContext* ctx) {
  if (!psx_hle_scheduler_enabled()) return;
  if (irq.switch_from == 0 || irq.switch_to == 0 || current_tcb() != irq.switch_from) {
    debug_hooks.dbg_thread_trace_record(0x21, ctx, irq.switch_from, irq.switch_to, 0);
    words.switch_pending = 0;
    return;
  }
  if (psx_exec.site_kind != kSiteNone || !epc_resumable(words.last_check_pc)) return;
  if (overlay_hooks.overlay_shadow_request_escape()) return;
  uint32_t from = irq.switch_from, to = irq.switch_to;
  words.switch_pending = 0;
  irq.switch_from = 0;
  irq.switch_to = 0;
  save_context_to_tcb(ctx, from, words.last_check_pc);
  psx_guest_set_current_tcb(ctx, to);
  debug_hooks.dbg_thread_trace_record(0x20, ctx, from, to, words.last_check_pc);
  switch_thread_now(to);
}

IrqContextRecord* next_record() {
  if (!ring.records) ring.records = static_cast<IrqContextRecord*>(std::calloc(kIrqContextRecords, sizeof(IrqContextRecord)));
  if (!ring.records) return nullptr;
  IrqContextRecord* r = &ring.records[ring.count & (kIrqContextRecords - 1)];
  *r = {};
  r->seq = ring.count++;
  return r;
}

uint32_t handler_address(GuestContext* ctx) {
  if (ctx->cop0[kCop0Sr] & kSrBev) return kBevHandler;
  uint32_t w0 = ctx->read32(0x80000080);
  uint32_t w1 = ctx->read32(0x80000084);
  uint32_t handler = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF)));
  uint32_t reg = (w1 >> 16) & 31;
  if (reg != 0) ctx->gpr[reg] = handler;
  return handler;
}

// Leaves the running handler with code: from another fiber, first switch back
// to the one the handler was entered on, which completes the leave.
[[noreturn]] void leave_with(int code) {
  debug_hooks.dbg_restore_trace_record(uint32_t(code), 0, uint32_t(code));
  overlay_hooks.overlay_escape_flush(irq.exception_seq);
  PlatformFiber* here = psx_fiber_current();
  if (irq.exception_fiber && here && here != irq.exception_fiber) {
    irq.fiber_leave_code = uint32_t(code);
    psx_fiber_switch(irq.exception_fiber);
    psx_fatal_crash("interrupt handler fiber resumed after its leave");
  }
  longjmp(irq.handler_env, code);
}

// Runs the handler until it leaves: by RFE or the sentinel (code 1), by the
// return of a listed routine (code 2, run on from the context pc), or by the
// backend returning.
void run_handler(GuestContext* ctx, uint32_t handler, uint32_t saved_host_depth, const ModCallContext* saved_mod,
                 IrqContextRecord* rec) {
  volatile uint32_t start = handler;
  for (;;) {
    int code = setjmp(irq.handler_env);
    if (code == 0) {
      psx_bios_backend_run(ctx, start);
      return;
    }
    irq.host_call_depth = saved_host_depth;
    mods_hooks.mod_context_restore(saved_mod);
    psx_exec.dispatch_depth = 0;
    debug_hooks.dbg_restore_trace_record(uint32_t(code), ctx->pc, uint32_t(code));
    if (code != 2) return;
    if (rec) ++rec->redirects;
    start = ctx->pc;
  }
}

bool restore_after_handler(GuestContext* ctx, uint32_t old_tcb) {
  int32_t policy = same_thread_restore_policy();
  if (policy < 0) policy = savestate_hooks.savestate_selfcheck_enabled() ? 3 : 1;
  uint32_t tcb = current_tcb();
  bool same_thread = tcb == old_tcb && tcb != 0;
  bool left = irq.leave_state == 1 || irq.leave_state == 2;
  bool returned_to_epc = irq.leave_state != kLeaveSentinel && irq.entry_epc != 0 && low29_equal(ctx->pc, irq.entry_epc);
  bool restore = false;
  switch (policy) {
    case 3: restore = same_thread && left; break;
    case 2: restore = same_thread && returned_to_epc; break;
    case 1: restore = returned_to_epc; break;
    default: break;
  }
  if (same_thread && irq.entry_epc == kExceptionReturnSentinel && left) {
    if (!psx_guest_restarted()) {
      ctx->pc = 0;
    } else if (irq.check_hint || words.last_check_pc) {
      ctx->pc = irq.check_hint ? irq.check_hint : words.last_check_pc;
    }
    restore = true;
  }
  return restore;
}

void count_handler_cycles(uint32_t istat_pending, uint64_t cycles) {
  counters.handler_cycles += cycles;
  ++counters.handler_exits;
  if (!(istat_pending & kIrqLinesMask)) {
    ++counters.no_line_deliveries;
    counters.no_line_cycles += cycles;
    return;
  }
  for (int line = 0; line < 11; ++line) {
    if (istat_pending & (1u << line)) {
      ++counters.line_deliveries[line];
      counters.line_cycles[line] += cycles;
    }
  }
}

// Nothing is pending: the idle skip watches the check. True when its skip
// ran the events up to an interrupt.
bool idle_skip_raised_line(GuestContext* ctx) {
  if (psx_idle_skip.enabled < 0) psx_idle_skip_enabled();  // resolves PSX_IDLE_SKIP
  if (!psx_idle_skip_watch.on) return false;
  words.last_check_pc = site_or_hint();
  words.last_check_cycle = psx_sched_now();
  psx_idle_skip_check(ctx, words.last_check_pc);
  return pending_lines() != 0;
}

void deliver(GuestContext* ctx) {
  uint32_t take = site_or_hint();
  diagnostics_hooks.diag_event_ring_push(kEventIrqDeliver, 0, take);
  uint32_t istat_entry = mem.i_stat;
  uint32_t pending_entry = pending_lines();
  relaxed_bump(counters.deliveries);
  if (pending_entry & (1u << kIrqVblank)) relaxed_bump(counters.vblank_deliveries);
  if (pending_entry & (1u << kIrqCdrom)) ++counters.cdrom_deliveries;
  uint64_t entry_cycle = psx_sched_now();
  IrqContextRecord* rec = next_record();
  if (rec) {
    rec->cycle = entry_cycle;
    rec->frame = psx_trace_frame();
    rec->istat = mem.i_stat;
    rec->imask = mem.i_mask;
    rec->sr = ctx->cop0[kCop0Sr];
    rec->d44 = ctx->read32(kWatchedWord);
    rec->cdrom_active = devices_hooks.dma_cdrom_channel_armed();
    rec->vblank = (pending_entry & 1) != 0;
    rec->dma_depth = uint32_t(dma_activity.depth);
  }
  psx_recorder_note_interrupt();

  uint8_t saved_in_exception = relaxed_get(words.in_exception);
  uint32_t outer_entry_epc = irq.entry_epc;  // a nested delivery returns to the outer handler's state
  ++irq.nest_depth;
  psx_irq_set_in_exception(1);
  psx_irq_rearm_quiet();
  relaxed_bump(irq.exception_entries);
  uint32_t& cause = ctx->cop0[kCop0Cause];
  uint32_t& sr = ctx->cop0[kCop0Sr];
  uint32_t sr_at_entry = sr;
  cause &= 0xFFFFFF83;
  psx_irq_update_cause();
  sr = (sr & 0xFFFFFFC0) | ((sr & 0xF) << 2);
  irq.rfe_seen = 0;

  if (take == 0 && psx_guest_restarted()) take = ctx->pc;
  uint32_t epc = take;
  if (epc_candidate_valid(take)) {
    irq.leave_state = kLeaveRunning;
  } else {
    epc = kExceptionReturnSentinel;
    psx_mem_host_write32(kExceptionReturnSentinel, 0);
    irq.leave_state = kLeaveSentinel;
  }
  ctx->cop0[kCop0Epc] = epc;
  irq.entry_epc = epc;
  if (rec) {
    rec->take_pc = take;
    rec->real_epc = epc;
    rec->entry_sp = ctx->gpr[29];
    rec->pump_site = psx_exec.site_kind;
  }

  uint32_t saved_gpr[32];
  std::memcpy(saved_gpr, ctx->gpr, sizeof saved_gpr);
  uint32_t saved_hi = ctx->hi;
  uint32_t saved_lo = ctx->lo;
  uint32_t old_tcb = current_tcb();
  uint32_t handler = handler_address(ctx);

  // The handler runs as static code at dispatch depth 0 on this fiber.
  PlatformFiber* saved_fiber = irq.exception_fiber;
  uint32_t saved_leave_code = irq.fiber_leave_code;
  irq.exception_fiber = psx_fiber_current();
  irq.fiber_leave_code = 0;
  if (psx_exec.shadow_escape) {
    psx_exec_set_shadow_escape(0);
    ++counters.shadow_escapes_cleared;
  }
  int32_t saved_interp_active = psx_exec.interp_active;
  int32_t saved_phase = relaxed_get(psx_exec.phase);
  int32_t saved_dispatch_depth = psx_exec.dispatch_depth;
  const QuietCallWords saved_quiet = psx_exec_quiet_close();
  uint32_t saved_site_pc = psx_exec.dirty_safe_resume_pc;
  bool site_cleared = clear_resume_latch();
  psx_exec.interp_active = 0;
  relaxed_set(psx_exec.phase, kPhaseStatic);
  psx_exec.dispatch_depth = 0;
  if (site_cleared) psx_exec.dirty_safe_resume_pc = 0;
  jmp_buf saved_env;
  std::memcpy(saved_env, irq.handler_env, sizeof(jmp_buf));
  ModCallContext saved_mod;
  mods_hooks.mod_context_save(&saved_mod);
  uint32_t saved_host_depth = irq.host_call_depth;
  ++irq.exception_seq;
  run_handler(ctx, handler, saved_host_depth, &saved_mod, rec);
  irq.exception_fiber = saved_fiber;
  irq.fiber_leave_code = saved_leave_code;
  psx_exec.interp_active = saved_interp_active;
  std::memcpy(irq.handler_env, saved_env, sizeof(jmp_buf));
  if (site_cleared) psx_exec.dirty_safe_resume_pc = saved_site_pc;
  relaxed_set(psx_exec.phase, saved_phase);
  psx_exec.dispatch_depth = saved_dispatch_depth;
  psx_exec_quiet = saved_quiet;

  bool restore = restore_after_handler(ctx, old_tcb);
  uint64_t exit_cycle = psx_sched_now();
  if (rec) {
    rec->exit_pc = ctx->pc;
    rec->exit_reason = irq.leave_state;
    rec->same_thread = restore;
    rec->restored = restore || irq.leave_state == kLeaveSentinel;
    rec->v0_exit = ctx->gpr[2];
    rec->v0_saved = saved_gpr[2];
    rec->v1_exit = ctx->gpr[3];
    rec->v1_saved = saved_gpr[3];
    rec->ra_exit = ctx->gpr[31];
    rec->ra_saved = saved_gpr[31];
    rec->exit_cycle = exit_cycle;
  }
  count_handler_cycles(pending_entry, exit_cycle - entry_cycle);

  if (restore || irq.leave_state == kLeaveSentinel) {
    std::memcpy(ctx->gpr, saved_gpr, sizeof saved_gpr);
    ctx->hi = saved_hi;
    ctx->lo = saved_lo;
  }
  irq.rfe_seen = 0;
  irq.leave_state = kLeaveRunning;
  if (!(sr & kSrIec)) sr = ((sr >> 2) & 0xF) | (sr & 0xFFFFFFC0);
  psx_irq_set_in_exception(saved_in_exception);
  psx_irq_rearm_quiet();
  irq.entry_epc = outer_entry_epc;
  if (irq.nest_depth > 0) --irq.nest_depth;

  uint64_t now = psx_sched_now();
  if (pending_lines() && mem.i_stat == istat_entry) {
    relaxed_set(irq.cooldown_until, now + kCooldownUnacknowledged);
  } else if ((pending_lines() | (istat_entry & ~mem.i_stat)) & (1u << kIrqSio)) {
    relaxed_set(irq.cooldown_until, 0);
  } else {
    relaxed_set(irq.cooldown_until, now + kCooldownAcknowledged);
  }
  if (saved_in_exception) return;

  // An outer handler that made another thread current switched threads.
  uint32_t new_tcb = current_tcb();
  if (new_tcb == old_tcb || !old_tcb || !new_tcb || !psx_hle_scheduler_enabled()) return;
  if (psx_mem_read32(new_tcb) != kTcbInUse) return;
  if (overlay_hooks.overlay_shadow_request_escape()) return;
  bool nested_frames = overlay_unit_depth != 0 || psx_exec.dispatch_depth != 0;
  if (defer_switch_switch() && (epc & 0x1FFF0000) != 0 && nested_frames && epc_resumable(epc)) {
    std::memcpy(ctx->gpr, saved_gpr, sizeof saved_gpr);
    ctx->hi = saved_hi;
    ctx->lo = saved_lo;
    sr = sr_at_entry;
    ctx->pc = epc;
    set_current_tcb(old_tcb);
    irq.switch_from = old_tcb;
    irq.switch_to = new_tcb;
    words.switch_pending = 1;
    psx_irq_rearm_quiet();
    irq.check_hint = 0;
    return;
  }
  switch_thread_now(new_tcb);
}

// Whether a handler that is already running may take one more level.
bool nested_delivery_allowed(uint32_t sr) {
  if (irq.nest_depth >= kMaxNesting) {
    ++counters.nested_depth;
  } else if (irq.rfe_seen) {
    ++counters.nested_rfe;
  } else if (irq.leave_state != kLeaveRunning) {
    ++counters.nested_leave;
  } else if (!(sr & kSrIec)) {
    ++counters.nested_iec;
  } else {
    return true;
  }
  relaxed_bump(irq.exception_reentry_blocks);
  set_gate(kGateHandlerRunning);
  return false;
}

void gate_and_deliver(GuestContext* ctx, uint32_t sw) {
  ++counters.gate_decisions;
  uint32_t sr = ctx->cop0[kCop0Sr];
  uint32_t pending = pending_lines();
  if (!pending && sw == 0) {
    set_gate(kGateNothingPending);
    return;
  }
  if (relaxed_get(words.in_exception) && !nested_delivery_allowed(sr)) return;
  if (relaxed_get(irq.cooldown_until) != 0 && psx_sched_now() < relaxed_get(irq.cooldown_until)) {
    set_gate(kGateCooldown);
    return;
  }
  relaxed_set(irq.cooldown_until, 0);
  if (!(sr & kSrIec)) {
    set_gate(kGateIecClear);
    return;
  }
  if (!((sr & kSrIm2) && pending) && sw == 0) {
    set_gate(kGateNotEnabled);
    return;
  }
  set_gate(kGateDelivered);
  deliver(ctx);
}

}  // namespace

void psx_irq_raise(int line, int source) {
  mem.i_stat |= 1u << (line & 31);
  psx_irq_update_cause();
  if (diag_device_trace_on) diagnostics_hooks.diag_devtrace_record(line, source);
}

uint32_t* psx_irq_update_cause() {
  // A pending line, or any change while the word counts masked refusals,
  // takes the quiet word's grant back: the next check goes to the service
  // point.
  if ((pending_lines() && words.quiet_kind != kQuietInHandler) || words.quiet_kind == kQuietMasked) {
    fold_quiet();
    grant_quiet(0, kQuietNothingPending);
  }
  if (irq.cause_ptr) {
    if (pending_lines() & kIrqLinesMask) {
      *irq.cause_ptr |= kCauseIp2;
    } else {
      *irq.cause_ptr &= ~kCauseIp2;
    }
  }
  return irq.cause_ptr;
}

void psx_irq_set_cause_pointer(uint32_t* cause) {
  irq.cause_ptr = cause;
  psx_irq_update_cause();
}

void psx_irq_rearm_quiet() {
  fold_quiet();
  const bool watched = words.switch_pending | relaxed_get(words.in_exception) | psx_scheduler.run_until_active |
                       (pending_lines() != 0);
  grant_quiet(watched ? 0 : refusals_before_polls(), kQuietNothingPending);
}

bool psx_irq_count_refusal_slow(uint32_t unusual) {
  fold_quiet();
  if (unusual) psx_idle_skip_wants_check();  // its watch moves on at every check
  const uint32_t due = unusual | pending_lines() | words.switch_pending | relaxed_get(words.in_exception) |
                       psx_scheduler.run_until_active | uint32_t((words.refusals + 1) % kIrqPollEvery == 0);
  if (!due) {
    ++words.service_calls;
    ++words.none_refusals;
    ++words.refusals;
  }
  psx_irq_rearm_quiet();
  return !due;
}

void psx_irq_service(GuestContext* ctx) {
  if (psx_scheduler.run_until_active) return;
  psx_sched_flush();
  ++words.service_calls;
  uint32_t sr = ctx->cop0[kCop0Sr];
  bool line_pending = pending_lines() != 0;
  if (masked(ctx)) return refuse_masked(ctx);
  uint32_t sw = ctx->cop0[kCop0Cause] & sr & 0x300;
  bool full_pass;
  if (relaxed_get(words.in_exception)) {
    if (!(sr & kSrIec)) {
      // Until IEc is set the next checks do no more either.
      fold_quiet();
      grant_quiet(kIrqPollEvery, kQuietInHandler);
      return;
    }
    full_pass = true;
  } else if (!line_pending && sw == 0 && !words.switch_pending && !idle_skip_raised_line(ctx)) {
    ++words.none_refusals;
    refuse(ctx);
    return;
  } else {
    full_pass = !line_pending || words.switch_pending;
  }
  if (!full_pass) {
    record_check();
    if (relaxed_get(irq.total_checks) % kIrqPollEvery == 0) {
      polls(ctx, words.last_check_pc);
      debug_hooks.dbg_server_poll();
      devices_events_changed();  // a state load or a debug command may reach any device
    }
  } else {
    record_check();
    if (relaxed_get(irq.total_checks) % kIrqPollEvery == 0) {
      debug_hooks.dbg_server_poll();
      devices_events_changed();
    }
    psx_vblank_step();
    if (pending_lines() == 0 && (ctx->cop0[kCop0Cause] & ctx->cop0[kCop0Sr] & 0x300) == 0) {
      psx_idle_skip_check(ctx, words.last_check_pc);
    }
    if (!relaxed_get(words.in_exception)) {
      polls(ctx, words.last_check_pc);
      devices_events_changed();
      if (words.switch_pending) run_deferred_switch(ctx);
      relaxed_bump(irq.dispatch_count);
    }
    if (mem.i_stat != irq.istat_noted) {
      irq.istat_noted = mem.i_stat;
      diagnostics_hooks.diag_event_ring_mark(kEventIstatChange, 0);
    }
  }
  gate_and_deliver(ctx, sw);
}

void psx_irq_service_at(GuestContext* ctx, uint32_t target) {
  uint32_t old = irq.check_hint;
  irq.check_hint = target;
  psx_irq_service(ctx);
  irq.check_hint = old;
}

bool psx_irq_checked_here(uint32_t pc) {
  return words.last_check_cycle == psx_sched_now() && low29_equal(pc, words.last_check_pc);
}

void psx_irq_service_if_moved(GuestContext* ctx, uint32_t pc) {
  if (!psx_irq_checked_here(pc)) psx_irq_service_at_inline(ctx, pc);
}

void psx_irq_note_rfe() {
  if (relaxed_get(words.in_exception) != 1) return;
  irq.rfe_seen = 1;
  if (irq.leave_state != kLeaveSentinel) irq.leave_state = kLeaveRfe;
}

void psx_irq_leave_if_returned(GuestContext* ctx) {
  if (!irq.rfe_seen || !relaxed_get(words.in_exception) || ctx->pc == kExceptionReturnSentinel) return;
  if (psx_fiber_current() != irq.exception_fiber) return;
  irq.rfe_seen = 0;
  if (irq.leave_state == kLeaveSentinel) irq.leave_state = kLeaveRfe;
  overlay_hooks.overlay_escape_flush(irq.exception_seq);
  longjmp(irq.handler_env, 1);
}

void psx_irq_leave_handler() {
  if (!relaxed_get(words.in_exception)) return;
  leave_with(1);
}

void psx_irq_leave_on_return() {
  if (relaxed_get(words.in_exception) == 1) leave_with(2);
}

void psx_irq_note_thread_return() {
  irq.leave_state = 2;
  irq.rfe_seen = 0;
}

void psx_irq_complete_fiber_leave() {
  if (irq.fiber_leave_code == 0 || psx_fiber_current() != irq.exception_fiber) return;
  int code = int(irq.fiber_leave_code);
  irq.fiber_leave_code = 0;
  overlay_hooks.overlay_escape_flush(irq.exception_seq);
  longjmp(irq.handler_env, code);
}

uint32_t psx_irq_check_site_kind() { return psx_exec.site_kind; }
uint32_t psx_irq_check_site_pc() { return psx_exec.dirty_safe_resume_pc; }

bool psx_irq_safe_snapshot_pc(uint32_t pc) {
  if (mods_hooks.mod_callback_active() || irq.host_call_depth != 0) return false;
  uint32_t kind = psx_exec.site_kind;
  if (kind == kSiteNone) return true;
  uint32_t site = psx_exec.dirty_safe_resume_pc;
  if (relaxed_get(words.in_exception) || overlay_unit_depth != 0 || psx_exec.dispatch_depth > 1) return false;
  if (pc == 0 || (pc & 3) || site == 0 || !low29_equal(pc, site) || kind >= kSitePreciseSlice) return false;
  return kind != kSiteInterpCall;
}

bool psx_irq_deliverable(GuestContext* ctx) {
  if (psx_scheduler.run_until_active) return false;
  if (words.switch_pending) {
    ++counters.need_defer;
    return true;
  }
  uint32_t sr = ctx->cop0[kCop0Sr];
  uint32_t sw = ctx->cop0[kCop0Cause] & sr & 0x300;
  if (!pending_lines() && sw == 0) {
    ++counters.skip_none;
    return false;
  }
  if ((sr & (kSrIec | kSrIm2)) != (kSrIec | kSrIm2)) {
    ++counters.skip_sr;
    return false;
  }
  if (relaxed_get(irq.cooldown_until) != 0 && psx_sched_now() < relaxed_get(irq.cooldown_until)) {
    ++counters.skip_cooldown;
    return false;
  }
  if (relaxed_get(words.in_exception) && (irq.nest_depth > 1 || irq.rfe_seen || irq.leave_state != kLeaveRunning)) {
    ++counters.skip_nested;
    return false;
  }
  ++counters.need_delivery;
  return true;
}

uint32_t psx_irq_next_event_cycles() { return devices_cycles_to_next_irq(mem.i_mask); }

int psx_irq_in_exception() { return relaxed_get(words.in_exception); }
void psx_irq_set_in_exception(uint8_t on) {
  relaxed_set(words.in_exception, on);
  psx_exec_quiet_off_mark(kQuietOffHandler, on != 0);
}
uint32_t psx_irq_last_check_pc() { return words.last_check_pc; }
uint32_t psx_irq_check_hint() { return irq.check_hint; }
uint64_t psx_irq_last_check_cycle() { return words.last_check_cycle; }
uint64_t psx_irq_check_count() { return relaxed_get(irq.total_checks); }
uint32_t psx_irq_refusal_count() { return words.refusals + quiet_refusals(); }
uint64_t psx_irq_exception_seq() { return irq.exception_seq; }
uint16_t psx_irq_gate_reason() { return irq.gate_reason; }
int32_t psx_irq_nest_depth() { return irq.nest_depth; }

void psx_host_call_enter() { ++irq.host_call_depth; }
uint32_t psx_host_call_leave() {
  if (irq.host_call_depth > 0) --irq.host_call_depth;
  return irq.host_call_depth;
}
uint32_t psx_host_call_depth() { return irq.host_call_depth; }
void psx_host_call_set_depth(uint32_t depth) { irq.host_call_depth = depth; }
void psx_host_call_reset() { irq.host_call_depth = 0; }

void psx_irq_exception_stats(uint64_t* checks, uint32_t* dispatch_count, uint8_t* in_exception, uint64_t* cooldown_left,
                             uint64_t* entries, uint64_t* reentry_blocks) {
  uint64_t now = psx_sched_now();
  if (checks) *checks = relaxed_get(irq.total_checks);
  if (dispatch_count) *dispatch_count = relaxed_get(irq.dispatch_count);
  if (in_exception) *in_exception = relaxed_get(words.in_exception);
  if (cooldown_left) *cooldown_left = relaxed_get(irq.cooldown_until) > now ? relaxed_get(irq.cooldown_until) - now : 0;
  if (entries) *entries = relaxed_get(irq.exception_entries);
  if (reentry_blocks) *reentry_blocks = relaxed_get(irq.exception_reentry_blocks);
}

void psx_irq_check_stats(uint64_t* service_calls, uint64_t* sr_refusals, uint64_t* none_refusals, uint64_t* checks,
                         uint64_t* gate_decisions, uint64_t* deliveries) {
  if (service_calls) *service_calls = words.service_calls + quiet_pending();
  if (sr_refusals) *sr_refusals = counters.sr_refusals + quiet_pending_as(kQuietMasked);
  if (none_refusals) *none_refusals = words.none_refusals + quiet_pending_as(kQuietNothingPending);
  if (checks) *checks = relaxed_get(irq.total_checks);
  if (gate_decisions) *gate_decisions = counters.gate_decisions;
  if (deliveries) *deliveries = relaxed_get(counters.deliveries);
}

uint64_t psx_irq_vblank_deliveries() { return relaxed_get(counters.vblank_deliveries); }

void psx_irq_deliver_stats(uint64_t* need_defer, uint64_t* need_delivery, uint64_t* skip_none, uint64_t* skip_sr,
                           uint64_t* skip_cooldown, uint64_t* skip_nested) {
  if (need_defer) *need_defer = counters.need_defer;
  if (need_delivery) *need_delivery = counters.need_delivery;
  if (skip_none) *skip_none = counters.skip_none;
  if (skip_sr) *skip_sr = counters.skip_sr;
  if (skip_cooldown) *skip_cooldown = counters.skip_cooldown;
  if (skip_nested) *skip_nested = counters.skip_nested;
}

void psx_irq_dump_last_context(const char* tag) {
  if (!ring.records) return;
  uint64_t searched = 0;
  for (uint64_t seq = ring.count; seq-- > 0 && searched < kIrqContextRecords; ++searched) {
    const IrqContextRecord& r = ring.records[seq & (kIrqContextRecords - 1)];
    if (!r.vblank) continue;
    platform_print_stderr(
        "varnlode: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x epc=%08x "
        "v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
        tag ? tag : "?", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle), r.restored,
        r.same_thread, r.exit_reason, r.exit_pc, r.real_epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
    return;
  }
}

const IrqContextRecord* psx_irq_context_ring(uint64_t* count) {
  if (count) *count = ring.count;
  return ring.records;
}

void psx_irq_set_check_hint(uint32_t pc) {
  if (pc == 0 || (pc & 3)) return;
  irq.check_hint = pc;
  words.last_check_pc = pc;
}

void psx_irq_clear_hints() {
  irq.check_hint = 0;
  words.last_check_pc = 0;
  words.last_check_cycle = ~0ull;
}

bool psx_irq_defer_switch_enabled() { return defer_switch_switch(); }

void psx_irq_reset_dispatch_count() { relaxed_set(irq.dispatch_count, 0); }

namespace {
void clear_exception_state() {
  relaxed_set(irq.dispatch_count, 0);
  psx_irq_set_in_exception(0);
  irq.nest_depth = 0;
  relaxed_set(irq.total_checks, 0);
  relaxed_set(irq.cooldown_until, 0);
  relaxed_set(irq.exception_entries, 0);
  relaxed_set(irq.exception_reentry_blocks, 0);
  words.switch_pending = 0;
  irq.switch_from = 0;
  irq.switch_to = 0;
  psx_irq_clear_hints();
  irq.fiber_leave_code = 0;
  psx_exec.dirty_safe_resume_pc = 0;
  psx_exec.dispatch_depth = 0;
  irq.entry_epc = 0;
  irq.leave_state = kLeaveRunning;
  irq.rfe_seen = 0;
  fold_quiet();
  words.refusals = 0;
  psx_irq_rearm_quiet();
}
}  // namespace

void psx_irq_reset_exception_state() {
  clear_exception_state();
  psx_debug_access_depth = 0;
  gpu_hooks.gpu_vblank_clear_deferred();
}

void psx_irq_reset() {
  clear_exception_state();
  psx_vblank_reset();
  mem.i_stat = 0;
  mem.i_mask = 0;
  psx_irq_update_cause();
}
