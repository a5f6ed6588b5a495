// Runs of the general code while tracking take each operation's precision
// rules inline: over random runs of ALU, load and store words, the runtime's
// tracked run leaves the registers, scoreboard, cycles, memory and precision
// records (marks, doubles, store ring) that the unit helpers' own steps with
// the hooks leave from the same state, and the records, registers and memory
// that the interpreter leaves stepping the same words.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/pgxp/pgxp_internal.h"
#include "recompiled/abi.h"
#include "tests/core/interp_fixture.h"
#include "tests/core/precision_random.h"

namespace {

using namespace VarnlodeV4;

// No generated word writes r8, since source() stops at r7 and the other destination is r0, so
// every load and store keeps a valid base through the whole test.
constexpr uint32_t kBase = 8;  // holds kArea throughout
constexpr uint32_t kArea = 0x80100400;
constexpr uint32_t kAreaWords = 8;
// pc starts at most 63 words in, so the longest run ends at 0x8010012C, well below kArea, and no
// store lands on an address the run is fetched from.
constexpr uint32_t kCode = 0x80100000;
constexpr uint32_t kLongestRun = 12;

// Returns the live record, not a copy, so assigning through it changes the shadow. The pointer is
// dereferenced unchecked, which is why SetUp turns the shadow on before the first use.
PgxpRecord& area_record(uint32_t i) { return *pgxp_shadow_record(kArea + 4 * i); }
uint8_t* area_bytes() { return psx_mem_ram() + (kArea & psx_memory_map.ram_mask); }

// The state that is put back before each way of running the words and compared after it. The ring
// is held only as its count and the instruction cache not at all, so ring entries must be copied
// out with ring_since before a restore lets the next run write over them.
struct Snapshot {
  PgxpRegisterSets sets;
  PgxpRecord area[kAreaWords];
  uint8_t ram[4 * kAreaWords];
  uint64_t stores;
  GuestContext ctx;
  uint32_t batch;
  uint64_t cycle;

  static Snapshot take(const GuestContext& ctx) {
    Snapshot s;
    s.sets = pgxp_state.sets;
    for (uint32_t i = 0; i < kAreaWords; ++i) s.area[i] = area_record(i);
    std::memcpy(s.ram, area_bytes(), sizeof s.ram);
    s.stores = pgxp_store_ring.count;
    s.ctx = ctx;
    s.batch = psx_scheduler.batch;
    s.cycle = psx_scheduler.cycle;
    return s;
  }
  void restore(GuestContext& to) const {
    pgxp_state.sets = sets;
    for (uint32_t i = 0; i < kAreaWords; ++i) area_record(i) = area[i];
    std::memcpy(area_bytes(), ram, sizeof ram);
    // Rewinding the count makes the next run write its entries into the same slots, so both runs'
    // entries can be read from the same starting count.
    pgxp_store_ring.count = stores;
    to = ctx;
    psx_scheduler.batch = batch;
    psx_scheduler.cycle = cycle;
    // Emptying the cache gives each run the same fetch costs. Without it the second run would find
    // lines the first one filled, and the cycle comparison would fail.
    psx_icache_reset();
  }
};

// The store ring's entries from `from` on.
std::vector<PgxpStoreRingEntry> ring_since(uint64_t from) {
  // The count keeps growing and the mask turns it into a slot, which works as a remainder only
  // while the ring size is a power of two.
  std::vector<PgxpStoreRingEntry> out;
  for (uint64_t s = from; s < pgxp_store_ring.count; ++s) {
    out.push_back(pgxp_store_ring.entries[s & (kPgxpStoreRingSize - 1)]);
  }
  return out;
}

class TrackedRunTest : public InterpTest, public PrecisionRandom, public ::testing::WithParamInterface<bool> {
 protected:
  TrackedRunTest() : PrecisionRandom(97) {}
  void SetUp() override {
    InterpTest::SetUp();
    pgxp_shadow_enable(1);
    pgxp_shadow_invalidate_all();
    pgxp_set_cpu_mode(GetParam());
    // Tracking has to be on in both modes, as the parameter changes only the CPU mode.
    ASSERT_TRUE(pgxp_cpu_tracking);
    // Inside translated code: charges only grow the batch.
    ++psx_scheduler.unit_depth;
  }
  void TearDown() override {
    --psx_scheduler.unit_depth;
    pgxp_set_cpu_mode(0);
    pgxp_shadow_enable(0);
    InterpTest::TearDown();
  }

