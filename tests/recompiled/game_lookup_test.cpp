// Game module lookups over a small hand-made module, linked in place of the
// empty one: a text window at 0x80010000 with two functions, a resume point
// inside the first and an entry that is never valid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/relaxed.h"
#include "recompiled/recompiled.h"
#include "tests/recompiled/translated_machine.h"

namespace {

uint32_t pc_seen_on_entry;
uint32_t calls;
int32_t active_seen, phase_seen;  // the dispatcher's mode words inside the call
void record_entry(GuestContext* ctx) {
  pc_seen_on_entry = ctx->pc;
  ++calls;
  active_seen = psx_exec.interp_active;
  phase_seen = relaxed_get(psx_exec.phase);
  ctx->pc = 0x80010020;
}

void record_last(GuestContext* ctx) {
  ++calls;
  ctx->pc = 0;
}

constexpr uint32_t kTextPhysical = 0x10000;
constexpr uint32_t kTextBytes = 0x40;

const GameEntry kEntries[] = {
    {0x80010000, 0, 0, 1, record_entry},
    {0x80010008, 0x80010008, 0, 1, record_entry},
    {0x80010020, 0, 1, 1, record_last},
    {0x80010030, 0, 0, 0, record_entry},
};
const GameCodeRange kRanges[] = {{0x80010000, 0x20}, {0x80010020, 0x10}};
const uint16_t kIndex[] = {1, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 4};

}  // namespace

const GameModuleTables rec_game_module = {kTextPhysical, kTextBytes, kEntries, std::size(kEntries),
                                          kRanges,       std::size(kRanges), kIndex, std::size(kIndex)};

