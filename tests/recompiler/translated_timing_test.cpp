// Cycles charged by translated code: one per instruction, the bus time of a
// RAM load, and the instructions that overlap it for free.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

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

// Where the scheduler's deadlines met a loop: the cycle of an event run and
// the loop's turns left then.
struct LoopPoint {
  uint64_t cycle;
  uint32_t turns_left;
  bool operator==(const LoopPoint&) const = default;
};
std::vector<LoopPoint> event_runs;
const GuestContext* watched_context = nullptr;
uint64_t watched_start = 0;
void note_event_run(uint64_t now, uint32_t) {
  event_runs.push_back({now - watched_start, watched_context->gpr[5]});
}

// Everything a run of a loop leaves that another run must match.
struct LoopRun {
  uint64_t cycles;
  uint32_t gpr[32];
  std::vector<uint8_t> bytes;
  uint64_t bus_stores;
  uint32_t store_pc;
  uint32_t i_stat;
  uint32_t guarded_pages_written;  // that the text guard saw written
  uint32_t guarded_page_stores;    // that changed bytes the text guard watches
  std::vector<LoopPoint> events;
};

class SelfLoopTimingTest : public TranslatedTimingTest {
 protected:
  static constexpr uint32_t kBuffer = 0x80100000;
  static constexpr uint32_t kTimer2 = 0x1F801120;

  static constexpr int kBumpBytes = 4;
  static constexpr int kCountDown = 2;
  static constexpr int kBumpBytesDown = 5;
  static constexpr int kFillBytes = 6;
  static constexpr int kCarryBytes = 7;
  static constexpr int kFillMasked = 8;
  static constexpr int kSumChased = 9;
  static constexpr int kFillTwice = 10;
  // Where sum_chased's words steer it: off main RAM to the scratchpad after
  // kChasedOff turns, back after kChasedAway more, to kChasedBack bytes on.
  static constexpr uint32_t kScratchpad = 0x1F800000;
  static constexpr uint32_t kChasedOff = 100;
  static constexpr uint32_t kChasedAway = 20;
  static constexpr uint32_t kChasedBack = 0x200;

  // A loop of `turns` turns: bump_bytes, fill_bytes, carry_bytes or
  // fill_masked over the bytes from `buffer`, bump_bytes_down over the same bytes from the last,
  // sum_chased over the words from `buffer` and the scratchpad, fill_twice
  // over the bytes from `buffer`, or count_down; with events every `period` cycles (none when 0); when
  // `timer_target` is set, root counter 2 raising its line, unmasked in
  // I_MASK and masked in SR, at that count; when `guarded` is set, the text
  // guard watching the 256 bytes of the page the loop moves into next to the
  // page it starts in, which gives that page notes; when `idle_skip` is set, the idle skip on.
  struct LoopSetup {
    uint32_t turns;
    uint64_t period = 0;
    uint16_t timer_target = 0;
    uint32_t buffer = kBuffer;
    bool guarded = false;
    int function = kBumpBytes;
    bool idle_skip = false;
  };

