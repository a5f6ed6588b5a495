// The three kernel system calls the runtime carries out itself (enter and
// exit critical section, ChangeThread); every other code enters the guest's
// exception vector.
#include <csetjmp>
#include <cstdio>

#include "core/exec/exec.h"
#include "core/hooks/debug.h"
#include "core/hooks/diagnostics.h"
#include "core/hooks/overlay.h"
#include "core/run/run.h"
#include "core/run/threads_internal.h"
#include "core/timing/timing.h"

namespace {

constexpr uint32_t kRamExceptionVector = 0x80000080;
constexpr uint32_t kRomExceptionVector = 0xBFC00180;
constexpr uint32_t kCauseSyscall = 8 << 2;

enum ThreadEvent : uint32_t {
  kEventDecision = 3,
  kEventInvalidTcb = 4,
  kEventSwitchToSelf = 5,
  kEventTargetNotInUse = 7,
  kEventSwitched = 8,
  kEventRequested = 20,
  kEventRequestedInHandler = 24,
};

int32_t enter_exception_vector(GuestContext* ctx, uint32_t code) {
  if (ctx->read32(kRamExceptionVector) == 0) {
    char text[96];
    std::snprintf(text, sizeof text, "SYSCALL %u with no handler @ PC=0x%08X", code, ctx->pc);
    psx_fatal_crash(text);
  }
  uint32_t& sr = ctx->cop0[kCop0Sr];
  bool bev = sr & kSrBev;
  ctx->cop0[kCop0Epc] = ctx->pc;
  ctx->cop0[kCop0Cause] = (ctx->cop0[kCop0Cause] & ~0x7Cu) | kCauseSyscall;
  sr = psx_sr_push(sr);
  // The handler's return to the instruction after the SYSCALL ends the nested
  // run there, so the caller goes on after the SYSCALL whether it is
  // interpreted or translated (translated code leaves through its exit with
  // pc set). A handler that goes elsewhere leaves pc as the run left it.
  const uint32_t after = ctx->pc + 4;
  psx_bios_backend_run_until(ctx, bev ? kRomExceptionVector : kRamExceptionVector, after);
  if (ctx->pc == 0 && !psx_exec.shadow_escape) ctx->pc = after;
  return 1;
}

// HLE switch: the old thread continues at its return address; the run loop
// restores the new one from its TCB.
int32_t hle_change_thread(GuestContext* ctx, uint32_t cur, uint32_t target) {
  if (psx_guest_tcb_status(ctx, target) != kTcbInUse) {
    debug_hooks.dbg_thread_trace_record(kEventTargetNotInUse, ctx, cur, target, 0);
    return psx_change_thread_return(ctx);
  }
  if (overlay_hooks.overlay_shadow_request_escape()) return 1;
  if (psx_guest_tcb_status(ctx, cur) == kTcbInUse) save_context_to_tcb(ctx, cur, ctx->gpr[31]);
  psx_guest_set_current_tcb(ctx, target);
  GuestRunState& rs = psx_guest_run_state;
  rs.previous_tcb = cur;
  rs.switch_target_tcb = target;
  rs.restored_pc = 0;
  rs.state = kRunStateResumeThread;
  debug_hooks.dbg_thread_trace_record(kEventSwitched, ctx, cur, target, 0);
  if (diag_parity_trace_on) {
    diagnostics_hooks.diag_parity_record(3, ctx->pc, ctx->gpr[31], ctx->gpr[29], target, psx_guest_read_word, ctx);
  }
  // The run loop drops what is still batched. Translated code batches up to
  // its block end while the interpreter folds at every event deadline, so
  // fold here: the switch costs the same cycles whichever ran the call.
  psx_sched_flush();
  longjmp(rs.jump, 1);
}

int32_t change_thread(GuestContext* ctx, uint32_t target) {
  uint32_t cur = psx_guest_current_tcb(ctx);
  bool in_handler = psx_irq_in_exception();
  debug_hooks.dbg_thread_trace_record(in_handler ? kEventRequestedInHandler : kEventRequested, ctx, cur, target,
                                      ctx->pc);
  if (in_handler) return psx_change_thread_return(ctx);
  bool hle = psx_hle_scheduler_enabled();
  if (!hle) overlay_hooks.overlay_datashard_poison_thread();
  debug_hooks.dbg_thread_trace_record(kEventDecision, ctx, cur, target, 0);
  if (!psx_guest_tcb_valid(ctx, cur) || !psx_guest_tcb_valid(ctx, target)) {
    debug_hooks.dbg_thread_trace_record(kEventInvalidTcb, ctx, cur, target, 0);
    return psx_change_thread_return(ctx);
  }
  if (cur == target) {
    debug_hooks.dbg_thread_trace_record(kEventSwitchToSelf, ctx, target, target, ctx->gpr[31]);
    ctx->pc = 0;
    return 0;
  }
  return hle ? hle_change_thread(ctx, cur, target) : psx_fiber_change_thread(ctx, cur, target);
}

}  // namespace

int32_t psx_change_thread_return(GuestContext* ctx) {
  uint32_t block = ctx->read32(0x108);
  uint32_t tcb = block ? ctx->read32(block) : 0;
  if (block == 0 || tcb == 0) {
    uint32_t& sr = ctx->cop0[kCop0Sr];
    sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0F);
    ctx->pc = ctx->cop0[kCop0Epc];
    return 1;
  }
  for (int n = 1; n < 32; ++n) ctx->gpr[n] = ctx->read32(tcb + 8 + 4 * uint32_t(n));
  ctx->hi = ctx->read32(tcb + 140);
  ctx->lo = ctx->read32(tcb + 144);
  ctx->cop0[kCop0Sr] = psx_sr_pop(ctx->read32(tcb + 148));
  ctx->pc = ctx->read32(tcb + 136);
  if (psx_irq_in_exception()) {
    psx_irq_note_thread_return();
    psx_irq_leave_handler();
  }
  return 1;
}

int32_t psx_exc_syscall(GuestContext* ctx, uint32_t) {
  uint32_t code = ctx->gpr[4];
  uint32_t& sr = ctx->cop0[kCop0Sr];
  switch (code) {
    case 1:  // EnterCriticalSection
      ctx->gpr[2] = sr & kSrIec;
      sr &= ~kSrIec;
      ctx->pc = 0;
      return 0;
    case 2:  // ExitCriticalSection
      sr |= kSrIec | kSrIm2;
      ctx->pc = 0;
      return 0;
    case 3:
      return change_thread(ctx, ctx->gpr[5]);
    default:
      return enter_exception_vector(ctx, code);
  }
}
