// The core's services on translated code of our own: a stretch recorded while
// it runs translated and replayed through the interpreter, an interrupt
// taken inside a translated block by a precise slice, the draw-distance
// clamp at a site in the game text, and the VSync query replacement against
// the translated routine it stands in for.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/core.h"
#include "recompiled/recompiled.h"
#include "tests/core/interrupt_backend.h"
#include "tests/recompiled/translated_machine.h"
#include "tests/recompiler/guest_elf.h"

namespace {

constexpr uint32_t kBase = 0x80050000;
constexpr uint32_t kRecordStretch = kBase + 0x100;
constexpr uint32_t kSliceBlock = kBase + 0x200;
constexpr uint32_t kClampSite = kBase + 0x300;
constexpr uint32_t kIdleWait = kBase + 0x380;
constexpr uint32_t kVsyncQuery = kBase + 0x400;
constexpr uint32_t kCaller = 0x80010008;
constexpr uint32_t kStack = 0x801FFF00;

class ServicesTest : public TranslatedMachineTest {
 protected:
  void SetUp() override {
    TranslatedMachineTest::SetUp();
    auto image = read_guest_elf(VARNLODE_SERVICES_ELF);
    ASSERT_TRUE(image);
    place_guest_image(*image);
    ASSERT_TRUE(install_interrupt_backend());
  }
  void TearDown() override {
    psx_exec_set_precise_slice(false);
    gpu_drawdist_set_sites(nullptr, 0);
    gpu_drawdist_set_enabled(0);
    psx_recorder_abort();
    TranslatedMachineTest::TearDown();
  }

  void call_translated(uint32_t pc) {
    const GameEntry* entry = nullptr;
    for (uint32_t i = 0; i < rec_game_module.entry_count; ++i) {
      const GameEntry& e = rec_game_module.entries[i];
      if (e.guest_pc == pc && e.resume_pc == 0) entry = &e;
    }
    ASSERT_NE(entry, nullptr);
    ctx.pc = 0;
    entry->host_function(&ctx);
  }

  // Interprets from pc until the return to the caller, noting each
  // instruction for the recorder.
  void interpret(uint32_t pc) {
    for (int n = 0; n < 1000 && pc != kCaller; ++n) {
      uint32_t next;
      psx_recorder.replay_pc = pc;
      pc = psx_interp_step(&ctx, pc, psx_interp_fetch_word(pc), &next) == 0 ? next : ctx.pc;
    }
    psx_interp_pending_load_commit(&ctx);
    ASSERT_EQ(pc, kCaller);
  }

