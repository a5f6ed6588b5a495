// Neutral dispatcher side until the dispatcher, hand-off guards, code
// integrity, system calls, native overlays and mods land: no static or native
// code exists, nothing is marked for interpretation, no mod hook runs.
#include <cstdio>

#include "core/exec/exec_standin.h"
#include "core/run/run.h"
#include "core/timing/timing.h"

ExecModeWords psx_exec;
InterpPendingLoad psx_interp_pending_load;
InterpStopReport psx_interp_stop;
ExecStats psx_exec_stats;
uint32_t psx_exec_callret_lo = 0;
uint32_t psx_exec_callret_hi = 0;
CaptureBitmaps psx_capture;
int32_t overlay_datashard_recording = 0;
int32_t mod_instruction_hooks_registered = 0;

void psx_exec_guest_span(uint32_t* lo, uint32_t* hi) {
  if (lo) *lo = psx_exec.span_lo;
  if (hi) *hi = psx_exec.span_hi;
}

void psx_exec_set_guest_span(uint32_t lo, uint32_t hi) {
  psx_exec.span_lo = lo;
  psx_exec.span_hi = hi;
}

void psx_interp_pending_load_commit(GuestContext* ctx) {
  InterpPendingLoad& p = psx_interp_pending_load;
  if (!p.pending) return;
  p.pending = 0;
  p.expired = 0;
  if (p.reg) ctx->gpr[p.reg] = uint32_t(p.value);
  ctx->gpr[0] = 0;
}

uint32_t psx_trace_frame() { return 0; }
int32_t psx_interp_mixed_owner_ok(GuestContext*, uint32_t) { return 0; }
int32_t psx_mem_must_interpret(uint32_t) { return 0; }

// Critical sections complete at once; every other code enters the guest's
// exception handler through the active backend.
int32_t psx_exc_syscall(GuestContext* ctx, uint32_t) {
  uint32_t& sr = ctx->cop0[kCop0Sr];
  uint32_t code = ctx->gpr[4];
  if (code == 1 || code == 2) {
    if (code == 1) {
      ctx->gpr[2] = sr & 1;
      sr &= ~1u;
    } else {
      sr |= 0x401;
    }
    ctx->pc = 0;
    return 0;
  }
  bool bev = (sr & kSrBev) != 0;
  ctx->cop0[kCop0Epc] = ctx->pc;
  ctx->cop0[kCop0Cause] = (ctx->cop0[kCop0Cause] & ~0x7Cu) | 0x20;
  sr = (sr & ~0x3Fu) | ((sr & 0xF) << 2);
  psx_bios_backend_run(ctx, bev ? 0xBFC00180 : 0x80000080);
  return 1;
}

void psx_exc_break(GuestContext*, uint32_t code, uint32_t pc) {
  char text[64];
  std::snprintf(text, sizeof text, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
  psx_fatal_crash(text);
}

void diag_stall_pair_note(uint32_t, uint32_t, uint32_t, uint32_t) {}
int32_t overlay_native_try_call_from_interp(GuestContext*, uint32_t) { return 0; }
void mod_dispatch_instruction_hooks(GuestContext*, uint32_t, uint32_t) {}