namespace {

class GameLookupTest : public TranslatedMachineTest {
 protected:
  void SetUp() override {
    TranslatedMachineTest::SetUp();
    for (uint32_t i = 0; i < kTextBytes; ++i) image[i] = uint8_t(i * 5 + 1);
    std::memcpy(psx_mem_ram() + kTextPhysical, image, kTextBytes);
    psx_mem_text_guard_arm(kTextPhysical, image, kTextBytes);
    calls = 0;
  }
  uint8_t image[kTextBytes];
};

TEST_F(GameLookupTest, OnlyTheKseg0FormOfAnIndexedWordFindsItsEntry) {
  struct Case {
    uint32_t pc;
    int32_t in_text, has_entry, valid;
  };
  for (const Case& c : {
           Case{0x80010000, 1, 1, 1},  // first row, at the start of the window
           Case{0x80010008, 1, 1, 1},  // a resume point
           Case{0x80010020, 1, 1, 1},
           Case{0x80010030, 1, 1, 0},  // last indexed word; no code range
           Case{0x8000FFFC, 0, 0, 0},  // below the window
           Case{0x80010004, 1, 0, 0},  // inside a function, no label
           Case{0x80010002, 1, 0, 0},  // misaligned
           Case{0x00010000, 1, 0, 0},  // KUSEG and KSEG1 forms index the slot but fail the compare
           Case{0xA0010000, 1, 0, 0},
           Case{0x80010034, 1, 0, 0},  // past the index
           Case{0x8001003C, 1, 0, 0},
           Case{0x80010040, 0, 0, 0},  // past the window
       }) {
    EXPECT_EQ(rec_game_in_text(c.pc), c.in_text) << std::hex << c.pc;
    EXPECT_EQ(rec_game_has_entry(c.pc), c.has_entry) << std::hex << c.pc;
    EXPECT_EQ(rec_game_entry_valid(c.pc), c.valid) << std::hex << c.pc;
    EXPECT_EQ(rec_game_entry_valid_for_handoff(c.pc), c.valid) << std::hex << c.pc;
  }
}

TEST_F(GameLookupTest, CallEntersAtTheResumeLabel) {
  ctx.pc = 0x1234;
  EXPECT_EQ(rec_game_call(&ctx, 0x80010008), 1);
  EXPECT_EQ(pc_seen_on_entry, 0x80010008u);
  EXPECT_EQ(ctx.pc, 0x80010020u);
  EXPECT_EQ(rec_game_call(&ctx, 0x80010000), 1);
  EXPECT_EQ(pc_seen_on_entry, 0u);

  ctx.pc = 0x1234;
  EXPECT_EQ(rec_game_call(&ctx, 0x80010004), 0);
  EXPECT_EQ(rec_game_call(&ctx, 0x80010030), 0);
  EXPECT_EQ(ctx.pc, 0x1234u);
  EXPECT_EQ(calls, 2u);
}

TEST_F(GameLookupTest, ChangedCodeIsRefusedUntilItHoldsTheImageAgain) {
  uint32_t original = psx_load32(image + 0x24);
  psx_mem_write32(0x80010024, original ^ 0x100);
  EXPECT_EQ(rec_game_entry_valid(0x80010020), 0);
  EXPECT_EQ(rec_game_call(&ctx, 0x80010020), 0);
  EXPECT_EQ(rec_game_entry_valid(0x80010000), 1);  // same page, its own bytes unchanged
  psx_mem_write32(0x80010024, original);
  EXPECT_EQ(rec_game_entry_valid(0x80010020), 1);
}

// A kept verdict lasts only while nothing that decides which pages need
// comparing changes: bytes changed behind the bus's back are unseen until one
// of these makes the page compared again.
TEST_F(GameLookupTest, AKeptVerdictEndsWhenAPageMayNeedComparing) {
  struct Case {
    const char* change;
    void (*apply)();
  };
  const uint32_t floor = psx_overlay_region_floor, text_lo = psx_text_image_lo;
  for (const Case& c : {
           Case{"code marked dirty", [] { psx_mem_mark_code_dirty(kTextPhysical, 4); }},
           Case{"overlay floor moved below the text", [] { psx_mem_set_overlay_region_floor(kTextPhysical); }},
           Case{"image low end moved above the text", [] { psx_mem_set_text_image_lo(kTextPhysical + 0x1000); }},
           Case{"written pages rescanned", [] { psx_mem_text_guard_rescan(); }},
       }) {
    SetUp();
    ASSERT_EQ(rec_game_entry_valid(0x80010000), 1) << c.change;
    psx_mem_ram()[kTextPhysical + 4] ^= 0xFF;
    EXPECT_EQ(rec_game_entry_valid(0x80010000), 1) << c.change << ": unseen until the page is compared";
    c.apply();
    EXPECT_EQ(rec_game_entry_valid(0x80010000), 0) << c.change;
    EXPECT_EQ(rec_game_call(&ctx, 0x80010000), 0) << c.change;
    psx_mem_set_overlay_region_floor(floor);
    psx_mem_set_text_image_lo(text_lo);
    psx_mem_code_dirty_load(nullptr, 0);
  }
}

// On a page of the image that stores have written, a verdict found by
// comparing bytes is kept until a store changes bytes on the pages it was
// compared over. Whether it was kept shows as bytes changed behind the bus's
// back going unseen.
TEST_F(GameLookupTest, AComparedVerdictIsKeptUntilAStoreChangesItsPages) {
  constexpr uint32_t kGuardBytes = 0x2000;  // the image spans a second page
  constexpr uint32_t kData = 0x80010100;    // on the function's page, in no range
  struct Case {
    const char* store;
    uint32_t address, width;
    bool changes;   // the stored bytes differ from those in RAM
    int32_t valid;  // at the next entry
    bool kept;
  };
  for (const Case& c : {
           Case{"word inside the range", 0x80010004, 4, true, 0, false},
           Case{"byte at the range's last byte", 0x8001001F, 1, true, 0, false},
           Case{"halfword at the range's first bytes", 0x80010000, 2, true, 0, false},
           Case{"word inside the range, bytes unchanged", 0x80010004, 4, false, 1, true},
           Case{"word just past the ranges, same page", 0x80010030, 4, true, 1, false},
           Case{"word on the same page, away from the range", 0x80010800, 4, true, 1, false},
           Case{"word on the written word, bytes unchanged", kData, 4, false, 1, true},
           Case{"word on the image's other page", 0x80011000, 4, true, 1, true},
           Case{"byte on the image's other page", 0x80011FFF, 1, true, 1, true},
       }) {
    SetUp();
    std::vector<uint8_t> big(kGuardBytes);
    for (uint32_t i = 0; i < kGuardBytes; ++i) big[i] = i < kTextBytes ? image[i] : uint8_t(i * 7 + 3);
    std::memcpy(psx_mem_ram() + kTextPhysical, big.data(), kGuardBytes);
    psx_mem_text_guard_arm(kTextPhysical, big.data(), kGuardBytes);
    // Both pages written: they are compared at entry, and no store below
    // newly marks a page.
    psx_mem_write32(kData, psx_mem_read32(kData) ^ 0x01010101);
    psx_mem_write32(0x80011800, psx_mem_read32(0x80011800) ^ 0x01010101);
    ASSERT_EQ(rec_game_entry_valid(0x80010000), 1) << c.store;

    const uint32_t before = psx_mem_read32(c.address & ~3u);
    const uint32_t value = c.changes ? ~before : before;
    if (c.width == 4) psx_mem_write32(c.address, value);
    if (c.width == 2) psx_mem_write16(c.address, value >> (8 * (c.address & 2)));
    if (c.width == 1) psx_mem_write8(c.address, value >> (8 * (c.address & 3)));
    psx_mem_ram()[kTextPhysical + 8] ^= 0xFF;
    EXPECT_EQ(rec_game_entry_valid(0x80010000), c.valid && c.kept) << c.store << ": kept verdict";
    psx_mem_ram()[kTextPhysical + 8] ^= 0xFF;
    EXPECT_EQ(rec_game_entry_valid(0x80010000), c.valid) << c.store;
    EXPECT_EQ(rec_game_call(&ctx, 0x80010000), c.valid) << c.store;
    EXPECT_EQ(rec_game_entry_valid(0x80010020), 1) << c.store << ": the other function's bytes";
  }
}

// Patching the kept image ends the verdicts compared over its pages.
TEST_F(GameLookupTest, AComparedVerdictEndsWhenTheImageIsPatched) {
  psx_mem_write32(0x80010038, psx_mem_read32(0x80010038) ^ 1);
  ASSERT_EQ(rec_game_entry_valid(0x80010000), 1);
  uint8_t patched[4];
  std::memcpy(patched, image + 4, 4);
  patched[0] ^= 0x40;
  psx_mem_text_guard_update_image(kTextPhysical + 4, patched, 4);
  EXPECT_EQ(rec_game_entry_valid(0x80010000), 0);
  psx_mem_write8(0x80010004, patched[0]);
  EXPECT_EQ(rec_game_entry_valid(0x80010000), 1);
}

// The dispatcher keeps the calls it runs and runs a kept one again only while
// the verdict it was kept with holds; otherwise the function is interpreted.
// Over an image of no-ops the interpreted road hands back at 0x80010020,
// whose function leaves pc 0; the translated function leaves 0x80010020.
TEST_F(GameLookupTest, TheDispatcherRunsAKeptCallOnlyWhileItsVerdictHolds) {
  struct Case {
    const char* change;
    void (*apply)();
    bool translated;
  };
  const uint32_t floor = psx_overlay_region_floor, text_lo = psx_text_image_lo;
  for (const Case& c : {
           Case{"bytes changed behind the bus's back", [] {}, true},
           Case{"code marked dirty", [] { psx_mem_mark_code_dirty(kTextPhysical, 4); }, false},
           Case{"overlay floor moved below the text", [] { psx_mem_set_overlay_region_floor(kTextPhysical); }, false},
           Case{"image low end moved above the text", [] { psx_mem_set_text_image_lo(kTextPhysical + 0x1000); }, false},
           Case{"written pages rescanned", [] { psx_mem_text_guard_rescan(); }, false},
       }) {
    SetUp();
    std::memset(image, 0, kTextBytes);
    std::memcpy(psx_mem_ram() + kTextPhysical, image, kTextBytes);
    psx_mem_text_guard_arm(kTextPhysical, image, kTextBytes);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1) << c.change;
      ASSERT_EQ(ctx.pc, 0x80010020u) << c.change;
    }
    psx_mem_ram()[kTextPhysical + 5] ^= 0x01;  // a shift of r0: still a no-op
    c.apply();
    calls = 0;
    EXPECT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1) << c.change;
    EXPECT_EQ(ctx.pc, c.translated ? 0x80010020u : 0u) << c.change;
    EXPECT_EQ(calls, 1u) << c.change;
    psx_mem_set_overlay_region_floor(floor);
    psx_mem_set_text_image_lo(text_lo);
    psx_mem_code_dirty_load(nullptr, 0);
  }
}