  // The record and the double are both built from the value just put in the register, so they
  // start out describing that value.
  void reseed_register(uint32_t n) {
    ctx.gpr[n] = value();
    const uint32_t v = ctx.gpr[n];
    pgxp_write_gpr(pgxp_state.sets, n, record(v), below(2) == 0);
    pgxp_state.sets.gpr_precise[n] = precise(v);
  }
  // Writes the word through the host pointer and then replaces its record with one built from the
  // same value.
  void reseed_word(uint32_t i) {
    const uint32_t v = value();
    psx_store32(area_bytes() + 4 * i, v);
    area_record(i) = record(v);
  }
  uint32_t source() { return 1 + below(7); }  // r1..r7

  // A word a run may hold: an ALU instruction, a load or a store (aligned
  // or not), now and then with r0 as its destination.
  uint32_t word() {
    // Shifts, adds, subtracts, logic and comparisons, with no jump or branch, so a run is a
    // straight line and word i sits at pc + 4 * i.
    static constexpr uint32_t kFuncts[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x20, 0x21,
                                           0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
    static constexpr uint32_t kImmediates[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    static constexpr uint32_t kMemory[] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x28, 0x29, 0x2A, 0x2B, 0x2E};
    // rt is a second operand for register forms, the destination for immediates and loads, and the
    // stored value for stores, so r0 turns up in each of these places.
    const uint32_t rs = below(8) == 0 ? 0 : source(), rt = below(12) == 0 ? 0 : source();
    const uint32_t rd = below(10) == 0 ? 0 : source();
    switch (below(3)) {
      // Half of the shift amounts are 16 and the rest spread over 0 to 31.
      case 0: return mips::r_type(rs, rt, rd, below(2) ? 16 : below(32), kFuncts[below(std::size(kFuncts))]);
      case 1: {
        const uint32_t imm = immediate();
        return mips::i_type(kImmediates[below(std::size(kImmediates))], rs, rt, imm);
      }
      default: {
        const uint32_t op = kMemory[below(std::size(kMemory))];
        return mips::i_type(op, kBase, rt, area_offset(op, kAreaWords));
      }
    }
  }

  // Compares bytes, so doubles must match bit for bit: equal NaNs pass, while 0.0 and -0.0 differ.
  // Timing and load-delay state are left to the caller, because the interpreter's pass is not held
  // to them.
  void expect_same_tracking(const Snapshot& a, const Snapshot& b, const std::vector<PgxpStoreRingEntry>& ring_a,
                            const std::vector<PgxpStoreRingEntry>& ring_b, const char* what, int run) {
    ASSERT_EQ(std::memcmp(a.ctx.gpr, b.ctx.gpr, sizeof a.ctx.gpr), 0) << what << " run " << run;
    ASSERT_EQ(std::memcmp(a.ram, b.ram, sizeof a.ram), 0) << what << " run " << run;
    ASSERT_EQ(std::memcmp(a.sets.gpr, b.sets.gpr, sizeof a.sets.gpr), 0) << what << " run " << run;
    ASSERT_EQ(std::memcmp(a.sets.plain_gpr, b.sets.plain_gpr, sizeof a.sets.plain_gpr), 0) << what << " run " << run;
    ASSERT_EQ(std::memcmp(a.sets.gpr_precise, b.sets.gpr_precise, sizeof a.sets.gpr_precise), 0)
        << what << " run " << run;
    ASSERT_EQ(std::memcmp(a.area, b.area, sizeof a.area), 0) << what << " run " << run;
    // Must come before the memcmp below, which reads ring_a's length from both vectors.
    ASSERT_EQ(ring_a.size(), ring_b.size()) << what << " run " << run;
    // memcmp must not see the null data of an empty ring.
    ASSERT_TRUE(ring_a.empty() || std::memcmp(ring_a.data(), ring_b.data(), ring_a.size() * sizeof ring_a[0]) == 0)
        << what << " run " << run;
  }
};

// Each round runs the same words three ways from one snapshot: tracked, general, then interpreted.
// The tracked result is the reference for both comparisons.
TEST_P(TrackedRunTest, RunsLeaveWhatTheGeneralStepsAndTheInterpreterLeave) {
  ctx.gpr[kBase] = kArea;
  for (uint32_t n = 1; n < kBase; ++n) reseed_register(n);
  for (uint32_t i = 0; i < kAreaWords; ++i) reseed_word(i);
  pgxp_write_gpr(pgxp_state.sets, kBase, pgxp_untracked(kArea), true);
  constexpr int kRuns = 3000;
  for (int run = 0; run < kRuns; ++run) {
    if (below(3) == 0) reseed_register(source());
    if (below(3) == 0) reseed_word(below(kAreaWords));
    uint32_t words[kLongestRun];
    // from is below count, so at least one word runs; with a count of 5 it is 0 to 4, and the
    // words before it are skipped.
    const uint32_t count = 1 + below(kLongestRun), from = below(count);
    for (uint32_t i = 0; i < count; ++i) words[i] = word();
    const uint32_t pc = kCode + 4 * below(64);
    const bool fetch_first = below(2) == 0;
    const Snapshot start = Snapshot::take(ctx);

    rec_unit_run_tracked(&ctx, words, pc, from, count, fetch_first);
    const Snapshot tracked = Snapshot::take(ctx);
    const auto tracked_ring = ring_since(start.stores);

    start.restore(ctx);
    rec_unit_run_words(&ctx, words, pc, from, count, fetch_first, rec_unit_run_one);
    const Snapshot general = Snapshot::take(ctx);
    expect_same_tracking(tracked, general, tracked_ring, ring_since(start.stores), "general", run);
    // These fields and the cycles below are compared with the general steps only.
    ASSERT_EQ(std::memcmp(tracked.ctx.load_delay, general.ctx.load_delay, sizeof tracked.ctx.load_delay), 0)
        << "run " << run;
    ASSERT_EQ(tracked.ctx.load_delay_cursor, general.ctx.load_delay_cursor) << "run " << run;
    ASSERT_EQ(tracked.ctx.load_last_target, general.ctx.load_last_target) << "run " << run;
    ASSERT_EQ(tracked.ctx.load_pending_target, general.ctx.load_pending_target) << "run " << run;
    ASSERT_EQ(tracked.ctx.load_latency, general.ctx.load_latency) << "run " << run;
    ASSERT_EQ(tracked.batch, general.batch) << "run " << run;
    ASSERT_EQ(tracked.cycle, general.cycle) << "run " << run;

    start.restore(ctx);
    for (uint32_t i = from; i < count; ++i) {
      uint32_t next;
      ASSERT_EQ(psx_interp_step(&ctx, pc + 4 * i, words[i], &next), 0) << std::hex << words[i];
      // Committing after every step puts a loaded value in its register before the next word reads
      // it, instead of leaving it pending across that word.
      psx_interp_pending_load_commit(&ctx);
    }
    const Snapshot interpreted = Snapshot::take(ctx);
    expect_same_tracking(tracked, interpreted, tracked_ring, ring_since(start.stores), "interpreted", run);

    // The next round goes on from the tracked result, so values and records build up over the
    // rounds, and its tracked run starts with an emptied instruction cache, as the general one
    // does.
    tracked.restore(ctx);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, TrackedRunTest, ::testing::Values(false, true),
                         [](const auto& test_info) { return std::string(test_info.param ? "cpu_mode" : "plain"); });

}  // namespace