  // The loop translated or interpreted.
  LoopRun run_loop(bool translated, const LoopSetup& setup) {
    const auto [turns, period, timer_target, buffer, guarded, function, idle_skip] = setup;
    SetUp();
    const auto image = read_guest_elf(VARNLODE_TIMING_ELF);
    if (!image) return {};
    place_guest_image(*image);
    uint8_t* const bytes = psx_memory_map.ram + (buffer & 0x1FFFFF);
    const uint32_t reached = function == kFillMasked ? 0x804 : function == kSumChased ? kChasedBack + 4 * turns : turns;
    for (uint32_t i = 0; i < reached; ++i) bytes[i] = uint8_t(i * 13);
    if (function == kSumChased) {
      // Each word the step to the next: on in RAM, to the scratchpad and back.
      for (uint32_t i = 0; i < reached; i += 4) std::memcpy(bytes + i, "\4\0\0\0", 4);
      const uint32_t off = buffer + 4 * kChasedOff, away = kScratchpad + 4 * (kChasedAway - 1);
      const uint32_t to_scratchpad = kScratchpad - off;
      std::memcpy(bytes + 4 * kChasedOff, &to_scratchpad, 4);
      for (uint32_t i = 0; i + 1 < kChasedAway; ++i) psx_mem_write32(kScratchpad + 4 * i, 4);
      psx_mem_write32(away, off + kChasedBack - away);
    }
    const uint32_t watched = function == kBumpBytesDown ? (buffer & 0x1FF000) + 0xF00 : ((buffer & 0x1FFFFF) | 0xFFF) + 1;
    if (guarded) psx_mem_text_guard_arm(watched, psx_memory_map.ram + watched, 0x100);
    const uint32_t watched_stores_before = psx_text_page_writes[watched >> 12];
    const GameEntry* entry = entry_of(function);
    if (!entry) return {};
    if (timer_target) {
      psx_mem_write32(0x1F801074, 1u << 6);
      psx_timers_write(kTimer2 + 8, timer_target);
      psx_timers_write(kTimer2 + 4, 0x58);  // reset and raise at the target, repeatedly
      psx_sched_set_deadline();
    }
    psx_idle_skip_set_enabled(idle_skip);
    event_runs.clear();
    watched_context = &ctx;
    const uint64_t start = watched_start = psx_sched_now();
    if (period) {
      psx_sched_set_profiler_period(uint32_t(period));
      psx_scheduler.profiler_callback = note_event_run;
      psx_scheduler.profiler_next = start + period;
      psx_sched_set_deadline();
    }
    const uint64_t stores_before = psx_memory_map.bus_store_count;
    ctx.gpr[4] = function == kBumpBytesDown ? buffer + turns - 1 : buffer;
    ctx.gpr[5] = turns;
    ctx.gpr[2] = 0;
    ctx.gpr[31] = 0;
    LoopRun run{};
    if (translated) {
      ctx.pc = 0;
      entry->host_function(&ctx);
      EXPECT_EQ(ctx.pc, 0u);
    } else {
      for (uint32_t pc = entry->guest_pc; pc != 0;) {
        uint32_t next = 0;
        pc = psx_interp_step(&ctx, pc, psx_interp_fetch_word(pc), &next) == 0 ? next : ctx.pc;
      }
    }
    run.cycles = psx_sched_now() - start;
    std::memcpy(run.gpr, ctx.gpr, sizeof run.gpr);
    run.bytes.assign(bytes, bytes + reached);
    for (uint32_t i = 0; i < 64; ++i) run.guarded_pages_written += std::popcount(psx_mem_text_guard_written_word(i));
    run.guarded_page_stores = psx_text_page_writes[watched >> 12] - watched_stores_before;
    psx_mem_text_guard_disarm();
    psx_idle_skip_set_enabled(0);
    run.bus_stores = psx_memory_map.bus_store_count - stores_before;
    run.store_pc = last_store_pc;
    run.i_stat = psx_memory_map.i_stat;
    run.events = event_runs;
    psx_sched_set_profiler_period(0);
    psx_scheduler.profiler_callback = nullptr;
    return run;
  }

  // Where translated code runs the events of a deadline every `period`
  // cycles: at the first of the places where it may run them (`checks`, the
  // event runs of a deadline every cycle, where no turn is known quiet) at
  // or after it.
  static std::vector<LoopPoint> expected_event_runs(const std::vector<LoopPoint>& checks, uint64_t period) {
    std::vector<LoopPoint> runs;
    uint64_t next = period;
    for (const LoopPoint& c : checks) {
      if (c.cycle < next) continue;
      runs.push_back(c);
      next += ((c.cycle - next) / period + 1) * period;
    }
    return runs;
  }
};

