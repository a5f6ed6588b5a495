// The top-level guest run loop: the landing point of every thread switch,
// restart and exit request that unwinds the host stack.
//
// Frames between the setjmp here and every longjmp back into it are abandoned
// without unwinding: nothing with a destructor may live in any of them.
#include <csetjmp>
#include <cstdio>

#include "core/exec/exec.h"
#include "core/exec/quiet_handoff.h"
#include "core/hooks/mods.h"
#include "core/hooks/overlay.h"
#include "core/hooks/savestate.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

namespace {

// Host-side state that the unwound frames left behind; batched cycles are dropped.
void discard_unwound_state() {
  psx_host_call_reset();
  const ModCallContext none = {};
  mods_hooks.mod_context_restore(&none);
  overlay_hooks.overlay_escape_flush_now();
  psx_exec.dispatch_depth = 0;
  psx_exec_set_shadow_escape(0);
  // The dispatcher's words that the abandoned frames would have put back.
  psx_exec.interp_active = 0;
  psx_exec.site_kind = kSiteNone;
  psx_exec.dirty_safe_resume_pc = 0;
  psx_exec_quiet = {};
  psx_exec.phase.store(kPhaseHost, std::memory_order_relaxed);
  EventScheduler& s = psx_scheduler;
  s.in_step = 0;
  overlay_unit_depth = 0;
  if (s.attached_count) {
    *s.attached_count = 0;
    s.attached_count = nullptr;
  }
  s.unit_depth = 0;
  s.batch = 0;
  psx_sched_update_charge_special();
}

// The current guest thread's resume pc, or the context's own pc.
uint32_t thread_resume_pc(GuestContext* ctx) {
  uint32_t tcb = psx_guest_current_tcb(ctx);
  if (!psx_guest_tcb_valid(ctx, tcb)) return ctx->pc;
  uint32_t resume = restore_context_from_tcb(ctx, tcb);
  if (!psx_resume_pc_valid(resume)) {
    char text[96];
    std::snprintf(text, sizeof text, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, resume);
    psx_fatal_crash(text);
  }
  return resume;
}

}  // namespace

void psx_guest_run(GuestContext* ctx) {
  GuestRunState& rs = psx_guest_run_state;
  rs.running = 1;
  rs.state = kRunStateRunning;
  psx_running_context = ctx;
  for (;;) {
    if (setjmp(rs.jump) != 0) discard_unwound_state();
    if (rs.state == kRunStateEnded || rs.state == kRunStateExitRequested) break;
    if (rs.state == kRunStateFatalEscape) {
      rs.running = 0;
      psx_fatal_crash("scheduler: structured FATAL escape");
    }
    uint32_t resume;
    if (rs.state == kRunStateResumeRestored && rs.restored_pc != 0) {
      resume = rs.restored_pc;
      psx_irq_set_check_hint(resume);
    } else {
      resume = thread_resume_pc(ctx);
    }
    ctx->pc = resume;
    rs.state = kRunStateRunning;
    psx_bios_backend_run(ctx, resume);

    // The thread that switched away is resumed when the switched-to one ends.
    uint32_t previous = rs.previous_tcb;
    if (psx_guest_tcb_valid(ctx, previous) && previous != psx_guest_current_tcb(ctx)) {
      rs.previous_tcb = 0;
      psx_guest_set_current_tcb(ctx, previous);
      rs.state = kRunStateResumeThread;
      continue;
    }
    uint32_t rollback_pc = 0;
    if (savestate_hooks.savestate_rollback_resume_pc(ctx, &rollback_pc) && rollback_pc != 0) {
      rs.restored_pc = rollback_pc;
      rs.state = kRunStateResumeRestored;
      continue;
    }
    rs.state = kRunStateEnded;
    break;
  }
  rs.running = 0;
  psx_running_context = nullptr;
}
