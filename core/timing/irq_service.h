// The interrupt service point's common refusal, inline for the callers that
// reach it at every block end or transfer: nothing pending, no software
// interrupt, no handler running, no deferred switch. Everything else, and
// every refusal that has to run the polls, goes through the service point.
#pragma once

#include <cstdint>

#include "core/mem/memory_map.h"
#include "core/run/guest_context.h"
#include "core/timing/event_scheduler.h"
#include "core/timing/irq_words.h"

// Bus stores and I/O accesses so far, as the idle skip's watch counts them.
[[gnu::always_inline]] inline uint64_t psx_idle_skip_activity() {
  return psx_memory_map.bus_store_count + psx_io_access_count;
}

// Whether the idle skip may want to see this check: it is on and nothing
// was stored or accessed in I/O since the previous check, or the previous
// check followed a store and left the counts behind.
[[gnu::always_inline]] inline uint32_t psx_idle_skip_wants_check() {
  IdleSkipWatch& w = psx_idle_skip_watch;
  if (!w.on) [[likely]] return 0;
  const uint64_t activity = psx_idle_skip_activity();
  const uint32_t shown = uint32_t(activity == w.activity) | w.after_store;
  w.after_store = 0;
  w.activity = activity;
  return shown;
}

// The same for a check known to follow a store: the skip does not want it.
// One mark whether the watch is on or not costs less than asking.
[[gnu::always_inline]] inline void psx_idle_skip_watch_after_store() { psx_idle_skip_watch.after_store = 1; }

// Whether SR lets lines through while the quiet word counts masked
// refusals or checks in a handler with IEc clear: then those counts no
// longer hold.
[[gnu::always_inline]] inline uint32_t psx_irq_quiet_let_through(uint32_t sr) {
  return uint32_t((~uint64_t(sr) & psx_irq_words.quiet_through) == 0);
}

// Whatever keeps the service point from its common refusal when charging
// is known to be plain (no conservative stepping, no attached count), the
// cycle batch and what the quiet word covers (pending lines among it) left
// aside: non-zero when a software interrupt is raised, or when SR lets
// lines through the quiet word's kind.
[[gnu::always_inline]] inline uint32_t psx_irq_unusual_plain(const GuestContext* ctx) {
  const uint32_t sr = ctx->cop0[kCop0Sr];
  return (ctx->cop0[kCop0Cause] & sr & 0x300) | psx_irq_quiet_let_through(sr);
}

// The same with charging as it comes.
[[gnu::always_inline]] inline uint32_t psx_irq_unusual(const GuestContext* ctx) {
  const EventScheduler& s = psx_scheduler;
  return psx_irq_unusual_plain(ctx) | s.conservative | uint32_t(s.attached_count != nullptr);
}

// Counts the common refusal and returns true, or returns false with nothing
// counted when the service point has to see this check: `unusual` is set,
// the idle skip wants to see it, a handler runs, a switch is deferred, a
// watch or budget mode is on or the polls are due.
[[gnu::always_inline]] inline bool psx_irq_count_refusal(uint32_t unusual) {
  IrqServiceWords& w = psx_irq_words;
  if (unusual == 0) [[likely]] {
    if (psx_idle_skip_wants_check()) [[unlikely]] return false;
    // It never goes below 0, so taking it back is storing 0: the decrement
    // and its test stay one instruction on the word.
    if (--w.quiet_left >= 0) [[likely]] return true;
    w.quiet_left = 0;
  }
  return psx_irq_count_refusal_slow(unusual);
}

// Makes the service point's common refusal and returns true, or returns
// false with nothing done.
[[gnu::always_inline]] inline bool psx_irq_refused_inline(const GuestContext* ctx) {
  EventScheduler& s = psx_scheduler;
  // The service first folds the batch; here only when that runs no events.
  const uint64_t cycle = s.cycle + s.batch;
  const bool events_due = !s.in_step && psx_sched_deadline_reached(cycle);
  if (!psx_irq_count_refusal(psx_irq_unusual(ctx) | uint32_t(s.batch != 0 && events_due))) [[unlikely]] return false;
  if (s.batch) {
    s.cycle = cycle;
    s.batch = 0;
    s.batch_limit = 0;
  }
  return true;
}

inline void psx_irq_service_inline(GuestContext* ctx) {
  if (!psx_irq_refused_inline(ctx)) psx_irq_service(ctx);
}

inline void psx_irq_service_at_inline(GuestContext* ctx, uint32_t target) {
  if (!psx_irq_refused_inline(ctx)) psx_irq_service_at(ctx, target);
}

// Every writer of charge_special, the idle skip's watch or the quiet word's
// kind calls this after its write.
[[gnu::always_inline]] inline void psx_irq_check_special_changed() {
  IrqServiceWords& w = psx_irq_words;
  w.end_special = psx_scheduler.charge_special | psx_idle_skip_watch.on;
  w.check_special = w.end_special | w.quiet_kind;
}

// Whether a check needs nothing of the service point but the quiet word:
// nothing charged since the last fold, charging plain, no idle-skip watch,
// nothing pending or masked, no handler and no software interrupt raised
// (enabled or not). The cycle counter is then the current cycle.
[[gnu::always_inline]] inline bool psx_irq_check_plain(const GuestContext* ctx) {
  if ((psx_scheduler.batch | psx_irq_words.check_special) != 0) [[unlikely]] return false;
  return (ctx->cop0[kCop0Cause] & 0x300) == 0;  // tested in place
}

// psx_irq_service_if_moved for the function entries, when the check is
// plain: the check their pc and cycle already had is one compare of two
// words and the refusal is the quiet word's. True when that settled it;
// false when the check has to go the whole way, with nothing counted.
[[gnu::always_inline]] inline bool psx_irq_moved_check_plain(GuestContext* ctx, uint32_t pc) {
  IrqServiceWords& w = psx_irq_words;
  if (!psx_irq_check_plain(ctx)) [[unlikely]] return false;
  if (w.last_check_cycle == psx_scheduler.cycle && ((pc ^ w.last_check_pc) & 0x1FFFFFFF) == 0) return true;
  if (--w.quiet_left >= 0) [[likely]] return true;
  w.quiet_left = 0;  // taken back: the whole way counts it
  return false;
}
