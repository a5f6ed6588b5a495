// The ALU hook once for each operation index (primary opcode, or 64 +
// SPECIAL function), for callers that know the instruction's kind when
// compiled, such as the interpreter's tracked operations. Called only while
// tracking; the operands are those the ALU hook takes.
#pragma once

#include <cstddef>
#include <cstdint>

using PgxpAluHook = void (*)(uint32_t word, uint32_t result, uint32_t a, uint32_t b);
// The table by operation index, a plain one: translated code calls through
// it, and its units compile without <array>.
struct PgxpAluHooks {
  PgxpAluHook at[128];
  constexpr const PgxpAluHook& operator[](size_t index) const { return at[index]; }
};
extern const PgxpAluHooks pgxp_cpu_alu_hooks;
