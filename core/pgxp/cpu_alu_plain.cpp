// The ALU hook once for each operation: its quick path (alu_quick.h), else
// the full rules.
#include <utility>

#include "core/pgxp/alu_hooks.h"
#include "core/pgxp/alu_quick.h"
#include "core/pgxp/pgxp_internal.h"

using namespace VarnlodeV4;
using namespace VarnlodeV4::pgxp_quick;

namespace {

// Runs the shadow tracking of an ALU instruction through a table of functions, each compiled for
// one opcode or function code. pgxp_cpu_track_alu picks the entry, which tries the marked-source
// path where there is one, then the plain path, then pgxp_alu_rules. A quick path that returns
// false has written nothing, so the next one still finds the sources intact.
template <uint32_t kIndex>
void track_alu_general(uint32_t word, uint32_t r, uint32_t a, uint32_t b) {
  // Indices below 64 are primary opcodes; the rest are function codes of opcode 0, so index 96
  // means funct 0x20.
  constexpr uint32_t kOp = kIndex < 64 ? kIndex : 0, kFunct = kIndex < 64 ? 0 : kIndex - 64;
  if (!alu_plain_of<kOp, kFunct>(word, r, a, b)) [[unlikely]] pgxp_alu_rules(word, r, a, b);
}

template <uint32_t kIndex>
[[gnu::noinline]] void track_alu_apart(uint32_t word, uint32_t r, uint32_t a, uint32_t b) {
  track_alu_general<kIndex>(word, r, a, b);
}

template <uint32_t kIndex>
void track_alu_of(uint32_t word, uint32_t r, uint32_t a, uint32_t b) {
  constexpr uint32_t kOp = kIndex < 64 ? kIndex : 0, kFunct = kIndex < 64 ? 0 : kIndex - 64;
  if constexpr (has_marked_path(kOp, kFunct)) {
    // The general path apart, so that the common case keeps few registers.
    if (!marked_of<kOp, kFunct>(word, r, a, b)) [[unlikely]] track_alu_apart<kIndex>(word, r, a, b);
  } else {
    track_alu_general<kIndex>(word, r, a, b);
  }
}

}  // namespace

// Entry i is track_alu_of<i>, so the table's order must agree with the index pgxp_cpu_track_alu
// computes.
const PgxpAluHooks pgxp_cpu_alu_hooks =
    []<uint32_t... kIndices>(std::integer_sequence<uint32_t, kIndices...>) {
      return PgxpAluHooks{{&track_alu_of<kIndices>...}};
    }(std::make_integer_sequence<uint32_t, 128>{});

// The same quick paths with the instruction decoded at run time. On false the caller still has to
// apply the full rules.
bool VarnlodeV4::pgxp_alu_plain(uint32_t word, uint32_t r, uint32_t a, uint32_t b) {
  const uint32_t op = word >> 26, funct = word & 0x3F;
  const bool cpu = pgxp_switches.cpu_mode != 0;
  if (is_add(op, funct) && add_marked(op, funct, word, r, a, b, cpu)) return true;
  if (is_logic(op, funct) && logic_marked(op, funct, word, r, a, b, cpu)) return true;
  if (is_shift(op, funct) && shift_marked(funct, word, r, a, b, cpu)) return true;
  return alu_plain(op, funct, word, r, a, b, cpu);
}

void pgxp_cpu_track_alu(GuestContext*, uint32_t word, uint32_t r, uint32_t a, uint32_t b) {
  if (!pgxp_cpu_tracking) return;
  const uint32_t op = word >> 26;
  pgxp_cpu_alu_hooks[op != 0 ? op : 64 + (word & 0x3F)](word, r, a, b);
}
