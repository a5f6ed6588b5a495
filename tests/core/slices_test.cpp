// Bounded runs and precise interrupt slices on hand-written guest code, with
// a BIOS backend of the test's own playing the callees and the handler.
#include <gtest/gtest.h>

#include <cstring>

#include "core/core.h"
#include "core/exec/quiet_handoff.h"
#include "interp_fixture.h"
#include "interrupt_backend.h"

namespace {

using namespace mips;

constexpr uint32_t kStretch = 0x80020000;
constexpr uint32_t kOutside = 0x80030000;
constexpr uint32_t kRefused = 0xFC000000;  // primary opcode 0x3F
// The word holds only bits 2 to 27 of the target; the top four come from the address of the delay
// slot. That suffices here because kStretch and kOutside both begin with 8: kOutside encodes as
// 0x0800C000.
constexpr uint32_t j(uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) { return i_type(0x2B, base, rt, uint32_t(offset)); }

class SliceTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    ASSERT_TRUE(install_interrupt_backend());
    psx_exec_set_precise_slice(true);
    // Code written at run time: the dispatcher interprets its page through.
    psx_mem_mark_code_dirty(kStretch & 0x1FFFFF, 0x1000);
  }
  // These settings belong to no test object, so they outlive a test and must be put back for the
  // next one.
  void TearDown() override {
    psx_exec_set_precise_slice(false);
    psx_exec_set_shadow_escape(0);
    psx_exec_set_guest_span(0, 0);
    InterpTest::TearDown();
  }
};

// A reason of 0 means the run reaches stop; other values tell how it ended early. The code member
// does not own its words, so a row is usable only while the table it was written in lives.
struct BoundedCase {
  const char* name;
  std::initializer_list<uint32_t> code;
  uint32_t start, stop;
  uint64_t budget;
  uint32_t callee_leaves_pc;
  bool escape_first;
  bool span_set;
  uint32_t reason;
};

TEST_F(SliceTest, BoundedRunEndings) {
  // The jal returns to kStretch + 8, past its delay slot, and the two additions then leave 2 in
  // register 8, which shows that both ran after the call.
  const uint32_t call_and_return[] = {jal(kOutside), kNop, addiu(8, 0, 1), addiu(8, 8, 1)};
  const BoundedCase cases[] = {
      {"straight to the stop", {addiu(8, 0, 1), addiu(8, 8, 1)}, kStretch, kStretch + 8, 100, 0, false, false, 0},
      {"a call out that returns normally",
       {call_and_return[0], call_and_return[1], call_and_return[2], call_and_return[3]},
       kStretch, kStretch + 16, 100, 0, false, false, 0},
      {"a refusal after the first instruction", {addiu(8, 0, 1), kRefused}, kStretch, kStretch + 16, 100, 0, false,
       false, 1},
      {"a jump out of the span", {j(kOutside), kNop}, kStretch, kStretch + 16, 100, 0, false, false, 2},
      {"an escape requested", {addiu(8, 0, 1)}, kStretch, kStretch + 16, 100, 0, true, false, 3},
      {"a budget of 0", {addiu(8, 0, 1), j(kStretch + 12), kNop, addiu(8, 8, 1)}, kStretch, kStretch + 16, 0, 0,
       false, false, 4},
      {"the first instruction refused", {kRefused}, kStretch, kStretch + 16, 100, 0, false, false, 5},
      {"start equal to stop", {kNop}, kStretch, kStretch, 100, 0, false, false, 6},
      {"different segments", {kNop}, kStretch, 0xA0020010, 100, 0, false, false, 6},
      {"a misaligned stop", {kNop}, kStretch, kStretch + 6, 100, 0, false, false, 6},
      {"a span already set", {kNop}, kStretch, kStretch + 16, 100, 0, false, true, 6},
      {"a call out that returns elsewhere",
       {call_and_return[0], call_and_return[1], call_and_return[2], call_and_return[3]},
       kStretch, kStretch + 16, 100, 0x80040000, false, false, 7},
  };
  for (const BoundedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The nops clear what a longer program in an earlier row left behind: the longest has four
    // words, some only one.
    put_code(kStretch, {kNop, kNop, kNop, kNop, kNop, kNop});
    put_code(kStretch, c.code);
    ctx.gpr[8] = 0;
    ctx.gpr[31] = 0;
    interrupt_backend().callee_leaves_pc = c.callee_leaves_pc;
    psx_exec_set_shadow_escape(c.escape_first);
    if (c.span_set) psx_exec_set_guest_span(0x100000, 0x100010);
    const int32_t ok = psx_exec_run_between(&ctx, c.start, c.stop, c.budget);
    BoundedRunResult result{};
    psx_exec_run_between_stats(&result);
    EXPECT_EQ(ok, c.reason == 0);
    if (c.reason != 0) {
      EXPECT_EQ(result.reason, c.reason);
      EXPECT_EQ(result.start_pc, c.start);
      EXPECT_EQ(result.stop_pc, c.stop);
    } else {
      EXPECT_EQ(ctx.pc, c.stop);
      EXPECT_EQ(ctx.gpr[8], 2u);
    }
    if (c.reason == 7) {
      EXPECT_EQ(result.callout_pc, 0x80040000u);
    }
    uint32_t lo = 1, hi = 1;
    psx_exec_guest_span(&lo, &hi);
    if (!c.span_set) {
      EXPECT_EQ(hi, 0u) << "the span is cleared at the end";
    }
    // SetUp does not run between rows, so a leftover escape request or span would change how the
    // next row ends.
    psx_exec_set_shadow_escape(0);
    psx_exec_set_guest_span(0, 0);
  }
}