// A kept call found by comparing bytes ends when a store changes its pages.
TEST_F(GameLookupTest, TheDispatcherDropsAKeptComparedCallWhenAStoreChangesItsCode) {
  std::memset(image, 0, kTextBytes);
  std::memcpy(psx_mem_ram() + kTextPhysical, image, kTextBytes);
  psx_mem_text_guard_arm(kTextPhysical, image, kTextBytes);
  psx_mem_write32(0x80010038, 1);  // the page is written: its verdicts are compared
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1);
    ASSERT_EQ(ctx.pc, 0x80010020u);
  }
  psx_mem_write32(0x80010004, 0x100);
  EXPECT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1);
  EXPECT_EQ(ctx.pc, 0u) << "interpreted";
  psx_mem_write32(0x80010004, 0);
  EXPECT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1);
  EXPECT_EQ(ctx.pc, 0x80010020u) << "translated again";
}

// The VSync query's routine registered after the dispatcher kept its call is
// still asked about at the next entry (here it declines: a0 is not -1).
TEST_F(GameLookupTest, TheDispatcherAsksTheVsyncQueryAboutACallItKept) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1);
  psx_vsync_query_register(0x80010000, 0x80010100, 0x80010104, 0x80010108, 0x8001010C);
  const uint64_t asked = psx_vsync_query.calls;
  ctx.gpr[4] = 0;
  EXPECT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1);
  psx_vsync_query_register(0, 0, 0, 0, 0);
  EXPECT_EQ(psx_vsync_query.calls, asked + 1);
  EXPECT_EQ(ctx.pc, 0x80010020u) << "declined: the translated function ran";
}

