// The RAM load's scoreboard step inline, beside the timed loads translated
// code calls (timed_load_calls.h). The interpreter's steps and the bus
// timing are in load_timing.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/exec/translated_words.h"
#include "core/mem/timed_load_calls.h"
#include "core/run/guest_context.h"
#include "core/timing/event_scheduler.h"

// psx_load_delay_step for an address in main RAM: the load's step and the RAM
// bus timing in one pass over the scoreboard, then their charges. Out of line
// for the rare cases of the inline form below.
[[gnu::cold]] void psx_load_delay_step_ram_full(GuestContext* ctx, uint32_t target, uint32_t reg_mask);

// What a RAM load's step reads of the scoreboard before it writes any of it.
// Indices as machine words, so that no register holds a second copy.
struct RamLoadStepInputs {
  size_t cursor;
  uint8_t window;  // the window under the cursor
  size_t retired;  // the register the previous load retires into, 0 when it is the same as this one's
};

constexpr uint32_t kRamLoadLatency = 2 + 3;  // the base of a regular load and the RAM wait

[[gnu::always_inline]] inline RamLoadStepInputs psx_load_delay_ram_step_inputs(const GuestContext* ctx,
                                                                               size_t target) {
  const size_t cursor = ctx->load_delay_cursor;
  const size_t pending = ctx->load_pending_target;
  // A load into the register of the previous load retires that one into window 0.
  return {cursor, ctx->load_delay[cursor], target == pending ? 0 : pending};
}

// The step's scoreboard writes. `reads` as below; it and `target` are
// machine words as the inputs' indices are. The latency is read where it is
// used, so that few values are live at once: the window indices are at most
// 32 and alias none of the other fields.
template <bool kOneRegister>
[[gnu::always_inline]] inline void psx_load_delay_ram_step_write(GuestContext* ctx, const RamLoadStepInputs& in,
                                                                 size_t target, size_t reads) {
  uint8_t* const windows = ctx->load_delay;
  windows[in.cursor] = uint8_t(in.window - (in.window != 0));
  if constexpr (kOneRegister) {
    if (reads != 0) windows[reads] = 0;
  } else {
    for (uint32_t m = uint32_t(reads) & ~1u; m; m &= m - 1) windows[std::countr_zero(m)] = 0;
  }
  windows[in.retired] = uint8_t(ctx->load_latency);
  windows[in.cursor | (in.retired & 0x1F)] = 0;  // the bus access closes the window it would consume
  ctx->load_delay_cursor = 0;
  ctx->load_last_target = uint8_t(in.retired);
  ctx->load_latency = kRamLoadLatency;
  ctx->load_pending_target = uint8_t(target);
}

// The step's cycles: the access, 2 more with no load pending. A retired
// index is a register or the sink, so only the sink has bit 5 set.
static_assert(kLoadNoTarget == 32);
[[gnu::always_inline]] inline uint32_t psx_load_delay_ram_step_cycles(const RamLoadStepInputs& in) {
  return kRamLoadLatency + uint32_t(in.retired >> 5) * 2;
}

// Non-zero when a RAM load's step is not the plain inline one: the load-delay
// switch not on (off, or not read yet), poll-proof cycles, or charging
// special. One word each, so that a load tests them with one branch; the
// full step reads the switches themselves.
[[gnu::always_inline]] inline uint32_t psx_load_delay_ram_step_special() {
  return (psx_exec_fast_off & (kFastOffLoadDelay | kFastOffPollProof)) | psx_scheduler.charge_special;
}

// The same step inline once psx_load_delay_ram_step_special said 0, for the
// interpreter's and translated code's loads. `reads` is the mask of the
// registers the load reads or, with kOneRegister, the one register it reads.
// It covers a load with no event due by the end of its charge and makes no
// call; otherwise it changes nothing and returns false, for the full step.
template <bool kOneRegister>
[[gnu::always_inline]] inline bool psx_load_delay_try_step_ram_plain(GuestContext* ctx, size_t target,
                                                                     size_t reads) {
  EventScheduler& s = psx_scheduler;
  const RamLoadStepInputs in = psx_load_delay_ram_step_inputs(ctx, target);
  // psx_sched_charge_load with charging plain and no event due at the end:
  // the batch, the step's cycle (when the window is spent) and the access
  // all land on the clock. A deadline of 0 is always due.
  const uint64_t cycle = s.cycle + s.batch + (in.window == 0) + psx_load_delay_ram_step_cycles(in);
  if (cycle >= s.deadline) [[unlikely]] return false;
  // The clock before the scoreboard, so that the cycle is not live across it.
  s.cycle = cycle;
  s.batch = 0;
  s.batch_limit = 0;
  psx_load_delay_ram_step_write<kOneRegister>(ctx, in, target, reads);
  return true;
}

// The same step inline whenever it can be, with the switches' test first.
template <bool kOneRegister>
[[gnu::always_inline]] inline bool psx_load_delay_try_step_ram(GuestContext* ctx, uint32_t target, uint32_t reads) {
  if (psx_load_delay_ram_step_special() != 0) [[unlikely]] return false;
  return psx_load_delay_try_step_ram_plain<kOneRegister>(ctx, target, reads);
}

template <bool kOneRegister = false>
[[gnu::always_inline]] inline void psx_load_delay_step_ram(GuestContext* ctx, uint32_t target, uint32_t reads) {
  if (!psx_load_delay_try_step_ram<kOneRegister>(ctx, target, reads)) [[unlikely]] {
    psx_load_delay_step_ram_full(ctx, target, kOneRegister ? 1u << reads : reads);
  }
}