  void put(uint32_t address, uint32_t value) { psx_store32(psx_memory_map.ram + (address & 0x1FFFFF), value); }
  uint32_t word(uint32_t address) { return psx_load32(psx_memory_map.ram + (address & 0x1FFFFF)); }
};

TEST_F(ServicesTest, TranslatedRunReplaysThroughTheInterpreter) {
  put(0x80100000, 0x1111);
  put(0x80100004, 0x2222);
  put(0x80100008, 0x33);
  ctx.gpr[4] = 0x80100000;
  ctx.gpr[5] = 0x80100100;
  ctx.gpr[6] = 5;
  ctx.gpr[31] = kCaller;
  const GuestContext start = ctx;

  ASSERT_EQ(psx_recorder_begin_record(), 1);
  call_translated(kRecordStretch);
  uint32_t count = 0;
  ASSERT_EQ(psx_recorder_end_record(&count, nullptr), 1);
  EXPECT_EQ(count, 6u) << "three loads and three stores";
  EXPECT_EQ(word(0x80100100), 0x1116u);

  ctx = start;
  ASSERT_EQ(psx_recorder_begin_replay(), 1);
  interpret(kRecordStretch);
  int32_t kind = -1;
  EXPECT_EQ(psx_recorder_end_replay(nullptr, &kind, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(kind, 0);

  // The register feeding the first store differs in the second run.
  ctx = start;
  ctx.gpr[6] = 6;
  ASSERT_EQ(psx_recorder_begin_replay(), 1);
  interpret(kRecordStretch);
  uint32_t pc = 0, expected = 0, actual = 0;
  EXPECT_EQ(psx_recorder_end_replay(nullptr, &kind, &pc, nullptr, &expected, &actual), 0);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(pc, kRecordStretch + 12);
  EXPECT_EQ(expected, 0x1117u);
  EXPECT_EQ(actual, 0x1116u);
}

// Interrupts that fall due a few cycles into the block: VBlank, and root
// counter 0 reaching its target.
struct DueInside {
  const char* name;
  uint32_t line;
  void (*arm)();
};

const DueInside kDueInside[] = {
    {"VBlank", kIrqVblank, [] {
       psx_sched_flush_and_run();
       psx_sched_charge(psx_irq_next_event_cycles() - 7);
       psx_sched_flush_and_run();
     }},
    {"root counter 0 at its target", kIrqTimer0, [] {
       psx_mem_write32(0x1F801108, 9);            // target
       psx_mem_write32(0x1F801104, 0x0018);       // reset and interrupt at the target
       psx_sched_flush_and_run();
     }},
};

TEST_F(ServicesTest, APreciseSliceTakesTheInterruptInsideTheBlock) {
  for (const DueInside& c : kDueInside) {
    SCOPED_TRACE(c.name);
    SetUp();
    ctx.gpr[31] = kCaller;
    call_translated(kSliceBlock);  // the block's lines are cached from here on
    ctx.cop0[kCop0Sr] = kSrIec | kSrIm2;
    psx_mem_write32(kIMaskAddress, 1u << c.line);
    c.arm();
    const uint32_t due = psx_irq_next_event_cycles();
    ASSERT_GT(due, 0u);
    ASSERT_LT(due, 20u);
    psx_exec_set_precise_slice(true);
    const uint32_t t0 = ctx.gpr[8];
    const uint64_t fired = psx_slice_stats.slice_fired;
    call_translated(kSliceBlock);
    psx_exec_set_precise_slice(false);
    EXPECT_EQ(psx_slice_stats.slice_fired, fired + 1);
    EXPECT_EQ(interrupt_backend().handler_runs, 1);
    EXPECT_EQ(interrupt_backend().handler_epc, kSliceBlock + 4 * due)
        << "after the instruction whose cycle reached the event";
    EXPECT_EQ(ctx.gpr[8], t0 + 20);
    EXPECT_EQ(ctx.pc, kCaller);
  }
}

TEST_F(ServicesTest, TheClampLowersTheRegisterAtASiteInTheGameText) {
  ASSERT_TRUE(rec_game_in_text(kClampSite));
  const uint32_t site_word = word(kClampSite);
  const DrawDistanceClampSite sites[] = {{kClampSite, site_word, 4, 100}, {0x80100000, site_word, 4, 100}};
  gpu_drawdist_set_sites(sites, 2);
  gpu_drawdist_set_enabled(1);
  put(0x80100000, site_word);
  const struct {
    const char* name;
    uint32_t pc;
    int32_t a0;
    int32_t after;
  } cases[] = {
      {"above the maximum", kClampSite, 5000, 100},
      {"below it", kClampSite, -5, -5},
      {"outside the game text", 0x80100000, 5000, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.gpr[4] = uint32_t(c.a0);
    ctx.gpr[5] = 200;
    uint32_t next;
    psx_interp_step(&ctx, c.pc, site_word, &next);
    EXPECT_EQ(int32_t(ctx.gpr[4]), c.after);
    EXPECT_EQ(ctx.gpr[2], uint32_t(c.after < 200));
  }
  // A patched word at the site is not clamped.
  ctx.gpr[4] = 5000;
  uint32_t next;
  psx_interp_step(&ctx, kClampSite, site_word ^ (1u << 11), &next);
  EXPECT_EQ(ctx.gpr[4], 5000u);
}

TEST_F(ServicesTest, TheVsyncQueryLeavesWhatTheTranslatedRoutineLeaves) {
  put(0x80090010, 0x1F801814);
  put(0x80090014, 0x1F801110);
  put(0x80090018, 77);
  put(0x8009001C, 1234);
  for (int r = 1; r < 32; ++r) ctx.gpr[r] = 0x100u * uint32_t(r);
  ctx.gpr[4] = 0xFFFFFFFF;
  ctx.gpr[29] = kStack;
  ctx.gpr[31] = kCaller;
  const GuestContext start = ctx;

  const uint64_t cycle0 = psx_sched_now();
  call_translated(kVsyncQuery);
  const uint64_t translated_cycles = psx_sched_now() - cycle0;
  const GuestContext translated = ctx;
  uint32_t stack[3];
  for (int i = 0; i < 3; ++i) stack[i] = word(kStack - 16 + 4 * uint32_t(i));

  for (int i = 0; i < 3; ++i) put(kStack - 16 + 4 * uint32_t(i), 0);
  ctx = start;
  psx_icache_reset();
  psx_vsync_query_register(kVsyncQuery, 0x8009001C, 0x80090010, 0x80090014, 0x80090018);
  const uint64_t cycle1 = psx_sched_now();
  ASSERT_EQ(psx_vsync_query_try(&ctx, kVsyncQuery), 1);
  psx_vsync_query_register(0, 0, 0, 0, 0);
  EXPECT_EQ(psx_sched_now() - cycle1, translated_cycles);
  EXPECT_EQ(ctx.pc, kCaller);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(ctx.gpr[r], translated.gpr[r]) << "r" << r;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(word(kStack - 16 + 4 * uint32_t(i)), stack[i]);
  EXPECT_EQ(std::memcmp(ctx.load_delay, translated.load_delay, sizeof ctx.load_delay), 0);
  EXPECT_EQ(ctx.gpr[2], 1234u);
}

// A VBlank handler's view of the machine.
struct HandlerEntry {
  uint32_t gpr[32];
  uint32_t epc;
  uint64_t cycle;
};
std::vector<HandlerEntry> g_entries;

void note_entry(const GuestContext* c) {
  HandlerEntry e{};
  std::memcpy(e.gpr, c->gpr, sizeof e.gpr);
  e.epc = c->cop0[kCop0Epc];
  e.cycle = psx_sched_now();
  g_entries.push_back(e);
}

struct IdleRun {
  std::vector<HandlerEntry> entries;
  uint64_t skips;
  uint32_t countdown;
  bool translated;
};

class IdleSkipTest : public ServicesTest {
 protected:
  static constexpr uint32_t kCounter = 0x80100000;
  static constexpr uint32_t kFrames = 60;

  static constexpr uint32_t kStored = 0x80100010;
  enum class Wait { quiet, polls_gpustat, stores };

  // The idle loop waits for 60 VBlanks from a fresh machine; with
  // `interpreted` one of its no-ops is written in another form, so its
  // translation no longer matches RAM and the dispatcher interprets it.
  IdleRun run(bool skip, Wait wait, bool interpreted) {
    SetUp();
    // The program's image as the translation's lookups check it.
    image_ = *read_guest_elf(VARNLODE_SERVICES_ELF);
    psx_mem_text_guard_arm(image_.load_address & 0x1FFFFF, image_.bytes.data(), uint32_t(image_.bytes.size()));
    if (interpreted) psx_mem_write32(kIdleWait + 4, 0x00000025);  // or zero, zero, zero
    interrupt_backend().counter_address = kCounter;
    interrupt_backend().on_entry = note_entry;
    g_entries.clear();
    psx_idle_skip_set_enabled(skip);
    psx_idle_skip_reset_learning(psx_sched_now());
    psx_idle_skip.skips = 0;
    psx_exec_current_function = 0;
    ctx.cop0[kCop0Sr] = kSrIec | kSrIm2;
    psx_mem_write32(kIMaskAddress, 1);
    ctx.gpr[4] = kCounter;
    ctx.gpr[5] = kFrames;
    ctx.gpr[6] = wait == Wait::stores ? kStored : 0;
    ctx.gpr[7] = wait == Wait::polls_gpustat ? 0x1F801814 : 0;
    ctx.gpr[11] = 0x10000000;
    ctx.gpr[31] = kCaller;
    uint32_t pc = kIdleWait;
    for (int n = 0; n < 10000000 && pc != kCaller; ++n) {
      if (!psx_exec_dispatch(&ctx, pc, 0)) break;
      pc = ctx.pc;
    }
    EXPECT_EQ(pc, kCaller);
    psx_idle_skip_set_enabled(0);
    return {g_entries, psx_idle_skip.skips, ctx.gpr[11], psx_exec_current_function != 0};
  }

  VarnlodeV4::GuestImage image_;

  static void expect_same(const IdleRun& a, const IdleRun& b) {
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (size_t i = 0; i < a.entries.size(); ++i) {
      SCOPED_TRACE(i);
      for (int r = 0; r < 32; ++r) EXPECT_EQ(a.entries[i].gpr[r], b.entries[i].gpr[r]) << "r" << r;
      EXPECT_EQ(a.entries[i].epc, b.entries[i].epc);
      EXPECT_EQ(a.entries[i].cycle, b.entries[i].cycle);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(a.countdown, b.countdown);
  }
};

TEST_F(IdleSkipTest, SkippedWaitsLeaveEveryVblankEntryAsItWas) {
  for (bool interpreted : {false, true}) {
    SCOPED_TRACE(interpreted ? "interpreted" : "translated");
    const IdleRun off = run(false, Wait::quiet, interpreted);
    const IdleRun on = run(true, Wait::quiet, interpreted);
    EXPECT_EQ(off.translated, !interpreted);
    EXPECT_EQ(on.translated, !interpreted);
    EXPECT_GE(off.entries.size(), kFrames);
    EXPECT_EQ(off.skips, 0u);
    EXPECT_GT(on.skips, kFrames / 2);
    EXPECT_GE(on.countdown, 1u);
    expect_same(off, on);
  }
}

TEST_F(IdleSkipTest, ALoopPollingGpustatNeverSkips) {
  const IdleRun on = run(true, Wait::polls_gpustat, false);
  EXPECT_EQ(on.skips, 0u);
  EXPECT_GE(on.entries.size(), kFrames);
}

// Every check follows a store: the watch sees each one move on, the loop
// runs as it would with the skip off.
TEST_F(IdleSkipTest, ALoopStoringEachIterationNeverSkips) {
  const IdleRun off = run(false, Wait::stores, false);
  const IdleRun on = run(true, Wait::stores, false);
  EXPECT_TRUE(on.translated);
  EXPECT_EQ(on.skips, 0u);
  EXPECT_GE(off.entries.size(), kFrames);
  expect_same(off, on);
  EXPECT_EQ(psx_mem_read32(kStored), on.countdown + 1);
}

}  // namespace
