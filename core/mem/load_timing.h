// The load-delay scoreboard and load timing: the interpreter's per-instruction
// and load steps and the bus timing, beside the timed loads (timed_loads.h).
#pragma once

#include <bit>
#include <cstdint>

#include "core/mem/instruction_step.h"
#include "core/mem/memory_map.h"
#include "core/mem/timed_loads.h"
#include "core/run/guest_context.h"
#include "core/timing/scheduler.h"

void psx_load_delay_step(GuestContext* ctx, uint32_t address, uint32_t size, uint32_t target, uint32_t reg_mask);
void psx_load_delay_charge32(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
void psx_mem_bus_timing(GuestContext* ctx, uint32_t physical, uint32_t size, uint32_t base, uint32_t target);
void psx_mem_charge_cycles(uint32_t n);

// Per-instruction step of every instruction that is not an integer load,
// with its cycle through the fast charge.
inline void psx_load_delay_instruction_step(GuestContext* ctx, uint32_t touched) {
  if (psx_load_delay_instruction_windows(ctx, touched)) psx_sched_charge_fast(1);
}

// The same step for a load: `reg_mask` holds the registers it reads, and a
// load into the register of the previous load retires that one into window 0.
inline void psx_load_delay_load_step(GuestContext* ctx, uint32_t target, uint32_t reg_mask) {
  uint8_t& window = ctx->load_delay[ctx->load_delay_cursor];
  if (window > 0) {
    --window;
  } else {
    psx_sched_charge_fast(1);
  }
  for (uint32_t m = reg_mask & ~1u; m; m &= m - 1) ctx->load_delay[std::countr_zero(m)] = 0;
  uint32_t p = target == ctx->load_pending_target ? 0 : ctx->load_pending_target;
  ctx->load_delay[p] = uint8_t(ctx->load_latency);
  ctx->load_last_target = uint8_t(p);
  ctx->load_delay_cursor = uint8_t(ctx->load_delay_cursor | (p & 0x1F));
  ctx->load_pending_target = kLoadNoTarget;
}

// Charges n CPU-side cycles through the clock scale; inline for the RAM load
// timing below.
inline void psx_mem_charge_cycles_scaled(uint32_t n) {
  n = psx_sched_scale(n);
  if (n) psx_sched_charge_inline(n);
}

// Bus timing of an access to main RAM (physical address below 8 MB).
inline void psx_mem_bus_timing_ram(GuestContext* ctx, uint32_t base, uint32_t target) {
  constexpr uint32_t kRamWait = 3;
  ctx->load_delay[ctx->load_delay_cursor] = 0;
  ctx->load_delay_cursor = 0;
  ctx->load_latency = base + kRamWait;
  psx_mem_charge_cycles_scaled(base + kRamWait + (ctx->load_last_target == kLoadNoTarget ? 2 : 0));
  ctx->load_pending_target = uint8_t(target);
  int32_t poll_proof = psx_poll_proof_cached >= 0 ? psx_poll_proof_cached : psx_poll_proof_cycles();
  if (poll_proof > 0) psx_mem_charge_cycles_scaled(uint32_t(poll_proof));
}
