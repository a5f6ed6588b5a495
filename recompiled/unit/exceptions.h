// Exceptions that translated code raises inline.
// Each unit carries its own copies (recompiled/inline_paths.h).
#pragma once

#include <cstdint>

#include "core/run/guest_context.h"
#include "core/timing/irq_words.h"

namespace {

// A word that is not an instruction: exception code 10 with the mode stack pushed.
inline void rec_unit_reserved(GuestContext* ctx, uint32_t pc) {
  ctx->cop0[kCop0Cause] = (ctx->cop0[kCop0Cause] & 0x7FFFFF83u) | 0x28u;
  const uint32_t sr = ctx->cop0[kCop0Sr];
  ctx->cop0[kCop0Sr] = (sr & ~0x3Fu) | ((sr & 0x0Fu) << 2);
  ctx->cop0[kCop0Epc] = pc;
  ctx->pc = (sr & kSrBev) ? 0xBFC00180u : 0x80000080u;
}

}  // namespace
