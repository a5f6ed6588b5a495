// The VSync query replacement against our own copy of the routine run in
// the interpreter, and its fallbacks.
#include <gtest/gtest.h>

#include <cstring>

#include "core/core.h"
#include "interp_fixture.h"

namespace {

using namespace mips;

// Runs a guest copy of the vertical-sync query through the interpreter, then gives
// psx_vsync_query_try the same registers and compares what both leave behind. SetUp writes the
// routine, its pointers and its counter into guest RAM and registers their addresses, so a fixture
// test starts from a call the replacement accepts. The tests then spoil those conditions step by
// step to reach the fallbacks, fill the site list past its limit, and check the horizon's cycle
// limits as a plain function.
constexpr uint32_t kFunc = 0x80040000;
constexpr uint32_t kGpustatPtr = 0x80090010;
constexpr uint32_t kTimer1Ptr = 0x80090014;
constexpr uint32_t kTimer1Cache = 0x80090018;
constexpr uint32_t kCounter = 0x8009001C;
constexpr uint32_t kCaller = 0x80010008;
constexpr uint32_t kStack = 0x801FFF00;

constexpr uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x2B, base, rt, uint32_t(offset)); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x23); }
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0x0C, rs, rt, imm); }
// The offset counts words from the delay slot: the routine's bltz(4, 2) skips the andi and the nop
// and lands on the second lui(2). The mask keeps a negative offset inside its 16-bit field.
constexpr uint32_t bltz(uint32_t rs, int32_t words) { return (1u << 26) | (rs << 21) | (uint32_t(words) & 0xFFFF); }
constexpr uint32_t j(uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 0x08); }

class VsyncQueryTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    psx_vsync_query = {};
    psx_vsync_query.enabled = psx_vsync_query.horizon_enabled = psx_vsync_query.extra_horizon_enabled = 1;
    // The routine as the game lays it out.
    put_code(kFunc, {lui(2, 0x8009), lw(2, 0x10, 2), lui(3, 0x8009), lw(3, 0x14, 3),
                     addiu(29, 29, -32), sw(31, 24, 29), sw(17, 20, 29), sw(16, 16, 29),
                     lw(16, 0, 2), lw(2, 0, 3), lui(3, 0x8009), lw(3, 0x18, 3),
                     subu(2, 2, 3), bltz(4, 2), andi(17, 2, 0xFFFF), kNop,
                     lui(2, 0x8009), lw(2, 0x1C, 2), j(kFunc + 0x130), kNop});
    put_code(kFunc + 0x130, {lw(31, 24, 29), lw(17, 20, 29), lw(16, 16, 29), addiu(29, 29, 32), jr(31), kNop});
    put_ram(kGpustatPtr, 0x1F801814);
    put_ram(kTimer1Ptr, 0x1F801110);
    put_ram(kTimer1Cache, 77);
    put_ram(kCounter, 1234);
    // Gives every register its own value, so one that is clobbered or swapped shows up in the
    // comparison.
    for (int r = 1; r < 32; ++r) ctx.gpr[r] = 0x100u * uint32_t(r);
    // A negative argument takes the bltz, the path that returns the counter.
    ctx.gpr[4] = 0xFFFFFFFF;
    ctx.gpr[29] = kStack;
    ctx.gpr[31] = kCaller;
    psx_vsync_query_register(kFunc, kCounter, kGpustatPtr, kTimer1Ptr, kTimer1Cache);
  }
  void put_ram(uint32_t address, uint32_t value) { psx_store32(psx_mem_ram() + (address & 0x1FFFFF), value); }
  // The routine lowers the stack pointer by 32, so offsets 16, 20 and 24 are where it saves r16,
  // r17 and r31.
  uint32_t stack_word(uint32_t offset) { return ram_word(kStack - 32 + offset); }
};

