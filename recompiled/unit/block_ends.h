// A fast path's block ends: the flush and the service point's refusal
// inline, their rare turns out of line, and the block end that goes on into
// the next block's fast path.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/run/guest_context.h"
#include "core/timing/event_scheduler.h"
#include "core/timing/irq_service.h"
#include "core/timing/irq_words.h"
#include "recompiled/unit/charge.h"
#include "recompiled/unit/fast_guard.h"
#include "recompiled/unit/inline.h"

namespace {

// Cycles a fast path owes at a block end where its batch is known to be
// empty: a byte load folded it into the counter and nothing was added since.
struct RecFolded {
  uint32_t cycles;
};

// The rare turns of a fast path's block end, out of line: each block end
// carries only the calls, which keeps translated units small to compile.
// Events fell due: they run, then the service point.
[[gnu::cold, gnu::noinline]] inline bool rec_unit_end_events(GuestContext* ctx, uint32_t target) {
  psx_sched_run_events();
  psx_irq_service_at(ctx, target);
  return false;
}
// The refusal's slow count, then the service point when it does not refuse.
// True when quiet.
[[gnu::cold, gnu::noinline]] inline bool rec_unit_end_refusal(GuestContext* ctx, uint32_t target, uint32_t unusual) {
  if (psx_irq_count_refusal_slow(unusual)) return true;
  psx_irq_service_at(ctx, target);
  return false;
}
// A check the idle skip wants to see.
[[gnu::cold, gnu::noinline]] inline bool rec_unit_end_watched(GuestContext* ctx, uint32_t target) {
  psx_irq_service_at(ctx, target);
  return false;
}
// The inline refusal could not decide: the whole count of the refusal,
// `counted` when the inline one already took (and overdrew) the quiet count;
// the service point when it does not refuse. True when quiet. Without
// `unusual` and `counted` the idle skip's watch is on: its common turn, a
// check after a store or an I/O access, stays in this frameless part.
[[gnu::noinline]] inline bool rec_unit_end_check(GuestContext* ctx, uint32_t target, uint32_t unusual, bool counted) {
  IrqServiceWords& w = psx_irq_words;
  if (counted) {
    w.quiet_left = 0;
  } else if (unusual == 0) {
    if (psx_idle_skip_wants_check()) return rec_unit_end_watched(ctx, target);
    if (--w.quiet_left >= 0) return true;
    w.quiet_left = 0;
  }
  return rec_unit_end_refusal(ctx, target, unusual);
}

// A block end on the fast path, charging plain with `owed` cycles not yet in
// the batch: the flush and the service point for `target`. True when no
// event ran and the service point made only its common refusal, so that
// nothing the block's guard found can have changed.
// `owed` is a count, or a RecFolded when the batch is known to be empty.
template <typename Owed>
REC_INLINE bool rec_unit_end_quiet(GuestContext* ctx, Owed owed, uint32_t target, RecCalm calm) {
  EventScheduler& s = psx_scheduler;
  constexpr bool kFolded = std::is_same_v<Owed, RecFolded>;
  uint32_t b;
  bool fold;
  if constexpr (kFolded) {
    b = owed.cycles;
    fold = b != 0;
  } else {
    // The guard found the batch far from a wrap: with cycles owed, the
    // sum is not 0 and needs no test.
    b = s.batch + owed;
    fold = owed != 0 || b != 0;
  }
  if (fold) {
    if constexpr (!kFolded) {
      s.batch = 0;
      s.batch_limit = 0;
    }
    s.cycle += b;
    if (psx_sched_deadline_reached(s.cycle)) [[unlikely]] return rec_unit_end_events(ctx, target);
  }
  // The refusal's common case; everything else is the service point's.
  // With the idle skip on, a check after a store or an I/O access, its
  // common turn, stays here too.
  const uint32_t unusual = calm & kRecCalmQuiet ? 0u : psx_irq_unusual_plain(ctx);
  bool plain = unusual == 0;
  if (calm & kRecCalmStored) {
    psx_idle_skip_watch_after_store();
  } else {
    plain = plain && !psx_idle_skip_wants_check();
  }
  if (plain && --psx_irq_words.quiet_left >= 0) [[likely]] return true;
  return rec_unit_end_check(ctx, target, unusual, plain);
}

// The same, `calm` then saying whether this block end was quiet, with no
// store since.
template <typename Owed>
REC_INLINE bool rec_unit_end_plain(GuestContext* ctx, Owed owed, uint32_t target, RecCalm& calm) {
  const bool quiet = rec_unit_end_quiet(ctx, owed, target, calm);
  calm = quiet ? kRecCalmQuiet : 0;
  return quiet;
}

// The same for a block end that leaves the function for `target`; true
// when quiet.
template <typename Owed>
REC_INLINE bool rec_unit_end_plain_exit(GuestContext* ctx, Owed owed, uint32_t target, RecCalm calm) {
  const bool quiet = rec_unit_end_quiet(ctx, owed, target, calm);
  ctx->pc = target;
  return quiet;
}

// A block end that goes on into the next block's fast path past its guard
// when quiet, with that path's first commit store, unless `kSinkHeld` says
// that the block's own stores left the latency in the sink already.
template <bool kSinkHeld = false, typename Owed>
REC_INLINE bool rec_unit_end_into(GuestContext* ctx, Owed owed, uint32_t target, RecCalm& calm) {
  if (!rec_unit_end_plain(ctx, owed, target, calm)) return false;
  if constexpr (!kSinkHeld) rec_unit_sink_latency(ctx);
  return true;
}

}  // namespace