// Whatever mode words a dispatch finds, the call runs as static code inside
// a dispatch and they are put back as found, both when the call is looked
// up and kept and when it runs from the kept call.
TEST_F(GameLookupTest, TheDispatcherPutsBackTheModeWordsItFound) {
  struct Case {
    const char* found;
    int32_t active, phase;
    uint32_t site_kind;
  };
  for (const Case& c : {
           Case{"at rest, from the host", 0, kPhaseHost, kSiteNone},
           Case{"at rest, in a handler", 0, kPhaseStatic, kSiteNone},
           Case{"inside a dispatch", 1, kPhaseDispatch, kSiteNone},
           Case{"inside a hand-back check", 0, kPhaseStatic, kSiteHandBack},
           Case{"inside an interpreted call's check", 1, kPhaseDispatch, kSiteInterpCall},
       }) {
    SetUp();
    for (int i = 0; i < 3; ++i) {
      psx_exec.interp_active = c.active;
      relaxed_set(psx_exec.phase, c.phase);
      psx_exec.site_kind = c.site_kind;
      calls = 0;
      ASSERT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1) << c.found;
      EXPECT_EQ(calls, 1u) << c.found << " " << i;
      EXPECT_EQ(ctx.pc, 0x80010020u) << c.found << " " << i;
      EXPECT_EQ(active_seen, 1) << c.found << " " << i;
      EXPECT_EQ(phase_seen, kPhaseStatic) << c.found << " " << i;
      EXPECT_EQ(psx_exec.interp_active, c.active) << c.found << " " << i;
      EXPECT_EQ(relaxed_get(psx_exec.phase), c.phase) << c.found << " " << i;
      EXPECT_EQ(psx_exec.site_kind, c.site_kind) << c.found << " " << i;
    }
  }
  psx_exec.interp_active = 0;
  relaxed_set(psx_exec.phase, kPhaseHost);
  psx_exec.site_kind = kSiteNone;
}

