// Multiplication and division in translated code: HI and LO, the unit's
// busy time and the precision hooks.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/pgxp/cpu_hooks.h"
#include "core/run/guest_context.h"
#include "core/timing/cpu_stalls.h"
#include "recompiled/unit/inline.h"

namespace {

REC_INLINE void rec_unit_div(GuestContext* ctx, uint32_t a, uint32_t b) {
  const int32_t n = int32_t(a), d = int32_t(b);
  if (d == 0) {
    ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
    ctx->hi = a;
  } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
    ctx->lo = 0x80000000u;
    ctx->hi = 0;
  } else {
    ctx->lo = uint32_t(n / d);
    ctx->hi = uint32_t(n % d);
  }
}

REC_INLINE void rec_unit_divu(GuestContext* ctx, uint32_t a, uint32_t b) {
  if (b == 0) {
    ctx->lo = 0xFFFFFFFFu;
    ctx->hi = a;
  } else {
    ctx->lo = a / b;
    ctx->hi = a % b;
  }
}

// A multiplication or division of the general code (`kFunct`) from its word
// and operands: HI and LO, the unit's busy time and the precision hook.
template <uint32_t kFunct>
REC_INLINE void rec_unit_muldiv(GuestContext* ctx, uint32_t word, uint32_t a, uint32_t b) {
  if constexpr (kFunct == 0x18 || kFunct == 0x19) {
    const uint64_t p = kFunct == 0x18 ? uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b))) : uint64_t(a) * uint64_t(b);
    ctx->hi = uint32_t(p >> 32);
    ctx->lo = uint32_t(p);
    psx_cpu_muldiv_begin(ctx, uint32_t(kFunct == 0x18 ? psx_cpu_mult_latency(int32_t(a)) : psx_cpu_multu_latency(a)));
  } else {
    if constexpr (kFunct == 0x1A) rec_unit_div(ctx, a, b);
    if constexpr (kFunct == 0x1B) rec_unit_divu(ctx, a, b);
    psx_cpu_muldiv_begin(ctx, kDivLatency);
  }
  pgxp_cpu_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
}

// MFHI and MFLO from their word: the read waits for the unit; the
// destination and the hook unless it is r0.
REC_INLINE void rec_unit_from_hilo(GuestContext* ctx, uint32_t word) {
  const uint32_t rd = (word >> 11) & 31;
  const uint32_t v = (word & 0x3F) == 0x10 ? ctx->hi : ctx->lo;
  if (rd) ctx->gpr[rd] = v;
  psx_cpu_muldiv_wait(ctx);
  if (rd) pgxp_cpu_alu(ctx, word, v, v, 0);
}

// MTHI and MTLO from their word and the source register's value.
REC_INLINE void rec_unit_to_hilo(GuestContext* ctx, uint32_t word, uint32_t v) {
  ((word & 0x3F) == 0x11 ? ctx->hi : ctx->lo) = v;
  pgxp_cpu_alu(ctx, word, v, v, 0);
}

}  // namespace
