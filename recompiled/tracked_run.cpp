// Runs of the general code while precision tracking: each instruction made
// as rec_unit_run_one makes it, by a step for its operation alone, so that
// the precision hook of that operation is inline (the quick paths the
// interpreter's tracked operations take) instead of the hooks' dispatch.
#include "recompiled/tracked_run.h"

#include <array>
#include <utility>

#include "core/pgxp/alu_of.h"
#include "core/pgxp/memory_quick.h"
#include "recompiled/abi.h"

namespace {

using RunStep = void (*)(GuestContext* ctx, uint32_t word, uint32_t pc);

constexpr bool is_load(uint32_t index) { return index >= 0x20 && index <= 0x26; }
constexpr bool is_store(uint32_t index) {
  return index == 0x28 || index == 0x29 || index == 0x2A || index == 0x2B || index == 0x2E;
}
constexpr bool is_alu(uint32_t index) {
  if (index >= 64) {
    const uint32_t f = index - 64;
    return f == 0x00 || f == 0x02 || f == 0x03 || f == 0x04 || f == 0x06 || f == 0x07 || (f >= 0x20 && f <= 0x27) ||
           f == 0x2A || f == 0x2B;
  }
  return index >= 0x08 && index <= 0x0F;
}

// The step of operation kIndex. The word's operation bits are set as the
// index says (they hold those already), so that everything that decodes
// them folds away.
template <uint32_t kIndex>
[[gnu::flatten]] void tracked_step(GuestContext* ctx, uint32_t word, uint32_t pc) {
  constexpr uint32_t kOp = kIndex < 64 ? kIndex : 0;
  word = kOp ? (word & 0x03FFFFFFu) | kOp << 26 : (word & 0x03FFFFC0u) | (kIndex - 64);
  const uint32_t rt = (word >> 16) & 31;
  if constexpr (is_load(kIndex)) {
    const uint32_t address = rec_unit_address(ctx, word);
    const uint32_t v = rec_unit_load_value<kOp>(ctx, word, address);
    if (rt == 0) return;
    ctx->gpr[rt] = v;
    if (pgxp_cpu_tracking) [[likely]] VarnlodeV4::pgxp_load_of<kOp>(rt, address, v);
  } else if constexpr (is_store(kIndex)) {
    rec_unit_field_step<0>(ctx, word);
    const uint32_t address = rec_unit_address(ctx, word);
    const uint32_t v = rec_unit_store_write<kOp>(ctx, word, pc, address);
    if (pgxp_cpu_tracking) [[likely]] VarnlodeV4::pgxp_store_of<kOp>(rt, address, v);
  } else {
    const uint32_t d = kOp ? rt : (word >> 11) & 31;
    if (d == 0) return rec_unit_field_step<0>(ctx, word);
    const uint32_t v = rec_unit_alu_value(ctx, word);
    const RecAluOperands o = rec_unit_alu_operands(ctx, word);
    rec_unit_field_step<0>(ctx, word);
    ctx->gpr[d] = v;
    if (pgxp_cpu_tracking) [[likely]] VarnlodeV4::pgxp_alu_of<kIndex>(word, v, o.a, o.b);
  }
}

// Words a run does not hold go the general way.
constexpr auto kSteps = []<uint32_t... kIndices>(std::integer_sequence<uint32_t, kIndices...>) {
  return std::array<RunStep, sizeof...(kIndices)>{
      (is_load(kIndices) || is_store(kIndices) || is_alu(kIndices) ? &tracked_step<kIndices> : &rec_unit_run_one)...};
}(std::make_integer_sequence<uint32_t, 128>{});

}  // namespace

void rec_unit_run_tracked(GuestContext* ctx, const uint32_t* words, uint32_t pc, uint32_t from, uint32_t count,
                          bool fetch_first) {
  rec_unit_run_words(ctx, words, pc, from, count, fetch_first, [](GuestContext* c, uint32_t word, uint32_t a) {
    kSteps[rec_unit_operation(word)](c, word, a);
  });
}