// An armed entry trigger, a guest span or the function lockstep window set
// after a call was kept sends its next entry the long way, which sees to
// them; once they are gone the kept call runs again. Over an image of
// no-ops, interpreting from 0x80010000 hands back at the resume point
// 0x80010008.
TEST_F(GameLookupTest, EveryClosedRoadSendsAKeptCallTheLongWay) {
  struct Case {
    const char* road;
    void (*close)();
    void (*open)();
    uint32_t calls;  // translated calls at the entry while closed
    uint32_t pc;     // the context pc after it
    bool (*seen)();  // what the long way did
  };
  static uint64_t skipped;
  for (const Case& c : {
           Case{"entry trigger armed", [] { psx_exec_arm_entry_trigger(0x80010000); }, [] {}, 1, 0x80010020,
                [] { return psx_exec_entry_reached() == 1; }},
           Case{"guest span over the function", [] { psx_exec_set_guest_span(kTextPhysical, kTextPhysical + kTextBytes); },
                [] { psx_exec_set_guest_span(0, 0); }, 0, 0x80010008, [] { return true; }},
           Case{"function lockstep window",
                [] {
                  skipped = psx_lockstep_func_counters().skipped_disabled;
                  psx_lockstep_func_set_window(psx_trace_frame() + 100, psx_trace_frame() + 200);
                },
                [] { psx_lockstep_func_set_window(0, 0); }, 1, 0x80010020,
                [] { return psx_lockstep_func_counters().skipped_disabled == skipped + 1; }},
       }) {
    SetUp();
    std::memset(image, 0, kTextBytes);
    std::memcpy(psx_mem_ram() + kTextPhysical, image, kTextBytes);
    psx_mem_text_guard_arm(kTextPhysical, image, kTextBytes);
    psx_exec_set_entry_reached(1);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1) << c.road;
    c.close();
    calls = 0;
    EXPECT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1) << c.road;
    EXPECT_EQ(calls, c.calls) << c.road;
    EXPECT_EQ(ctx.pc, c.pc) << c.road;
    EXPECT_TRUE(c.seen()) << c.road;
    c.open();
    calls = 0;
    EXPECT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1) << c.road;
    EXPECT_EQ(calls, 1u) << c.road << ": open again";
    EXPECT_EQ(ctx.pc, 0x80010020u) << c.road << ": open again";
  }
}

// The end of every dispatch records the gap since the last check made for
// interpreted code and checks once it passes 4,095 instructions, kept calls
// as much as the rest.
TEST_F(GameLookupTest, KeptCallsRecordTheInterpretedGapAndCheckItWhenOverdue) {
  struct Step {
    uint64_t interpreted;  // instructions counted before the entry
    uint64_t max_gap;
    uint64_t pumps;  // checks forced so far
  };
  ExecStats& st = psx_exec_stats;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1);
  psx_exec_reset_irq_gap();
  const uint64_t max_before = st.dirty_pump_max_gap_insns, pumps_before = st.dirty_pump_count;
  uint64_t gap = 0;
  for (const Step& s : {
           Step{0, 0, 0},
           Step{4000, 4000, 0},
           Step{90, 4090, 0},
           Step{5, 4095, 0},
           Step{1, 4096, 1},
           Step{100, 4096, 1},
           Step{3000, 4096, 1},
           Step{1000, 4100, 2},
       }) {
    st.dirty_ram_insns += s.interpreted;
    gap = gap + s.interpreted > 4095 ? 0 : gap + s.interpreted;
    ASSERT_EQ(psx_exec_dispatch(&ctx, 0x80010000, 0), 1) << s.interpreted;
    EXPECT_EQ(ctx.pc, 0x80010020u) << s.interpreted;
    EXPECT_EQ(st.dirty_pump_max_gap_insns, std::max(s.max_gap, max_before)) << s.interpreted;
    EXPECT_EQ(st.dirty_pump_count - pumps_before, s.pumps) << s.interpreted;
    EXPECT_EQ(st.dirty_ram_insns - st.check_mark, gap) << s.interpreted;
  }
}

