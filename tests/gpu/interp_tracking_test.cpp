// The interpreter's tracked operations take the precision hooks' rules
// inline: over a random run of ALU, multiply/divide, load and store
// instructions each step leaves the register and memory records (and the
// store ring's entry) that the hooks, called as translated code calls them,
// leave from the same state.
#include <gtest/gtest.h>

#include <cstring>

#include "core/pgxp/cpu_hooks.h"
#include "core/pgxp/pgxp_internal.h"
#include "gpu/gpu.h"
#include "gpu/widescreen/ws_sites.h"
#include "tests/core/interp_fixture.h"
#include "tests/core/precision_random.h"

namespace {

using namespace VarnlodeV4;

// Register 8 lies outside the r0..r7 that word() draws as rt and rd, so no generated instruction
// overwrites the memory base.
constexpr uint32_t kBase = 8;  // holds kArea throughout
constexpr uint32_t kArea = 0x80100400;
// Eight words, 32 bytes, starting right after the stepped pcs: 0x80100000 + 4 * 256 = 0x80100400.
constexpr uint32_t kAreaWords = 8;

// Holds precision state only. RAM and the CPU registers are not captured, so after restore() they
// still show the result of the step, which is what hook() reads its values from.
struct Snapshot {
  PgxpRegisterSets sets;
  PgxpRecord area[kAreaWords];
  PgxpStoreRingEntry last_store;
  uint64_t stores;

  static PgxpRecord& record(uint32_t i) { return *pgxp_shadow_record(kArea + 4 * i); }
  static Snapshot take() {
    Snapshot s;
    s.sets = pgxp_state.sets;
    for (uint32_t i = 0; i < kAreaWords; ++i) s.area[i] = record(i);
    s.stores = pgxp_store_ring.count;
    // The count is one past the newest entry, and the mask wraps it into the ring, which needs a
    // power-of-two size. With a count of 0 the subtraction wraps and the last slot is read.
    s.last_store = pgxp_store_ring.entries[(s.stores - 1) & (kPgxpStoreRingSize - 1)];
    return s;
  }
  // Only the count of the store ring is rewound, not the entry the step wrote. If the hook counts
  // the same store again, take() reads the same slot.
  void restore() const {
    pgxp_state.sets = sets;
    for (uint32_t i = 0; i < kAreaWords; ++i) record(i) = area[i];
    pgxp_store_ring.count = stores;
  }
};

// The CPU mode, and whether widescreen sites are listed at every pc the run
// steps (at 4:3, where every site gives the plain result).
struct TrackingMode {
  bool cpu_mode;
  bool sites;
};

class InterpTrackingTest : public InterpTest, public PrecisionRandom, public ::testing::WithParamInterface<TrackingMode> {
 protected:
  InterpTrackingTest() : PrecisionRandom(61) {}
  void SetUp() override {
    InterpTest::SetUp();
    gpu_install_hooks();
    pgxp_shadow_enable(1);
    pgxp_shadow_invalidate_all();
    pgxp_set_cpu_mode(GetParam().cpu_mode);
    ASSERT_TRUE(pgxp_cpu_tracking);
    if (GetParam().sites) {
      int32_t pcs[kPcs];
      for (uint32_t i = 0; i < kPcs; ++i) pcs[i] = int32_t(kCode + 4 * i);
      // These lists take ADDIU, SUBU from r0 and load instructions, all of which word() can
      // produce. The returned count must be the full 256, or some steps would run away from a
      // site.
      for (WsSiteFamily family : {kWsBiasSites, kWsXclipLoadSites, kWsNegsubSites})
        ASSERT_EQ(gpu_ws_load_site_list(family, pcs, int(kPcs)), int(kPcs));
    }
  }
  void TearDown() override {
    for (int f = 0; f < kWsSiteFamilies; ++f) gpu_ws_load_site_list(WsSiteFamily(f), nullptr, 0);
    pgxp_set_cpu_mode(0);
    pgxp_shadow_enable(0);
    InterpTest::TearDown();
  }

  static constexpr uint32_t kCode = 0x80100000;
  static constexpr uint32_t kPcs = 256;