// A negative margin must come out as 0 and not wrap into a huge unsigned number.
TEST(PreciseMargin, NotPositiveIsZero) {
  const struct {
    const char* value;
    uint32_t margin;
  } cases[] = {{nullptr, 0}, {"", 0}, {"-5", 0}, {"0", 0}, {"12", 12}};
  for (const auto& c : cases) EXPECT_EQ(psx_exec_precise_margin_parse(c.value), c.margin) << (c.value ? c.value : "unset");
}

// The third argument is weighed against the 50 cycles to the next event: 10 ends before it, so the
// block is declined and not counted, while 60 reaches past it. A last argument of 1 forces a slice
// even at 10, but not once slicing is switched off.
TEST_F(SliceTest, ABlockIsSlicedOnlyWhenAnEventMayFallDueInIt) {
  // The next event: VBlank, 50 cycles away.
  psx_mem_write32(kIMaskAddress, 1);
  psx_sched_charge(psx_vblank_cycles_left() - 50);
  ASSERT_EQ(psx_irq_next_event_cycles(), 50u);
  put_code(kStretch, {kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop, j(kOutside), kNop});
  const uint64_t fired = psx_slice_stats.slice_fired;
  EXPECT_EQ(psx_exec_precise_slice(&ctx, kStretch, 10, 0), 0);
  EXPECT_EQ(psx_slice_stats.slice_fired, fired);
  EXPECT_EQ(psx_exec_precise_slice(&ctx, kStretch, 60, 0), 1) << "an event inside the block";
  EXPECT_EQ(ctx.pc, kOutside);
  EXPECT_EQ(psx_slice_stats.reason, uint32_t(kSliceDispatchable));
  EXPECT_EQ(psx_exec_precise_slice(&ctx, kStretch, 10, 1), 1) << "forced";
  EXPECT_EQ(psx_slice_stats.slice_fired, fired + 2);
  EXPECT_EQ(psx_slice_stats.slice_first_insn, kNop);
  psx_exec_set_precise_slice(false);
  EXPECT_EQ(psx_exec_precise_slice(&ctx, kStretch, 10, 1), 0) << "switched off";
}

TEST_F(SliceTest, TheInterruptIsTakenAtTheInstructionThatEnabledIt) {
  // The processor side is open from the start, so the mask register alone holds the interrupt back
  // until the store.
  ctx.cop0[kCop0Sr] = kSrIec | kSrIm2;
  psx_irq_raise(kIrqVblank, 0);  // pending but masked
  // The lui puts 0x1F800000 in register 8, so the sw writes 1 to 0x1F801074, the interrupt mask.
  // It is the third word, at kStretch + 8, so the handler must see kStretch + 12, and the addiu to
  // register 10 has not run yet.
  put_code(kStretch, {addiu(9, 0, 1), lui(8, 0x1F80), sw(9, 0x1074, 8), addiu(10, 0, 5), j(kOutside), kNop});
  const uint64_t taken = psx_slice_stats.slice_irq_taken;
  ASSERT_EQ(psx_exec_precise_slice(&ctx, kStretch, 6, 1), 1);
  EXPECT_EQ(interrupt_backend().handler_runs, 1);
  EXPECT_EQ(interrupt_backend().handler_epc, kStretch + 12) << "right after the store that unmasked the line";
  EXPECT_EQ(psx_slice_stats.slice_committed, kStretch + 12);
  EXPECT_EQ(psx_slice_stats.slice_irq_taken, taken + 1);
  EXPECT_EQ(psx_slice_stats.slice_imask, 1u);
  // Outside the game text the slice ends after the interrupt.
  EXPECT_EQ(ctx.pc, kStretch + 12);
  EXPECT_EQ(psx_slice_stats.reason, uint32_t(kSliceDispatchable));
  EXPECT_EQ(psx_slice_stats.want, 1u);
  EXPECT_EQ(psx_exec_slice_in_progress, 0);
}

// The call still returns 1: the nop is carried out, pc is left on the refused word at kStretch +
// 4, and the interpreter's stop flag ends up clear.
TEST_F(SliceTest, ARefusedInstructionEndsTheSliceThere) {
  put_code(kStretch, {kNop, kRefused});
  ASSERT_EQ(psx_exec_precise_slice(&ctx, kStretch, 2, 1), 1);
  EXPECT_EQ(ctx.pc, kStretch + 4);
  EXPECT_EQ(psx_slice_stats.reason, uint32_t(kSliceRefused));
  EXPECT_EQ(psx_interp_stop.stopped, 0);
}

}  // namespace