TEST_F(GameLookupTest, BiosDispatchReachesGameCodeThroughTheDispatcher) {
  const BiosModuleTables no_bios_code = {};
  rec_bios_dispatch(no_bios_code, &ctx, 0x80010000, 0);
  EXPECT_EQ(calls, 2u);  // the function at 0x80010000 and the one it continued at
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(psx_exec.dispatch_depth, 0);
}

// The BIOS loop takes the dispatcher's kept road too: it runs a kept game
// function only while the function's code holds. Changed between two runs of
// the loop, or by a BIOS function inside the run, the next transfer
// interprets it; over an image of no-ops the interpreted road hands back at
// 0x80010020, whose function leaves pc 0. Translated, both functions run.
void bios_goes_to_game_code(GuestContext* ctx) { ctx->pc = 0x80010000; }
void bios_stores_into_game_code(GuestContext* ctx) {
  ctx->write32(0x80010004, 0x100);
  ctx->pc = 0x80010000;
}
const BiosTableEntry kBiosEntries[] = {{0x1FC00100, 0, bios_goes_to_game_code},
                                       {0x1FC00200, 0, bios_stores_into_game_code}};

TEST_F(GameLookupTest, TheBiosLoopRunsAKeptCallOnlyWhileItsCodeHolds) {
  const BiosModuleTables bios = {kBiosEntries, std::size(kBiosEntries), 0x500, 0x4BA0, 0x1FC1E4D4,
                                 0x30000, 0x13D44, 0x1FC0A500};
  struct Case {
    const char* change;
    void (*apply)();
    uint32_t start;  // where the run after the change begins
    bool interpreted;
  };
  for (const Case& c : {
           Case{"none", [] {}, 0xBFC00100, false},
           Case{"a store between two runs", [] { psx_mem_write32(0x80010004, 0x100); }, 0xBFC00100, true},
           Case{"a store by a BIOS function in the run", [] {}, 0xBFC00200, true},
           Case{"a device load of other code",
                [] {
                  psx_mem_ram()[kTextPhysical + 5] ^= 0x01;
                  psx_mem_mark_code_dirty(kTextPhysical, 8);
                },
                0xBFC00100, true},
           Case{"a device load of the same code", [] { psx_mem_mark_code_dirty(kTextPhysical, 8); }, 0xBFC00100,
                false},
       }) {
    SetUp();
    std::memset(image, 0, kTextBytes);
    std::memcpy(psx_mem_ram() + kTextPhysical, image, kTextBytes);
    psx_mem_text_guard_arm(kTextPhysical, image, kTextBytes);
    psx_mem_write32(0x80010038, 1);  // the page is written: its verdicts are compared
    for (int i = 0; i < 2; ++i) {
      calls = 0;
      rec_bios_dispatch(bios, &ctx, 0xBFC00100, 0);
      ASSERT_EQ(calls, 2u) << c.change << ": kept";
    }
    c.apply();
    calls = 0;
    rec_bios_dispatch(bios, &ctx, c.start, 0);
    EXPECT_EQ(calls, c.interpreted ? 1u : 2u) << c.change;
    EXPECT_EQ(ctx.pc, 0u) << c.change;
    EXPECT_EQ(psx_exec.dispatch_depth, 0) << c.change;
    psx_mem_code_dirty_load(nullptr, 0);
  }
}

}  // namespace
