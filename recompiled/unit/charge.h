// Cycle charges of translated code: the batch and its charge paths, the
// flush, the general code's block end and the function's exit.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/exec/translated_words.h"
#include "core/run/guest_context.h"
#include "core/timing/event_scheduler.h"
#include "core/timing/irq_service.h"
#include "core/timing/irq_words.h"
#include "recompiled/unit/inline.h"

namespace {

// Folds the batch in front of n and adds it to the counter.
[[gnu::noinline]] inline void rec_cycles_commit(uint32_t n) { psx_sched_charge(n); }

// Through the clock scale; the fraction waits for the next scaled charge.
[[gnu::noinline]] inline void rec_unit_charge_cycles_scaled(uint32_t n) {
  EventScheduler& s = psx_scheduler;
  const uint64_t t = uint64_t(n) * s.clock_scale + s.scale_fraction;
  s.scale_fraction = uint32_t(t & 0xFFFF);
  n = uint32_t(t >> 16);
  if (n) rec_cycles_commit(n);
}

// The whole charge path: clock scale, conservative stepping and replays,
// the scheduler's own step, an attached count, the batch and its limit.
[[gnu::noinline]] inline void rec_unit_charge_cycles_general(uint32_t n) {
  EventScheduler& s = psx_scheduler;
  if (s.clock_scale != kClockScaleOne) return rec_unit_charge_cycles_scaled(n);
  if (s.conservative | psx_recorder_replaying) return rec_cycles_commit(n);
  if (s.in_step) {
    s.cycle += n;
    return;
  }
  if (s.attached_count) return psx_sched_charge_attached(n);
  const uint32_t sum = s.batch + n;
  if (sum >= n) {
    if (s.unit_depth > 0) {
      s.batch = sum;
      return;
    }
    if (s.batch == 0) {
      const uint64_t ahead = s.deadline - s.cycle;
      s.batch_limit = s.cycle >= s.deadline ? 1 : uint32_t(ahead < kBatchLimitMax ? ahead : kBatchLimitMax);
    }
    if (sum < s.batch_limit) {
      s.batch = sum;
      return;
    }
  }
  psx_sched_fold(n);
}

// Whether a charge of n cycles only grows the batch: inside translated
// code, charging plain and the batch far enough from a wrap.
REC_INLINE bool rec_unit_charge_batches(uint32_t n) {
  return psx_sched_charging_plain_inside() && psx_scheduler.batch + n >= n;
}

REC_INLINE void rec_unit_charge_cycles(uint32_t n) {
  if (rec_unit_charge_batches(n)) [[likely]] {
    psx_scheduler.batch += n;
    return;
  }
  rec_unit_charge_cycles_general(n);
}

// Folds the batch into the counter and runs the events that are due.
REC_INLINE void rec_unit_flush_cycles() {
  EventScheduler& s = psx_scheduler;
  if (s.attached_count) [[unlikely]] return psx_sched_flush();
  if (const uint32_t b = s.batch) {
    s.batch = 0;
    s.batch_limit = 0;
    if (s.conservative | s.shadow_active) [[unlikely]] return psx_sched_add_cycles(b);
    s.cycle += b;
    if (psx_sched_events_due()) psx_sched_run_events();
  }
}

// Whether a block end of the general code takes the common road: charging
// is plain, the idle skip's watch is off, no software interrupt is raised,
// SR keeps the quiet word's kind of check as it is (nothing pending, masked
// lines, or a handler with IEc clear) and a quiet refusal is left. The road
// is the flush and the check counted on the quiet word.
REC_INLINE bool rec_unit_end_common(const GuestContext* ctx) {
  const IrqServiceWords& w = psx_irq_words;
  return (w.end_special | (ctx->cop0[kCop0Cause] & 0x300) | psx_irq_quiet_let_through(ctx->cop0[kCop0Sr])) == 0 &&
         w.quiet_left > 0;
}

// The whole block end: the flush, then the interrupt service point for
// `target`. Out of line, as is the one after the events that the common
// road found due, so that the common road keeps no registers.
[[gnu::noinline]] inline void rec_unit_end_whole(GuestContext* ctx, uint32_t target) {
  rec_unit_flush_cycles();
  if (!psx_irq_refused_inline(ctx)) psx_irq_service_at(ctx, target);
}
[[gnu::cold, gnu::noinline]] inline void rec_unit_end_after_events(GuestContext* ctx, uint32_t target) {
  psx_sched_run_events();
  rec_unit_end_whole(ctx, target);
}

// A block end of the general code.
[[gnu::noinline]] inline void rec_unit_end(GuestContext* ctx, uint32_t target) {
  EventScheduler& s = psx_scheduler;
  if (!rec_unit_end_common(ctx)) [[unlikely]] return rec_unit_end_whole(ctx, target);
  if (const uint32_t b = s.batch) {
    s.batch = 0;
    s.batch_limit = 0;
    s.cycle += b;
    if (psx_sched_deadline_reached(s.cycle)) [[unlikely]] return rec_unit_end_after_events(ctx, target);
  }
  --psx_irq_words.quiet_left;
}

// The same for a block end that leaves the function for `target`.
REC_INLINE void rec_unit_end_exit(GuestContext* ctx, uint32_t target) {
  rec_unit_end(ctx, target);
  ctx->pc = target;
}

// Common exit of a translated function.
REC_INLINE void rec_unit_leave() {
  EventScheduler& s = psx_scheduler;
  if (s.unit_depth > 0 && --s.unit_depth == 0) rec_unit_flush_cycles();
}

// The exit after a quiet block end of a fast path: the guard found the depth
// above 0 and no attached count, and the block end left the batch empty, so
// a flush at depth 0 would find nothing to do.
REC_INLINE void rec_unit_leave_quiet() { --psx_scheduler.unit_depth; }

}  // namespace