TEST_F(VsyncQueryTest, LeavesWhatTheRoutineLeaves) {
  // The routine itself, interpreted from a saved machine.
  GuestContext start = ctx;
  const uint64_t cycle0 = psx_sched_now();
  uint32_t pc = kFunc;
  // The limit of 40 steps makes a routine that loses its way fail the check on pc instead of
  // hanging the test.
  for (int n = 0; n < 40 && pc != kCaller; ++n) {
    uint32_t next;
    pc = psx_interp_step(&ctx, pc, psx_interp_fetch_word(pc), &next) == 0 ? next : ctx.pc;
  }
  // A load still in its delay would otherwise be missing from the register copy taken below.
  psx_interp_pending_load_commit(&ctx);
  ASSERT_EQ(pc, kCaller);
  const GuestContext routine = ctx;
  const uint64_t routine_cycles = psx_sched_now() - cycle0;
  const uint32_t words[3] = {stack_word(16), stack_word(20), stack_word(24)};

  // The replacement from the same state.
  for (uint32_t offset : {16u, 20u, 24u}) put_ram(kStack - 32 + offset, 0);
  ctx = start;
  // The interpreted run has already fetched these addresses. The cycle counts must match exactly,
  // so what it left in the cache is dropped first.
  psx_icache_reset();
  psx_interp_forget_ready_words();
  const uint64_t cycle1 = psx_sched_now();
  ASSERT_EQ(psx_vsync_query_try(&ctx, kFunc), 1);
  EXPECT_EQ(ctx.pc, kCaller);
  EXPECT_EQ(psx_sched_now() - cycle1, routine_cycles);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(ctx.gpr[r], routine.gpr[r]) << "r" << r;
  EXPECT_EQ(ctx.gpr[2], 1234u);
  EXPECT_EQ(ctx.gpr[3], 77u);
  EXPECT_EQ(stack_word(16), words[0]);
  EXPECT_EQ(stack_word(20), words[1]);
  EXPECT_EQ(stack_word(24), words[2]);
  EXPECT_EQ(std::memcmp(ctx.load_delay, routine.load_delay, sizeof ctx.load_delay), 0);
  EXPECT_EQ(psx_vsync_query.handled, 1u);
}

TEST_F(VsyncQueryTest, FallsBackWithItsCounters) {
  EXPECT_EQ(psx_vsync_query_try(&ctx, kFunc + 4), 0) << "another routine";
  // An address that isn't the registered routine is not counted as a call, which is why the total
  // at the end is 3 and not 4.
  EXPECT_EQ(psx_vsync_query.calls, 0u);
  ctx.gpr[4] = 0;
  EXPECT_EQ(psx_vsync_query_try(&ctx, kFunc), 0);
  EXPECT_EQ(psx_vsync_query.fallback_mode, 1u);
  ctx.gpr[4] = 0xFFFFFFFF;
  put_ram(kTimer1Ptr, 0x1F801120);
  EXPECT_EQ(psx_vsync_query_try(&ctx, kFunc), 0);
  EXPECT_EQ(psx_vsync_query.fallback_layout, 1u);
  // The timer pointer is still the wrong one here, yet the refusal counts under mode.
  psx_vsync_query_set_enabled(0);
  EXPECT_EQ(psx_vsync_query_try(&ctx, kFunc), 0);
  EXPECT_EQ(psx_vsync_query.fallback_mode, 2u);
  EXPECT_EQ(psx_vsync_query.calls, 3u);
  EXPECT_EQ(psx_vsync_query.handled, 0u);
  EXPECT_EQ(ctx.gpr[29], kStack) << "a fallback changes nothing";
}

TEST_F(VsyncQueryTest, SiteListsAndStatus) {
  psx_vsync_query_add_site(0);
  // i % 49 gives 49 different addresses and then the first again: i = 48 finds the list full, i =
  // 49 is a duplicate.
  for (uint32_t i = 0; i < 50; ++i) psx_vsync_query_add_site(0x80010000 + 4 * (i % 49));
  EXPECT_EQ(psx_vsync_query.horizon_site_count, 48u) << "0, duplicates and a 49th are ignored";
  psx_vsync_query_add_extra_site(kCaller);
  char text[600];
  psx_vsync_query_status_json(text, sizeof text);
  EXPECT_NE(std::strstr(text, "\"horizon_sites\":48,"), nullptr) << text;
  EXPECT_NE(std::strstr(text, "\"extra_horizon_sites\":1,"), nullptr) << text;
  char small[8];
  psx_vsync_query_status_json(small, sizeof small);
  EXPECT_EQ(std::strlen(small), 7u);
  // Outside a CD-ROM load nothing is skipped.
  const uint64_t cycle = psx_sched_now();
  ASSERT_EQ(psx_vsync_query_try(&ctx, kFunc), 1);
  // Both start at 1, so a call that wrote nothing would fail the checks for 0.
  uint64_t hits = 1, cycles = 1;
  psx_vsync_hle_horizon_stats(&hits, &cycles);
  EXPECT_EQ(hits, 0u);
  EXPECT_EQ(cycles, 0u);
  EXPECT_LT(psx_sched_now() - cycle, 200u);
}

TEST(VsyncHorizon, SkipsOnlyBetween65And1200000Cycles) {
  // A next event outside the range gives way to the CD-ROM distance if that one fits: 64 and 70
  // charge 70, while 64 and 64 charge nothing.
  const struct {
    uint32_t next, cdrom, charged;
  } cases[] = {
      {10000, kNoDeviceEvent, 10000},  {1200000, kNoDeviceEvent, 1200000}, {1200001, kNoDeviceEvent, 0},
      {64, kNoDeviceEvent, 0},         {64, 70, 70},                        {64, 64, 0},
      {0, 5000, 5000},                 {65, 70, 65},                        {64, 1300000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(psx_vsync_horizon_cycles(c.next, c.cdrom), c.charged) << c.next << " and " << c.cdrom;
  }
}

}  // namespace