// A loop whose block branches back to itself, with a byte load and a store
// in it or only counting, runs its quiet turns without their block ends'
// tests: its cycles, registers and stores stay the interpreter's, and its
// events run where its block ends and byte loads met each deadline, for
// deadlines before, at and after its end, with a line raised mid-loop, past
// the service point's grant of quiet refusals, on pages with notes to make
// and without, and with the idle skip on.
TEST_F(SelfLoopTimingTest, QuietTurnsKeepTheCyclesAndTheEventPoints) {
  constexpr uint32_t kTurns = 300;
  const uint64_t whole = run_loop(false, {kTurns}).cycles;
  ASSERT_GT(whole, 4u * kTurns);
  struct Case {
    const char* name;
    LoopSetup setup;
  };
  const Case cases[] = {
      {"one turn", {1}},
      {"two turns", {2}},
      {"deadlines inside the loop", {kTurns, whole / 7}},
      {"a deadline on the last turn's end", {kTurns, whole - 2}},
      {"a deadline at the end", {kTurns, whole}},
      {"a deadline just after the end", {kTurns, whole + 1}},
      {"a deadline long after", {kTurns, 2 * whole}},
      {"a line raised mid-loop", {kTurns, 0, uint16_t(whole / 2)}},
      {"lines raised with deadlines between", {kTurns, whole / 5 + 3, uint16_t(whole / 3)}},
      {"past the grant of quiet refusals", {2 * kIrqPollEvery + 100, 10007}},
      // The first 64 KB always has notes; the text guard gives a page some.
      {"from a page with notes into one without", {256, 0, 0, 0x8000FF80}},
      {"from a page without notes into one with", {256, 0, 0, kBuffer + 0xF80, true}},
      {"the same with deadlines", {256, whole / 9, 0, kBuffer + 0xF80, true}},
      {"from the page holding the loop's code into the next", {256, whole / 9, 0, 0x80020F80}},
      // Downwards the turns known quiet end at the page's first byte.
      {"downwards across a page", {256, 0, 0, kBuffer + 0xF80, false, kBumpBytesDown}},
      {"downwards from a page without notes into one with", {256, 0, 0, kBuffer + 0xF80, true, kBumpBytesDown}},
      {"downwards from a page without notes into the first 64 KB", {256, 0, 0, 0x8000FF80, false, kBumpBytesDown}},
      // A loop whose one store is in no group tests its page as a group does.
      {"one store from a page without notes into one with", {256, 0, 0, kBuffer + 0xF80, true, kFillBytes}},
      {"one store from a page with notes into one without", {256, 0, 0, 0x8000FF80, false, kFillBytes}},
      {"one store with deadlines and a line raised", {256, whole / 9, uint16_t(whole / 4), kBuffer + 0xF80, true,
                                                      kFillBytes}},
      // A loop whose one store goes anywhere in 2 KB counts its turns known
      // quiet only while all of them lie in clean pages.
      {"a masked store in one page", {256, 0, 0, kBuffer, false, kFillMasked}},
      {"a masked store across two pages", {256, whole / 9, 0, kBuffer + 0xF80, false, kFillMasked}},
      {"a masked store reaching a page with notes", {256, whole / 9, 0, kBuffer + 0xF80, true, kFillMasked}},
      {"a masked store reaching out of the first 64 KB", {256, 0, 0, 0x8000FF80, false, kFillMasked}},
      {"a masked store reaching the page holding the loop's code", {256, whole / 9, 0, 0x80020F80, false,
                                                                     kFillMasked}},
      {"a masked store with a line raised", {256, whole / 9, uint16_t(whole / 4), kBuffer + 0xF80, false,
                                             kFillMasked}},
      {"a masked store past the grant of quiet refusals", {2 * kIrqPollEvery + 100, 10007, 0, kBuffer, false,
                                                           kFillMasked}},
      // A group whose span crosses a page at one turn leaves the turns known
      // quiet there for the general code.
      {"a group across a page", {256, 0, 0, kBuffer + 0xF80, false, kCarryBytes}},
      {"a group across a page into one with notes", {256, whole / 9, 0, kBuffer + 0xF80, true, kCarryBytes}},
      {"downwards with deadlines and a line raised", {256, whole / 9, uint16_t(whole / 4), kBuffer + 0xF80, true,
                                                      kBumpBytesDown}},
      {"with the idle skip on", {kTurns, whole / 7, 0, kBuffer, false, kBumpBytes, true}},
      // A loop whose one load goes off main RAM and back leaves the turns
      // known quiet there for the general code, with the registers they held.
      {"a chase off main RAM and back", {256, 0, 0, kBuffer, false, kSumChased}},
      {"a chase off main RAM and back with deadlines", {256, whole / 9, 0, kBuffer, false, kSumChased}},
      {"a chase with deadlines and a line raised", {256, whole / 13, uint16_t(whole / 3), kBuffer, false, kSumChased}},
      // A loop whose stores are in no group makes a store with notes in a
      // turn known quiet with the registers written back first.
      {"two stores from a page without notes into one with", {256, 0, 0, kBuffer + 0xF80, true, kFillTwice}},
      {"two stores from a page with notes into one without", {256, whole / 9, 0, 0x8000FF80, false, kFillTwice}},
      // A loop that only counts: its registers change, it stores nothing.
      {"a counting loop with deadlines inside", {kTurns, whole / 11, 0, kBuffer, false, kCountDown}},
      // The idle skip sees every check it wants.
      {"a counting loop with the idle skip on", {kTurns, whole / 11, 0, kBuffer, false, kCountDown, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoopRun a = run_loop(false, c.setup);
    const LoopRun b = run_loop(true, c.setup);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(std::memcmp(a.gpr, b.gpr, sizeof a.gpr), 0);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.bus_stores, b.bus_stores);
    EXPECT_EQ(a.store_pc, b.store_pc);
    EXPECT_EQ(a.i_stat, b.i_stat);
    EXPECT_EQ(b.gpr[5], 0u);
    const bool stores = c.setup.function != kCountDown && c.setup.function != kSumChased;
    EXPECT_EQ(b.bus_stores, stores ? (c.setup.function == kFillTwice ? 2 : 1) * c.setup.turns : 0u);
    if (c.setup.function == kSumChased) {
      // Where the words steered it: back in RAM past its last word, their sum in v0.
      EXPECT_EQ(b.gpr[4], kBuffer + kChasedBack + 4 * (c.setup.turns - kChasedAway - 1));
      EXPECT_EQ(b.gpr[2], b.gpr[4] - kBuffer);
    }
    EXPECT_EQ(a.guarded_pages_written, b.guarded_pages_written);
    EXPECT_EQ(b.guarded_pages_written, c.setup.guarded ? 1u : 0u);
    EXPECT_EQ(a.guarded_page_stores, b.guarded_page_stores);
    if (c.setup.guarded) {
      EXPECT_GT(b.guarded_page_stores, 0u);
    }
    if (c.setup.timer_target) {
      EXPECT_NE(b.i_stat & (1u << 6), 0u);
    }
    // The idle skip charges waits at once: it has no place of its own for events.
    if (!c.setup.period || c.setup.idle_skip) continue;
    LoopSetup every_cycle = c.setup;
    every_cycle.period = 1;
    const std::vector<LoopPoint> checks = run_loop(true, every_cycle).events;
    ASSERT_GE(checks.size(), c.setup.turns);
    EXPECT_EQ(b.events, expected_event_runs(checks, c.setup.period));
    EXPECT_EQ(b.events.empty(), c.setup.period > b.cycles);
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
         psx_irq_set_in_exception(1);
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
      psx_irq_set_in_exception(0);
      psx_idle_skip_set_enabled(0);
    }
    EXPECT_EQ(cycles[1], cycles[0]) << c.kind;
  }
}

}  // namespace
