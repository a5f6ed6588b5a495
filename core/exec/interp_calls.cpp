// Calls out of interpreted code: the callee runs as a nested call (static game
// code, a native overlay or the BIOS backend) and interpretation continues at
// the link address; the call/return watch records JALR calls into its window.
#include "core/exec/interp_internal.h"
#include "core/exec/quiet_handoff.h"
#include "core/exec/slices.h"
#include "core/hooks/diagnostics.h"
#include "core/mem/mem.h"
#include "core/run/run.h"
#include "core/timing/irq_service.h"
#include "core/timing/timing.h"

namespace {

// Decides how a call made by interpreted code is carried out and what the step reports back.
// interp_call either just moves the context pc to the target or tries static code, a native
// overlay, interpretation of the target and the BIOS backend, in that order. A nested callee that
// returned leaves the context pc 0, so the pc is cleared before the static and native attempts and
// tested afterwards. Result 0 continues at the link in *next_pc; result 1 leaves the context pc or
// a shadow escape to decide. A watched JALR opens its ring entry before the call and completes it
// after.
constexpr uint32_t kKernelAreaEnd = 0x10000;

// Statuses of the call/return watch.
enum CallStatus : uint32_t {
  kCallPlainJump = 1,
  kCallStaticBase = 2,  // + escape 0, left a pc 1, unbalanced 2, balanced 3 (+256 x result)
  kCallNativeBase = 7,
  kCallCalleeEscape = 11,
  kCallCalleeLeftPc = 12,
  kCallCalleeReturned = 13,
  kCallInterpretTarget = 14,
};
// The step's result sits above the low byte, so the outcome stays readable: a balanced static
// return is 2 + 3 = 5 when execution goes on at the link and 261 when the result is 1.
constexpr uint32_t kResultInStatus = 256;

struct CallRetWatch {
  CallRetWatchEntry ring[kCallRetWatchEntries];
  uint64_t seq;
};
CallRetWatch watch;
uint64_t escape_requests = 0;

CallRetWatchEntry* watch_call(const GuestContext* ctx, uint32_t pc, uint32_t target) {
  // The window is half open, and hi <= lo switches the watch off.
  if (psx_exec_callret_hi <= psx_exec_callret_lo || target < psx_exec_callret_lo || target >= psx_exec_callret_hi) {
    return nullptr;
  }
  // Only the index wraps, not seq: the 65th call (seq 64) reuses slot 0.
  CallRetWatchEntry* e = &watch.ring[watch.seq++ % kCallRetWatchEntries];
  *e = {};
  e->call_cycle = psx_sched_now();
  e->frame = psx_trace_frame();
  e->target = target;
  e->caller_pc = pc;
  e->sp = ctx->gpr[29];
  e->ra = ctx->gpr[31];
  e->s0 = ctx->gpr[16];
  e->s3 = ctx->gpr[19];
  // Both delta fields hold the starting counters until watch_return subtracts them from the
  // current ones.
  e->blocks_delta = psx_exec_stats.dirty_ram_blocks;
  e->deliveries_delta = psx_irq_exception_seq();
  return e;
}

void watch_return(CallRetWatchEntry* e, const GuestContext* ctx, uint32_t status, uint32_t next_pc) {
  // The entry is null for a JAL and for a target outside the window.
  if (!e) return;
  e->status = status;
  e->next_pc = next_pc;
  e->ret_ra = ctx->gpr[31];
  e->ret_sp = ctx->gpr[29];
  e->ret_s0 = ctx->gpr[16];
  e->ret_s3 = ctx->gpr[19];
  e->ret_v0 = ctx->gpr[2];
  e->shadow_escape = uint32_t(psx_exec.shadow_escape);
  e->in_exception = uint32_t(psx_irq_in_exception());
  e->blocks_delta = psx_exec_stats.dirty_ram_blocks - e->blocks_delta;
  e->deliveries_delta = psx_irq_exception_seq() - e->deliveries_delta;
  e->last_function = last_function_key;
}

// After a nested callee returned to the link address: an interrupt check at
// the link, then interpretation goes on there.
int32_t resume_after_call(GuestContext* ctx, uint32_t link, uint32_t* next_pc) {
  // Both callers get here with pc 0, so the restore at the end puts that 0 back.
  uint32_t saved_pc = ctx->pc;
  ctx->pc = link;
  if (!psx_irq_checked_here(link)) {
    uint32_t saved_kind = psx_exec.site_kind;
    uint32_t saved_resume = psx_exec.dirty_safe_resume_pc;
    psx_exec.site_kind = kSiteInterpCall;
    psx_exec.dirty_safe_resume_pc = link;
    psx_irq_service_at_inline(ctx, link);
    // Put back before any of the returns below, so an escape or a redirect does not leave this
    // check's words behind.
    psx_exec.dirty_safe_resume_pc = saved_resume;
    psx_exec.site_kind = saved_kind;
  }
  if (psx_exec.shadow_escape) return 1;
  // A pc of 0 counts as being back at the link; any other pc is a redirect the step has to follow.
  if (ctx->pc == 0) {
    ctx->pc = link;
    ++psx_exec_stats.async_rfe_fire;
  } else if (ctx->pc != link) {
    return 1;
  }
  ctx->pc = saved_pc;
  *next_pc = link;
  return 0;
}

// A callee that came back with sp or ra changed did not return normally:
// every nested level unwinds and the top-level loop goes on from ra.
bool call_balanced(const GuestContext* ctx, uint32_t sp, uint32_t link) {
  return ctx->gpr[29] == sp && ctx->gpr[31] == link;
}

int32_t after_nested_callee(GuestContext* ctx, uint32_t sp, uint32_t link, uint32_t status_base, uint32_t* status,
                            uint32_t* next_pc) {
  // Tested first: an escape already under way settles the outcome, whatever pc, sp and ra hold.
  if (psx_exec.shadow_escape) {
    *status = status_base;
    return 1;
  }
  if (ctx->pc != 0) {
    *status = status_base + 1;
    return 1;
  }
  if (!call_balanced(ctx, sp, link)) {
    psx_exec_set_shadow_escape(1);
    ++escape_requests;
    diagnostics_hooks.diag_stall_pair_note(link, sp, ctx->gpr[31], ctx->gpr[29]);
    // With link 0x80010008 and a final ra of 0x80020000, execution goes on at 0x80020000 even if
    // sp matches.
    ctx->pc = ctx->gpr[31];
    *status = status_base + 2;
    return 1;
  }
  int32_t result = resume_after_call(ctx, link, next_pc);
  *status = status_base + 3 + kResultInStatus * uint32_t(result);
  return result;
}

// No static or native code took the callee: the BIOS backend runs it to the
// link address.
int32_t run_callee(GuestContext* ctx, uint32_t target, uint32_t link, uint32_t* status, uint32_t* next_pc) {
  int32_t saved_phase = psx_exec.phase.load(std::memory_order_relaxed);
  psx_exec.phase.store(kPhaseStatic, std::memory_order_relaxed);
  psx_bios_backend_run_until(ctx, target, link);
  psx_exec.phase.store(saved_phase, std::memory_order_relaxed);
  if (psx_exec.shadow_escape) {
    *status = kCallCalleeEscape;
    return 1;
  }
  // Unlike after a static or native callee, sp and ra are not compared on this path.
  if (ctx->pc != 0) {
    *status = kCallCalleeLeftPc;
    return 1;
  }
  int32_t result = resume_after_call(ctx, link, next_pc);
  *status = kCallCalleeReturned + kResultInStatus * uint32_t(result);
  return result;
}

bool interpret_target(uint32_t target, bool jal) {
  uint32_t phys = target & 0x1FFFFFFF;
  uint32_t masked = phys < kRamStoreBytes ? phys & psx_memory_map.ram_mask : phys;
  // The kernel area is never interpreted from here: 0xA0008000 strips to 0x8000, below 0x10000,
  // and falls through to the BIOS backend.
  if (masked < kKernelAreaEnd || !psx_mem_must_interpret(target)) return false;
  // A JAL target must also hold a plausible instruction; a JALR target is taken without that test.
  return !jal || psx_interp_plausible_insn(psx_interp_fetch_word(target));
}

int32_t call_out(GuestContext* ctx, uint32_t target, uint32_t link, bool jal, uint32_t* status, uint32_t* next_pc) {
  uint32_t sp = ctx->gpr[29];
  ctx->pc = 0;
  if (psx_interp_mixed_owner_ok(ctx, target))
    return after_nested_callee(ctx, sp, link, kCallStaticBase, status, next_pc);
  // Cleared again so that the native attempt also starts from 0, whatever the static one left.
  ctx->pc = 0;
  if (overlay_hooks.overlay_interp_try_native(ctx, target)) {
    return after_nested_callee(ctx, sp, link, kCallNativeBase, status, next_pc);
  }
  if (interpret_target(target, jal)) {
    ctx->pc = target;
    *status = kCallInterpretTarget;
    return 1;
  }
  return run_callee(ctx, target, link, status, next_pc);
}

}  // namespace

