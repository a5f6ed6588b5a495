// The interpreter's precision hooks: after each ALU, shift, move, immediate,
// multiply/divide, load and store instruction of a tracking run, the hook of
// its class with the operands translated code passes. The operation index
// (primary opcode, or 64 + SPECIAL function) picks the hook at compile time.
// Loads and stores end in their hook, a tail call from the operation with the
// address it computed.
#pragma once

#include <cstdint>

#include "core/exec/exec.h"
#include "core/pgxp/alu_of.h"
#include "core/pgxp/memory_quick.h"
#include "core/pgxp/pgxp.h"
#include "core/run/guest_context.h"

constexpr uint32_t kInterpSpecialIndex = 64;

// Whether the operation of an index has a hook the step calls after it;
// loads and stores call theirs themselves, as do coprocessor-2 moves.
constexpr bool interp_has_precision_hook(uint32_t index) {
  if (index >= kInterpSpecialIndex) {
    const uint32_t f = index - kInterpSpecialIndex;
    return f <= 0x07 || (f >= 0x10 && f <= 0x13) || (f >= 0x18 && f <= 0x1B) ||
           (f >= 0x20 && f <= 0x2B && f != 0x28 && f != 0x29);
  }
  return index >= 0x08 && index <= 0x10;
}

// The value a load left for rt: in kernel and BIOS code it may still wait in
// the load-delay slot.
inline uint32_t interp_loaded_value(const GuestContext* ctx, uint32_t rt) {
  const InterpPendingLoad& pending = psx_interp_pending_load;
  if (pending.pending && pending.reg == int32_t(rt)) return uint32_t(pending.value);
  return ctx->gpr[rt];
}

// The ALU hook of an operation, inline (translated code's tracked steps take
// the same).
template <uint32_t kIndex>
[[gnu::always_inline]] inline void interp_track_alu(uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
  VarnlodeV4::pgxp_alu_of<kIndex>(word, result, a, b);
}

// `rs` and `rt` are the source registers' values before the instruction ran.
template <uint32_t kIndex>
[[gnu::always_inline]] inline void interp_track_precision(GuestContext* ctx, uint32_t word, uint32_t rs, uint32_t rt) {
  const uint32_t t = (word >> 16) & 31, d = (word >> 11) & 31;
  const uint32_t simm = uint32_t(int32_t(int16_t(word)));
  if constexpr (kIndex >= kInterpSpecialIndex) {
    constexpr uint32_t f = kIndex - kInterpSpecialIndex;
    if constexpr (f == 0x11 || f == 0x13) {
      interp_track_alu<kIndex>(word, rs, rs, 0);
    } else if constexpr (f >= 0x18 && f <= 0x1B) {
      pgxp_cpu_track_muldiv(ctx, word, ctx->hi, ctx->lo, rs, rt);
    } else {
      if (d == 0) return;
      if constexpr (f <= 0x03) {
        interp_track_alu<kIndex>(word, ctx->gpr[d], rt, (word >> 6) & 31);
      } else if constexpr (f <= 0x07) {
        interp_track_alu<kIndex>(word, ctx->gpr[d], rt, rs);
      } else if constexpr (f == 0x10 || f == 0x12) {
        interp_track_alu<kIndex>(word, ctx->gpr[d], f == 0x10 ? ctx->hi : ctx->lo, 0);
      } else {
        interp_track_alu<kIndex>(word, ctx->gpr[d], rs, rt);
      }
    }
  } else if constexpr (kIndex == 0x10) {
    const uint32_t op = (word >> 21) & 31;
    if (t != 0 && (op == 0x00 || op == 0x02)) pgxp_cpu_track_alu(ctx, word, ctx->gpr[t], 0, 0);
  } else {
    if (t == 0) return;
    if constexpr (kIndex == 0x0F) {
      interp_track_alu<kIndex>(word, ctx->gpr[t], 0, 0);
    } else if constexpr (kIndex >= 0x0C) {
      interp_track_alu<kIndex>(word, ctx->gpr[t], rs, word & 0xFFFF);
    } else {
      interp_track_alu<kIndex>(word, ctx->gpr[t], rs, simm);
    }
  }
}

// The hook of a load of opcode kOp into t (not r0) that completed, from the
// end of the load; returns the load's result.
template <uint32_t kOp>
[[gnu::noinline]] int32_t interp_track_load(const GuestContext* ctx, uint32_t t, uint32_t address) {
  if (pgxp_cpu_tracking) VarnlodeV4::pgxp_load_of<kOp>(t, address, interp_loaded_value(ctx, t));
  return 0;
}

// The hook of a store of opcode kOp from s holding `value` that completed.
template <uint32_t kOp>
[[gnu::noinline]] int32_t interp_track_store(uint32_t s, uint32_t address, uint32_t value) {
  if (pgxp_cpu_tracking) VarnlodeV4::pgxp_store_of<kOp>(s, address, value);
  return 0;
}
