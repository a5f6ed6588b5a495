// Blocks that loop on themselves: the runs that repeat alone counted at
// once, and the turns known quiet, charged and ended without their tests.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/run/guest_context.h"
#include "core/timing/event_scheduler.h"
#include "core/timing/irq_words.h"
#include "recompiled/unit/block_ends.h"
#include "recompiled/unit/inline.h"
#include "recompiled/unit/ram_stores.h"

namespace {

// The block ends of the runs of a block that loops on itself and repeats
// alone (it stores nothing, loads only from RAM and reads no register that it
// writes), after a quiet block end of `cycles` owed: each next run does
// exactly what the last did and its block end is quiet while the counter
// stays below the deadline and a quiet refusal is left, so those runs are
// counted at once, and the run that reaches either is made. The idle skip
// sees every check when on.
[[gnu::noinline]] inline void rec_unit_spin(uint32_t cycles) {
  EventScheduler& s = psx_scheduler;
  if (psx_idle_skip_watch.on) return;
  // The quiet block end left the counter below the deadline.
  const uint64_t runs = (s.deadline - s.cycle - 1) / cycles;
  const uint32_t left = uint32_t(psx_irq_words.quiet_left);
  const uint32_t k = runs < left ? uint32_t(runs) : left;
  s.cycle += uint64_t(k) * cycles;
  psx_irq_words.quiet_left -= int32_t(k);
}

// rec_unit_end_into for the block end that such a block makes to itself.
REC_INLINE bool rec_unit_end_spin(GuestContext* ctx, uint32_t cycles, uint32_t target, RecCalm& calm) {
  if (!rec_unit_end_into(ctx, cycles, target, calm)) return false;
  rec_unit_spin(cycles);
  return true;
}

// The turns of a block that loops on itself that are sure to end quiet, after
// a quiet block end of that block: none of them reaches the deadline (not at
// its byte loads either) or uses up the quiet refusals, and the idle skip
// wants none of their checks (a block that stores makes only checks after a
// store). Charging, the scoreboard and the guard's state are the same at the
// start of each, so those turns leave out the tests and marks whose outcome
// is known: their charges go straight to the counter and their block ends
// count the refusal. Every word stays exact, so any way out of a turn needs
// nothing settled.
[[gnu::noinline]] inline uint32_t rec_unit_quiet_turns(uint32_t turn_cycles, bool stores) {
  const EventScheduler& s = psx_scheduler;
  if ((!stores && psx_idle_skip_watch.on) || turn_cycles == 0 || s.cycle >= s.deadline) return 0;
  const uint64_t runs = (s.deadline - s.cycle - 1) / turn_cycles;
  const uint32_t left = uint32_t(psx_irq_words.quiet_left);
  return runs < left ? uint32_t(runs) : left;
}

// rec_unit_end_into for the block end that such a block makes to itself in
// a turn not known quiet, `turn_cycles` the cycles of one turn: the whole
// block end, which counts the next quiet turns into `turns` when it is
// quiet. Those turns run apart from the others, with the guest registers
// held in host locals, and make their own block ends (rec_unit_turn_end).
// With `page` kept, the quiet turns are only those that find its group in
// one clean page; with `range` kept, there are none unless its bytes are
// all clean, and `range_at` then finds them.
// With `ahead`, the turns counted are charged at once, and the block ends
// that leave them know that they follow a store.
template <bool kSinkHeld, typename Owed>
REC_INLINE bool rec_unit_end_turn(GuestContext* ctx, Owed owed, uint32_t target, RecCalm& calm, uint32_t& turns,
                                  uint32_t turn_cycles, bool stores, RecPageTurns page = {}, RecTurnCost ahead = {},
                                  RecStoreRange range = {}, uintptr_t& range_at = rec_unit_no_range_at) {
  if (!rec_unit_end_into<kSinkHeld>(ctx, owed, target, calm)) return false;
  turns = rec_unit_quiet_turns(turn_cycles, stores);
  if (page.kept && turns) turns = rec_unit_page_turns(turns, page);
  if (range.kept && turns && !(range_at = rec_unit_range_at(range))) turns = 0;
  if (ahead.ahead) {
    rec_unit_turns_ahead(turns, ahead);
    // Such a turn reaches a block end only after its stores; its other ways
    // out go to the general code, which reads no calm.
    if (turns && ahead.stores) calm |= kRecCalmStored;
  }
  return true;
}

// The guest registers `kN` that the quiet turns of such a block hold in host
// locals, written back to the context (`r`) at a way out of those turns. Out
// of line, so that the compiler builds nothing for these stores inside a turn.
template <uint32_t... kN, typename... V>
[[gnu::noinline]] void rec_unit_put(uint32_t* r, V... v) {
  ((r[kN] = v), ...);
}

// The block end of a turn known quiet whose charges did not go ahead, `owed`
// cycles owed (the batch is empty at a turn's start): true while turns known
// quiet are left. The sink kept the latency that the turn before left in it:
// such a turn stores nothing into the scoreboard. With its charges ahead the
// block end is the count alone.
REC_INLINE bool rec_unit_turn_end(uint32_t& turns, uint32_t owed) {
  psx_scheduler.cycle += owed;
  --psx_irq_words.quiet_left;
  return --turns != 0;
}

// In a turn known quiet of a block that loops on itself, unless they went
// ahead: the charges go straight to the counter, whose batch is empty.
REC_INLINE void rec_unit_turn_charge(uint32_t owed) { psx_scheduler.cycle += owed; }

}  // namespace
