// The scoreboard's per-instruction step without its charge, for every
// instruction that is not an integer load. Shared by the interpreter's step,
// translated code and native overlay shards, which charge the cycle each
// their own way. Includes nothing but the context, so that shards built
// apart from the runtime can take it.
#pragma once

#include <bit>
#include <cstdint>

#include "core/run/guest_context.h"

// Consumes the window under the cursor, closes the windows of the registers
// the instruction reads or writes (bit r of `touched`) and retires the
// previous load. True when the consumed window was empty: the instruction's
// own cycle is then to be charged. The charge only advances guest time, so
// it may follow the bookkeeping.
inline bool psx_load_delay_instruction_windows(GuestContext* ctx, uint32_t touched) {
  uint8_t& window = ctx->load_delay[ctx->load_delay_cursor];
  const bool charged = window == 0;
  if (!charged) --window;
  for (uint32_t m = touched & ~1u; m; m &= m - 1) ctx->load_delay[std::countr_zero(m)] = 0;
  const uint32_t p = ctx->load_pending_target;
  ctx->load_delay[p] = uint8_t(ctx->load_latency);
  ctx->load_last_target = uint8_t(p);
  ctx->load_delay_cursor = uint8_t(ctx->load_delay_cursor | (p & 0x1F));
  ctx->load_pending_target = kLoadNoTarget;
  return charged;
}
