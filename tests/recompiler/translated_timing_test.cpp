// Cycles charged by translated code: one per instruction, the bus time of a
// RAM load, and the instructions that overlap it for free.
#include <gtest/gtest.h>

#include "core/core.h"
#include "recompiled/abi.h"
#include "tests/recompiled/translated_machine.h"
#include "tests/recompiler/guest_elf.h"
#include "timing_unit.h"

namespace {

class TranslatedTimingTest : public TranslatedMachineTest {
 protected:
  // The n-th translated function's entry.
  static const GameEntry* entry_of(int n) {
    const GameEntry* entry = nullptr;
    for (uint32_t i = 0, seen = 0; i < rec_game_module.entry_count && !entry; ++i) {
      if (rec_game_module.entries[i].resume_pc == 0 && seen++ == uint32_t(n)) entry = &rec_game_module.entries[i];
    }
    EXPECT_NE(entry, nullptr);
    return entry;
  }

  // Cycles of one call of the n-th translated function, its lines already cached.
  uint64_t cycles_of_second_run(int n = 0) {
    const GameEntry* entry = entry_of(n);
    if (!entry) return 0;
    uint64_t cycles = 0;
    for (int run = 0; run < 2; ++run) {
      ctx.gpr[4] = 0x80100000;
      ctx.gpr[31] = 0;
      ctx.pc = 0;
      const uint64_t before = psx_sched_now();
      entry->host_function(&ctx);
      cycles = psx_sched_now() - before;
      EXPECT_EQ(ctx.pc, 0u);
      EXPECT_EQ(psx_scheduler.unit_depth, 0);
    }
    return cycles;
  }
};

TEST_F(TranslatedTimingTest, LoadCostsItsBusTimeAndFiveInstructionsOverlapIt) {
  // lw: 1 + 7 (nothing pending); addu: 1; five addu: 0; addu: 1; jr: 1; nop: 1.
  EXPECT_EQ(cycles_of_second_run(), 12u);
  EXPECT_EQ(ctx.load_pending_target, kLoadNoTarget);
  EXPECT_EQ(ctx.load_last_target, kLoadNoTarget);
}

TEST_F(TranslatedTimingTest, TouchingTheLoadedRegisterAgainClosesItsWindow) {
  // lw: 8; addu t0: 1 (and the load's window opens); addu: 0; addu t0: 0,
  // closing the window; addu: 1; jr: 1; nop: 1.
  EXPECT_EQ(cycles_of_second_run(1), 12u);
}

TEST_F(TranslatedTimingTest, ChargesFollowTheClockScale) {
  psx_sched_set_clock_multiplier(2);
  EXPECT_EQ(cycles_of_second_run(), 6u);
  EXPECT_EQ(psx_scheduler.batch, 0u);
}

// Replays charge through the general add path, which drops the cycles while
// no scheduler shadow borrows the counter: translated code as the interpreter.
TEST_F(TranslatedTimingTest, ReplayChargesNothing) {
  psx_recorder_replaying = 1;
  psx_sched_update_charge_special();
  EXPECT_EQ(cycles_of_second_run(), 0u);
  psx_recorder_replaying = 0;
  psx_sched_update_charge_special();
}

// Every block end of a long loop makes one refusal of the service point,
// also those past the quiet word's grant, which the service point renews
// with its polls every kIrqPollEvery refusals: on a fast path, and on the
// general code of a loop that polls an I/O register.
TEST_F(TranslatedTimingTest, EveryBlockEndOfALongLoopIsOneRefusal) {
  struct Case {
    int function;
    uint64_t cycles_a_turn;  // at least
  };
  const Case cases[] = {{2, 3}, {3, 4}};
  for (const Case& c : cases) {
    const GameEntry* entry = entry_of(c.function);
    ASSERT_NE(entry, nullptr);
    constexpr uint32_t kTurns = 2 * kIrqPollEvery + 100;
    ctx.gpr[5] = kTurns;
    ctx.gpr[31] = 0;
    ctx.pc = 0;
    const uint32_t refusals = psx_irq_refusal_count();
    const uint64_t before = psx_sched_now();
    entry->host_function(&ctx);
    EXPECT_EQ(ctx.pc, 0u) << c.function;
    EXPECT_EQ(ctx.gpr[5], 0u) << c.function;
    // A branch a turn, then the return's.
    EXPECT_EQ(psx_irq_refusal_count() - refusals, kTurns + 1) << c.function;
    EXPECT_GE(psx_sched_now() - before, c.cycles_a_turn * kTurns + 2) << c.function;
    EXPECT_EQ(psx_scheduler.batch, 0u) << c.function;
  }
}

// VBlank pending and enabled in I_MASK, with `sr` in SR.
void pend_vblank_under(GuestContext* ctx, uint32_t sr) {
  ctx->cop0[kCop0Sr] = sr;
  psx_mem_write32(kIMaskAddress, 1);
  psx_irq_raise(kIrqVblank, 0);
}

// Each kind of block end takes the road it must: the common road while the
// quiet word's kind holds by SR (nothing pending, a line masked, a handler
// with IEc clear) and nothing else is on; the whole one while the idle skip
// watches, charging is special or a software interrupt is raised. Either
// way a loop of the general code polling I/O makes one check a turn of the
// quiet word's kind and takes the interpreter's cycles.
TEST_F(TranslatedTimingTest, EachKindOfBlockEndTakesItsRoadAndTheInterpretersCycles) {
  enum class Counted { refusals, sr_refusals, service_calls_only };
  struct Case {
    const char* kind;
    void (*on)(GuestContext* ctx);
    bool common_road;
    Counted counted;
  };
  const Case cases[] = {
      {"nothing pending", [](GuestContext*) {}, true, Counted::refusals},
      {"a line masked by IEc", [](GuestContext* c) { pend_vblank_under(c, kSrIm2); }, true, Counted::sr_refusals},
      {"a line masked by IM2", [](GuestContext* c) { pend_vblank_under(c, kSrIec); }, true, Counted::sr_refusals},
      {"in a handler with IEc clear", [](GuestContext* c) {
         c->cop0[kCop0Sr] = kSrIm2;
         psx_irq_words.in_exception = 1;
       },
       true, Counted::service_calls_only},
      {"idle skip watching", [](GuestContext*) { psx_idle_skip_set_enabled(1); }, false, Counted::refusals},
      {"guest clock multiplied", [](GuestContext*) { psx_sched_set_clock_multiplier(2); }, false, Counted::refusals},
      {"conservative stepping",
       [](GuestContext*) {
         psx_scheduler.conservative = 1;
         psx_sched_update_charge_special();
       },
       false, Counted::refusals},
      {"software interrupt raised, not enabled", [](GuestContext* c) { c->cop0[kCop0Cause] |= 0x100; }, false,
       Counted::refusals},
  };
  const auto image = read_guest_elf(VARNLODE_TIMING_ELF);
  ASSERT_TRUE(image);
  const GameEntry* entry = entry_of(3);
  ASSERT_NE(entry, nullptr);
  constexpr uint32_t kTurns = 2 * kIrqPollEvery + 100;
  for (const Case& c : cases) {
    uint64_t cycles[2] = {};
    for (const bool translated : {true, false}) {
      SetUp();
      place_guest_image(*image);
      ctx.cop0[kCop0Sr] = kSrIec | kSrIm2;
      c.on(&ctx);
      ctx.gpr[5] = kTurns;
      ctx.gpr[31] = 0;
      ctx.pc = 0;
      uint64_t calls = 0, sr_refusals = 0;
      psx_irq_check_stats(&calls, &sr_refusals, nullptr, nullptr, nullptr, nullptr);
      const uint32_t refusals = psx_irq_refusal_count();
      const uint64_t before = psx_sched_now();
      if (translated) {
        // The first check finds the kind and grants the quiet word its checks.
        psx_irq_service_at(&ctx, entry->guest_pc);
        EXPECT_EQ(rec_unit_end_common(&ctx), c.common_road) << c.kind;
        entry->host_function(&ctx);
        EXPECT_EQ(ctx.pc, 0u) << c.kind;
      } else {
        for (uint32_t pc = entry->guest_pc, next = 0; pc != 0 && !psx_interp_stop.stopped;) {
          pc = psx_interp_step(&ctx, pc, psx_interp_fetch_word(pc), &next) == 0 ? next : ctx.pc;
        }
        ASSERT_FALSE(psx_interp_stop.stopped) << c.kind;
      }
      cycles[translated] = psx_sched_now() - before;
      EXPECT_EQ(ctx.gpr[5], 0u) << c.kind;
      if (translated) {
        // The first check, a branch a turn and the return's.
        const uint64_t checks = kTurns + 2;
        uint64_t calls_after = 0, sr_refusals_after = 0;
        psx_irq_check_stats(&calls_after, &sr_refusals_after, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(calls_after - calls, checks) << c.kind;
        EXPECT_EQ(sr_refusals_after - sr_refusals, c.counted == Counted::sr_refusals ? checks : 0) << c.kind;
        EXPECT_EQ(psx_irq_refusal_count() - refusals, c.counted == Counted::service_calls_only ? 0 : checks) << c.kind;
      }
      psx_irq_words.in_exception = 0;
      psx_idle_skip_set_enabled(0);
    }
    EXPECT_EQ(cycles[1], cycles[0]) << c.kind;
  }
}

}  // namespace