int32_t interp_call(GuestContext* ctx, uint32_t pc, uint32_t target, bool jal, uint32_t* next_pc) {
  CallRetWatchEntry* entry = jal ? nullptr : watch_call(ctx, pc, target);
  uint32_t status = kCallPlainJump;
  int32_t result = 1;
  if (!interp_call_followed(pc)) {
    // The link is pc + 8, past the delay slot, which has already run.
    result = call_out(ctx, target, pc + 8, jal, &status, next_pc);
  } else {
    ctx->pc = target;
  }
  // *next_pc is the link only when the result is 0; otherwise the destination is in the context
  // pc.
  watch_return(entry, ctx, status, result ? ctx->pc : *next_pc);
  return result;
}

int32_t interp_jalr_plain(GuestContext* ctx, uint32_t pc, uint32_t target) {
  CallRetWatchEntry* entry = watch_call(ctx, pc, target);
  ctx->pc = target;
  // Completed at once, before the target runs, so the return values equal the call values.
  watch_return(entry, ctx, kCallInterpretTarget, target);
  return 1;
}

const CallRetWatchEntry* psx_interp_callret_ring(uint64_t* seq) {
  // The newest entry is (seq - 1) % 64 once seq is above 0; a null seq just skips the count.
  if (seq) *seq = watch.seq;
  return watch.ring;
}

uint64_t psx_interp_escape_requests() { return escape_requests; }
