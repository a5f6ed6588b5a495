// The ALU hook of an operation known when compiled, inline: its quick path,
// else the full rules (the hook's own copy for adds, logic operations and
// shifts, which often see sources marked plain and keep few registers so). For callers that have tested the
// active flag: the interpreter's tracked operations and translated code's
// tracked steps. The index is the primary opcode, or 64 + SPECIAL function.
#pragma once

#include <cstdint>

#include "core/pgxp/alu_hooks.h"
#include "core/pgxp/alu_quick.h"

namespace VarnlodeV4 {

template <uint32_t kIndex>
[[gnu::always_inline]] inline void pgxp_alu_of(uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
  constexpr uint32_t kOp = kIndex < 64 ? kIndex : 0;
  constexpr uint32_t kFunct = kIndex < 64 ? 0 : kIndex - 64;
  if constexpr (pgxp_quick::has_marked_path(kOp, kFunct)) {
    if (!pgxp_quick::marked_of<kOp, kFunct>(word, result, a, b)) [[unlikely]]
      pgxp_cpu_alu_hooks[kIndex](word, result, a, b);
  } else {
    if (!pgxp_quick::alu_plain_of<kOp, kFunct>(word, result, a, b)) [[unlikely]] pgxp_alu_rules(word, result, a, b);
  }
}

}  // namespace VarnlodeV4
