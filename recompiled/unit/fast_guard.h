// A block's fast path guard: the state the path starts from, the words it
// keeps of its block ends (`calm`), its first commit and its line tests.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/exec/translated_words.h"
#include "core/mem/access_watch.h"
#include "core/mem/ram_store.h"
#include "core/mem/timed_load_calls.h"
#include "core/pgxp/cpu_hooks.h"
#include "core/run/guest_context.h"
#include "core/timing/event_scheduler.h"
#include "recompiled/unit/fetch.h"
#include "recompiled/unit/inline.h"
#include "recompiled/unit/ram_loads.h"

namespace {

// Charging is plain batching: inside translated code, nothing special
// switched on, and the batch far from a 32-bit wrap. Then the cycles of a
// run of instructions can be added to the batch at once.
REC_INLINE bool rec_unit_plain() {
  const EventScheduler& s = psx_scheduler;
  return (s.charge_special | (s.batch >> 31)) == 0 && s.unit_depth > 0;
}

// Stores go straight to the bus's RAM path when their address is in RAM:
// the context's write slots are the bus's own, and there is no pre-store
// hook, render pass, access recorder, data-shard recording or cache
// isolation.
REC_INLINE bool rec_unit_stores_direct(const GuestContext* ctx) {
  return ctx->write32 == psx_mem_write32 && ctx->write16 == psx_mem_write16 && ctx->write8 == psx_mem_write8 &&
         (psx_mem_access_watch & psx_mem_store_watch_bits(4)) == 0 && !psx_mem_cache_isolated();
}

// PSX_POLL_PROOF's extra cycles on a byte load from RAM.
REC_INLINE int32_t rec_unit_poll_proof() {
  return psx_poll_proof_cached >= 0 ? psx_poll_proof_cached : psx_poll_proof_cycles();
}

// The switches a block's fast path needs, asked themselves when the switch
// word has a bit set: no precision tracking and precise slicing off; for a
// block with loads also the load-delay switch on and no extra poll cycles on
// byte loads.
template <bool kLoads>
[[gnu::cold, gnu::noinline]] bool rec_unit_fast_switches() {
  return !pgxp_cpu_tracking && !psx_exec_precise_slice_enabled &&
         (!kLoads || (psx_load_delay_cached > 0 && rec_unit_poll_proof() == 0));
}

// The state a block's fast path starts from: plain charging, the switches
// above, no load pending and the window under the cursor closed; for a block
// with loads also window 0 closed and loads direct; for a block with stores,
// stores direct. Nothing in the fast path changes these words, so they hold
// to its end.
// One copy for each kind of block, out of line.
// The switches and the access roads of that state, which an I/O access in
// the fast path may change (see rec_unit_io_kept, io_access.h).
template <bool kLoads, bool kStores>
REC_INLINE bool rec_unit_fast_roads(const GuestContext* ctx) {
  if (psx_exec_fast_off & (kLoads ? kFastOffLoads : kFastOffAny)) [[unlikely]] {
    if (!rec_unit_fast_switches<kLoads>()) return false;
  }
  if (kLoads && !rec_unit_loads_direct()) return false;
  return !kStores || rec_unit_stores_direct(ctx);
}
template <bool kLoads, bool kStores>
[[gnu::noinline]] bool rec_unit_fast_state(GuestContext* ctx) {
  if (!rec_unit_plain() || ctx->load_pending_target != kLoadNoTarget || ctx->load_delay[ctx->load_delay_cursor]) {
    return false;
  }
  if (kLoads && ctx->load_delay[0] != 0) return false;
  return rec_unit_fast_roads<kLoads, kStores>(ctx);
}
REC_INLINE bool rec_unit_fast_block(GuestContext* ctx, bool loads, bool stores) {
  if (loads) return stores ? rec_unit_fast_state<true, true>(ctx) : rec_unit_fast_state<true, false>(ctx);
  return stores ? rec_unit_fast_state<false, true>(ctx) : rec_unit_fast_state<false, false>(ctx);
}

// What a fast path knows at its block end, bits of one word. Quiet: the
// last block end made the service point's common refusal and nothing but
// fast paths ran since, so nothing the refusal reads but its poll count can
// have changed (the idle skip, when on, still sees every check that it
// wants). Stored: the fast path stored since its guard or its last block
// end, so the idle skip does not want this check; known where the code is
// compiled.
using RecCalm = uint32_t;
constexpr RecCalm kRecCalmQuiet = 1;
constexpr RecCalm kRecCalmStored = 2;

// The sink window takes the latency the block started with: the first
// commit of a fast path, where nothing is pending, made by its guard.
REC_INLINE void rec_unit_sink_latency(GuestContext* ctx) {
  ctx->load_delay[kLoadNoTarget] = uint8_t(ctx->load_latency);
}

// Whether every line a fast path fetches is cached: then none of its fetches
// costs anything. Expected to hold.
template <typename... Pc>
REC_INLINE bool rec_unit_lines_cached(Pc... pc) {
  return __builtin_expect((rec_unit_fetch_cached(pc) && ...), 1);
}

// A block's guard: the state above, and then every line `pc` names cached
// when the block has no other way past its guard; then the fast path's first
// commit store. The block ends ahead make the service point's full test (see
// `calm` above).
template <typename... Pc>
REC_INLINE bool rec_unit_fast_block(GuestContext* ctx, bool loads, bool stores, RecCalm& calm, Pc... pc) {
  calm = 0;
  if (!__builtin_expect(rec_unit_fast_block(ctx, loads, stores) && rec_unit_lines_cached(pc...), 1)) return false;
  rec_unit_sink_latency(ctx);
  return true;
}

// A fast path's guard and its line tests as the generated code writes
// them: either failing goes to `label`, the block's general code.
#define REC_FAST(label, loads, stores, ...) \
  if (!rec_unit_fast_block(ctx, loads, stores, calm __VA_OPT__(, ) __VA_ARGS__)) goto label
#define REC_LINES(label, ...) \
  if (!rec_unit_lines_cached(__VA_ARGS__)) goto label

}  // namespace
