// The ALU hook's quick path leaves exactly what the full rules leave, for
// every instruction and source it accepts, in both modes.
#include <cstring>
#include <random>

#include "tests/core/pgxp_test_support.h"

namespace VarnlodeV4 {
namespace {

// The instruction's result from its operands as the hook receives them
// (a: rs or, for shifts, rt; b: rt, the immediate or the shift amount).
uint32_t alu_result(uint32_t word, uint32_t a, uint32_t b) {
  const uint32_t op = word >> 26;
  switch (op) {
    case 0x08: case 0x09: return a + b;
    case 0x0A: return int32_t(a) < int32_t(b);
    case 0x0B: return a < b;
    case 0x0C: return a & b;
    case 0x0D: return a | b;
    case 0x0E: return a ^ b;
    case 0x0F: return b << 16;
    default: break;
  }
  switch (word & 0x3F) {
    case 0x00: case 0x04: return a << (b & 31);
    case 0x02: case 0x06: return a >> (b & 31);
    case 0x03: case 0x07: return uint32_t(int32_t(a) >> (b & 31));
    case 0x20: case 0x21: return a + b;
    case 0x22: case 0x23: return a - b;
    case 0x24: return a & b;
    case 0x25: return a | b;
    case 0x26: return a ^ b;
    case 0x27: return ~(a | b);
    case 0x2A: return int32_t(a) < int32_t(b);
    default: return a < b;
  }
}

struct Generator {
  std::mt19937 random{23};
  uint32_t below(uint32_t n) { return uint32_t(random() % n); }
  // Small values, values near the 16-bit edges, and anything.
  uint32_t value() {
    switch (below(4)) {
      case 0: return below(64);
      case 1: return uint32_t(int32_t(below(0x20000)) - 0x10000);
      case 2: return 0xFFFF0000u + below(3) * 0x8000 + below(3);
      default: return uint32_t(random());
    }
  }
  // A record describing `v` (or a value a half away): plain, carrying a
  // fraction or depth, stale, or dead.
  PgxpRecord record(uint32_t v) {
    PgxpRecord r{};
    r.value = below(4) == 0 ? v ^ (below(2) ? 0x10000u : 1u) : v;
    r.generation = below(6) == 0 ? 0 : pgxp_state.generation;
    r.flags = uint16_t(below(4));
    r.x = int32_t(r.value << 16);
    r.y = int32_t(r.value & 0xFFFF0000);
    if (below(5) == 0) r.x += int32_t(below(0x10000));
    if (below(8) == 0) r.flags |= below(2) ? kPgxpInexactX : kPgxpValidZ, r.z = int16_t(below(100));
    return r;
  }
  PgxpPrecise precise(uint32_t v) {
    switch (below(4)) {
      case 0: return {double(int32_t(v)), int32_t(v), pgxp_state.generation};
      case 1: return {double(int32_t(v)) + 0.25, int32_t(v), pgxp_state.generation};
      case 2: return {1.5, int32_t(v + 1), pgxp_state.generation};
      default: return {};
    }
  }
  uint32_t word() {
    static constexpr uint32_t kOps[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    static constexpr uint32_t kFuncts[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x20, 0x21, 0x22,
                                           0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x11, 0x10};
    const uint32_t rs = below(4), rt = below(4), rd = below(4);
    if (below(2)) return i_word(kOps[below(8)], rs, rt, below(4) ? below(0x40) : uint32_t(random()));
    return r_word(kFuncts[below(std::size(kFuncts))], rs, rt, rd, below(3) ? 16 : below(32));
  }
};

class PgxpAluPlainTest : public PgxpTest, public ::testing::WithParamInterface<bool> {};

// A run of instructions over four registers, through the hook (quick path,
// else the full rules) and through the full rules alone, from the same
// records; now and then a register gets a new record, a new value without
// one, is stored or loaded, or the generation moves on.
TEST_P(PgxpAluPlainTest, MatchesTheFullRules) {
  pgxp_set_cpu_mode(GetParam());
  Generator g;
  uint32_t regs[4] = {0, g.value(), g.value(), g.value()};
  PgxpRegisterSets quick{}, full{};
  int taken = 0;
  constexpr int kSteps = 60000;
  for (int i = 0; i < kSteps; ++i) {
    const uint32_t n = 1 + g.below(3);
    switch (g.below(16)) {
      case 0: case 1:
        regs[n] = g.value();
        pgxp_write_gpr(full, n, g.record(regs[n]));
        pgxp_write_gpr(quick, n, full.gpr[n]);
        quick.gpr_precise[n] = full.gpr_precise[n] = g.precise(regs[n]);
        break;
      case 2:
        regs[n] = g.value();
        break;
      case 3:
        if (g.below(8) == 0) pgxp_new_generation();
        break;
      case 4: {
        // A word store brings the register's record up to the stored value.
        const uint32_t store = 0x2Bu << 26 | n << 16;
        pgxp_state.sets = quick;
        pgxp_cpu_track_store(nullptr, store, 0x80000100, regs[n]);
        quick = pgxp_state.sets;
        pgxp_state.sets = full;
        pgxp_cpu_track_store(nullptr, store, 0x80000100, regs[n]);
        full = pgxp_state.sets;
        break;
      }
      case 5: {
        // A word or halfword load from where the stores went, of a value the
        // records there may or may not describe.
        static constexpr uint32_t kLoads[] = {0x23, 0x21, 0x25};
        const uint32_t op = kLoads[g.below(3)];
        const uint32_t h = op == 0x23 ? 0 : g.below(2);
        const uint32_t word = regs[1 + g.below(3)], half = h ? word >> 16 : word & 0xFFFF;
        regs[n] = op == 0x23 ? word : op == 0x21 ? uint32_t(int32_t(int16_t(half))) : half;
        pgxp_state.sets = quick;
        pgxp_cpu_track_load(nullptr, op << 26 | n << 16, 0x80000100 + 2 * h, regs[n]);
        quick = pgxp_state.sets;
        pgxp_state.sets = full;
        pgxp_cpu_track_load(nullptr, op << 26 | n << 16, 0x80000100 + 2 * h, regs[n]);
        full = pgxp_state.sets;
        break;
      }
      default:
        break;
    }
    const uint32_t word = g.word();
    const uint32_t op = word >> 26, funct = word & 0x3F;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    uint32_t a = regs[rs], b = regs[rt];
    if (op != 0) {
      b = op >= 0x0C ? word & 0xFFFF : uint32_t(int32_t(int16_t(word)));
    } else if (funct <= 0x07) {
      a = regs[rt];
      b = funct <= 0x03 ? (word >> 6) & 31 : regs[rs];
    }
    const uint32_t r = alu_result(word, a, b);
    pgxp_state.sets = quick;
    if (pgxp_alu_plain(word, r, a, b)) {
      ++taken;
    } else {
      pgxp_alu_rules(word, r, a, b);
    }
    quick = pgxp_state.sets;
    pgxp_state.sets = full;
    pgxp_alu_rules(word, r, a, b);
    full = pgxp_state.sets;
    ASSERT_EQ(std::memcmp(quick.gpr, full.gpr, sizeof quick.gpr), 0)
        << std::hex << "step " << i << " word " << word << " a " << a << " b " << b << " r " << r;
    ASSERT_EQ(std::memcmp(quick.gpr_precise, full.gpr_precise, sizeof quick.gpr_precise), 0)
        << std::hex << "step " << i << " word " << word << " a " << a << " b " << b << " r " << r;
    const uint32_t d = pgxp_alu_destination(op, funct, word);
    if (d > 0 && d < 4) regs[d] = r;
  }
  // Most instructions take the quick path, so the comparison covers it well.
  EXPECT_GT(taken, kSteps / 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, PgxpAluPlainTest, ::testing::Values(false, true),
                         [](const auto& test_info) { return std::string(test_info.param ? "cpu_mode" : "plain"); });

}  // namespace
}  // namespace VarnlodeV4