  void reseed_register(uint32_t n) {
    ctx.gpr[n] = value();
    pgxp_write_gpr(pgxp_state.sets, n, record(ctx.gpr[n]));
    const uint32_t v = ctx.gpr[n];
    pgxp_state.sets.gpr_precise[n] = precise(v);
  }
  // Writes RAM directly instead of through a store instruction, then sets the shadow record by
  // hand from the same value, so word and record start out as a pair.
  void reseed_word(uint32_t i) {
    const uint32_t v = value();
    psx_store32(psx_mem_ram() + ((kArea + 4 * i) & psx_memory_map.ram_mask), v);
    Snapshot::record(i) = record(v);
  }
  uint32_t source() { return 1 + below(7); }  // r1..r7

  // Draws an ALU or multiply/divide register form, an immediate form or a memory form, one third
  // each. Branches and jumps are left out, so each step is expected to return 0.
  uint32_t word() {
    static constexpr uint32_t kFuncts[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x18, 0x19,
                                           0x1A, 0x1B, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
    static constexpr uint32_t kImmediates[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    static constexpr uint32_t kMemory[] = {0x20, 0x21, 0x23, 0x24, 0x25, 0x28, 0x29, 0x2A, 0x2B, 0x2E};
    const uint32_t rs = below(8) == 0 ? 0 : source(), rt = source(), rd = below(10) == 0 ? 0 : source();
    switch (below(3)) {
      case 0: {
        const uint32_t funct = kFuncts[below(std::size(kFuncts))];
        // Half the draws force a shift amount of 16; the others take 0..31.
        return mips::r_type(rs, rt, rd, below(2) ? 16 : below(32), funct);
      }
      case 1: {
        // Drawn into a local first: as two arguments of one call, the random draws would have no
        // fixed order and the sequence could differ between compilers.
        const uint32_t imm = immediate();
        return mips::i_type(kImmediates[below(std::size(kImmediates))], rs, rt, imm);
      }
      default: {
        const uint32_t op = kMemory[below(std::size(kMemory))];
        // The offset has to stay within the eight words, since Snapshot neither restores nor
        // compares records outside them.
        return mips::i_type(op, kBase, rt, area_offset(op, kAreaWords));
      }
    }
  }

  // The hook of `w` as translated code calls it, from the registers before
  // the step and the machine after it.
  void hook(uint32_t w, const uint32_t* before, uint32_t hi, uint32_t lo) {
    const uint32_t op = w >> 26, funct = w & 0x3F;
    const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    // The immediate is sign-extended and the sum wraps: 0xFFFC on a base of 0x80100400 gives
    // 0x801003FC.
    const uint32_t simm = uint32_t(int32_t(int16_t(w))), address = before[rs] + simm;
    if (op >= 0x28) return pgxp_cpu_track_store(&ctx, w, address, before[rt]);
    if (op >= 0x20) {
      if (rt == 0) return;
      const uint8_t* ram = psx_mem_ram() + (address & psx_memory_map.ram_mask);
      // A load leaves RAM as it was, so the loaded value can be rebuilt after the step. A byte
      // 0x80 becomes 0xFFFFFF80 for LB (0x20) and 0x80 for LBU (0x24).
      uint32_t v;
      switch (op) {
        case 0x20: v = uint32_t(int32_t(int8_t(ram[0]))); break;
        case 0x24: v = ram[0]; break;
        case 0x21: v = uint32_t(int32_t(int16_t(ram[0] | ram[1] << 8))); break;
        case 0x25: v = uint32_t(ram[0] | ram[1] << 8); break;
        default: v = psx_load32(ram); break;
      }
      return pgxp_cpu_track_load(&ctx, w, address, v);
    }
    // From 0x0C up (ANDI, ORI, XORI, LUI) the immediate is zero-extended: 0x8000 stays 0x8000,
    // while ADDIU passes 0xFFFF8000.
    if (op != 0) return pgxp_cpu_track_alu(&ctx, w, ctx.gpr[rt], before[rs], op >= 0x0C ? w & 0xFFFF : simm);
    if (funct >= 0x18 && funct <= 0x1B) return pgxp_cpu_track_muldiv(&ctx, w, hi, lo, before[rs], before[rt]);
    // MTHI and MTLO have no rd, so the moved value serves as both result and operand.
    if (funct == 0x11 || funct == 0x13) return pgxp_cpu_track_alu(&ctx, w, before[rs], before[rs], 0);
    if (funct == 0x10 || funct == 0x12) return pgxp_cpu_track_alu(&ctx, w, ctx.gpr[rd], funct == 0x10 ? hi : lo, 0);
    if (funct <= 0x03) return pgxp_cpu_track_alu(&ctx, w, ctx.gpr[rd], before[rt], (w >> 6) & 31);
    // Variable shifts pass the whole rs value as the amount, not just its low five bits.
    if (funct <= 0x07) return pgxp_cpu_track_alu(&ctx, w, ctx.gpr[rd], before[rt], before[rs]);
    pgxp_cpu_track_alu(&ctx, w, ctx.gpr[rd], before[rs], before[rt]);
  }
};

TEST_P(InterpTrackingTest, StepsLeaveWhatTheHooksLeave) {
  ctx.gpr[kBase] = kArea;
  for (uint32_t n = 1; n < kBase; ++n) reseed_register(n);
  for (uint32_t i = 0; i < kAreaWords; ++i) reseed_word(i);
  pgxp_write_gpr(pgxp_state.sets, kBase, pgxp_untracked(kArea), true);
  constexpr int kSteps = 20000;
  for (int i = 0; i < kSteps; ++i) {
    // Reseeding comes before the snapshot, so the step and the hook both start from the new
    // values.
    if (below(6) == 0) reseed_register(source());
    if (below(6) == 0) reseed_word(below(kAreaWords));
    const uint32_t w = word();
    const uint32_t pc = kCode + 4 * (uint32_t(i) % kPcs);
    uint32_t before[32];
    // Operands must be saved because the step may overwrite its own source, as in ADDU r1, r1, r2.
    std::memcpy(before, ctx.gpr, sizeof before);
    const Snapshot start = Snapshot::take();

    uint32_t next;
    ASSERT_EQ(psx_interp_step(&ctx, pc, w, &next), 0) << std::hex << w;
    // Applies a load's delayed register write now; otherwise the snapshot could miss it.
    psx_interp_pending_load_commit(&ctx);
    const Snapshot stepped = Snapshot::take();

    start.restore();
    hook(w, before, ctx.hi, ctx.lo);
    const Snapshot hooked = Snapshot::take();

    // The first difference ends the test, since later steps would start from records that had
    // already diverged. The comparison is byte for byte.
    ASSERT_EQ(std::memcmp(stepped.sets.gpr, hooked.sets.gpr, sizeof stepped.sets.gpr), 0)
        << std::hex << "step " << std::dec << i << " word " << std::hex << w;
    ASSERT_EQ(std::memcmp(stepped.sets.plain_gpr, hooked.sets.plain_gpr, sizeof stepped.sets.plain_gpr), 0)
        << "step " << i << " word " << std::hex << w;
    ASSERT_EQ(std::memcmp(stepped.sets.gpr_precise, hooked.sets.gpr_precise, sizeof stepped.sets.gpr_precise), 0)
        << "step " << i << " word " << std::hex << w;
    ASSERT_EQ(std::memcmp(stepped.area, hooked.area, sizeof stepped.area), 0) << "step " << i << " word " << std::hex << w;
    // Checked before the entry, because the count selects which slot last_store came from.
    ASSERT_EQ(stepped.stores, hooked.stores) << "step " << i << " word " << std::hex << w;
    ASSERT_EQ(std::memcmp(&stepped.last_store, &hooked.last_store, sizeof stepped.last_store), 0)
        << "step " << i << " word " << std::hex << w;
    ctx.gpr[kBase] = kArea;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, InterpTrackingTest,
                         ::testing::Values(TrackingMode{false, false}, TrackingMode{true, false},
                                           TrackingMode{false, true}, TrackingMode{true, true}),
                         [](const auto& test_info) {
                           // Yields plain, cpu_mode, plain_at_sites and cpu_mode_at_sites; gtest
                           // requires the names to be unique.
                           return std::string(test_info.param.cpu_mode ? "cpu_mode" : "plain") +
                                  (test_info.param.sites ? "_at_sites" : "");
                         });

}  // namespace
