// Bounded runs: every instruction inside [start, stop) interpreted, calls
// that leave the stretch run to completion as nested calls.
#include "core/exec/exec.h"
#include "core/exec/interp.h"
#include "core/exec/slices.h"
#include "core/run/run.h"

namespace {

// Steps the guest from start to stop by handing each in-span pc to the dispatcher, with the guest
// span set so that the dispatcher interprets there. A pc outside the span is accepted only as a
// call made from inside it, and is run until its return address. Refusals and early ends are kept
// in last_result; a run that reaches stop leaves the earlier record standing.
BoundedRunResult last_result{};

constexpr uint32_t kPhysMask = 0x1FFFFFFF;

bool is_call(uint32_t word) {
  return (word >> 26) == 3 || ((word >> 26) == 0 && (word & 0x3F) == 9);
}

}  // namespace

void psx_exec_run_between_stats(BoundedRunResult* out) {
  if (out) *out = last_result;
}

int32_t psx_exec_run_between(GuestContext* ctx, uint32_t start, uint32_t stop, uint64_t budget) {
  // The XOR test demands that both addresses share their top three bits, and a span already set
  // refuses a nested run.
  if (!ctx || psx_exec.span_hi != 0 || (start ^ stop) > kPhysMask || ((start | stop) & 3) ||
      (start & kPhysMask) >= (stop & kPhysMask)) {
    last_result = {kRunRefusedAtStart, start, start, stop, 0, 0, 0};
    return 0;
  }
  const uint64_t first_insn = psx_exec_stats.dirty_ram_insns;
  const uint32_t lo = start & kPhysMask, hi = stop & kPhysMask;
  psx_exec_set_guest_span(lo, hi);
  ctx->pc = start;
  uint32_t d = start, g = 0, callout = 0;
  uint32_t reason;
  auto in_span = [lo, hi](uint32_t pc) { return (pc & kPhysMask) >= lo && (pc & kPhysMask) < hi; };
  for (;;) {
    g = ctx->gpr[31];
    if (d == stop) {
      reason = kRunReachedStop;
      break;
    }
    if (d == 0) {
      reason = kRunPcZero;
      break;
    }
    if (psx_exec.shadow_escape) {
      reason = kRunShadowEscape;
      break;
    }
    if (in_span(d)) {
      // Tested only between dispatches, so one long dispatch can overshoot the budget.
      if (psx_exec_stats.dirty_ram_insns - first_insn > budget) {
        reason = kRunBudget;
        break;
      }
      if (!psx_exec_dispatch(ctx, d, stop)) {
        reason = kRunDispatchRefused;
        break;
      }
      d = ctx->pc;
      continue;
    }
    // A call at 0x80010000 links 0x80010008, past its delay slot, so the call word is at g - 8.
    // The return may equal stop, which the half-open span excludes.
    const uint32_t m = (g - 8) & kPhysMask;
    if (!in_span(m) || !(stop == g || in_span(g)) || !is_call(psx_interp_fetch_word(m))) {
      reason = kRunLeftSpan;
      break;
    }
    ctx->pc = 0;
    psx_bios_backend_run_until(ctx, d, g);
    if (psx_exec.shadow_escape) {
      reason = kRunShadowEscape;
      break;
    }
    if (ctx->pc != 0 && ctx->pc != g) {
      callout = ctx->pc;
      reason = kRunCallReturnedElsewhere;
      break;
    }
    ctx->pc = g;
    d = g;
  }
  // Left set, the span would make the next run refuse at its start.
  psx_exec_set_guest_span(0, 0);
  psx_interp_pending_load_commit(ctx);
  if (reason == kRunReachedStop) return 1;
  last_result = {reason, d, start, stop, g, callout, psx_exec_stats.dirty_ram_insns - first_insn};
  return 0;
}
