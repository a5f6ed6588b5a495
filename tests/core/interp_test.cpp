// The interpreter running our guest programs and small hand-written fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interp_fixture.h"
#include "platform/print.h"

namespace {

using namespace mips;

constexpr uint32_t kT0 = 8, kT1 = 9, kT2 = 10, kSp = 29, kRa = 31, kV0 = 2, kA0 = 4;

TEST_F(InterpTest, InstructionCasesProgram) {
  struct Case {
    const char* name;
    uint32_t expected;
  };
  const Case cases[] = {
      {"addu wraps", 0x80000000},       {"add wraps", 0x80000000},           {"addiu", 0xFFFFFFFE},
      {"addi wraps", 0x80000000},       {"subu", 0xFFFFFFFE},                {"sub wraps", 0x7FFFFFFF},
      {"and", 0xF000F000},              {"or", 0xFFF0FFF0},                  {"xor", 0x0FF00FF0},
      {"nor", 0x000F000F},              {"andi", 0x0000F0F0},                {"ori", 0x12348001},
      {"xori", 0xFFFFFFFF},             {"lui", 0x80010000},                 {"slt", 1},
      {"sltu", 0},                      {"slti", 1},                         {"sltiu", 1},
      {"slti false", 0},                {"sll", 0x00000010},                 {"srl", 1},
      {"sra", 0xFFFFFFFF},              {"sllv", 0x80000000},                {"srlv", 0x0F000000},
      {"srav", 0xFF000000},             {"beq taken", 1},                    {"bne not taken", 11},
      {"blez taken", 1},                {"bgtz not taken", 11},              {"bltz taken", 1},
      {"bgez taken", 1},                {"bltzal links", 0},                 {"bgezal links", 1},
      {"jal/jr", 42},                   {"jalr rd", 100},                    {"j", 3},
      {"load at once", 0x44332211},     {"lwl 0", 0x11BBCCDD},               {"lwl 2", 0x332211DD},
      {"lwr 1", 0xAA443322},            {"lwr 3", 0xAABBCC44},               {"lwr/lwl pair", 0x55443322},
      {"swl 1", 0x4433AABB},            {"swr 2", 0xCCDD2211},               {"swr/swl pair 0", 0xBBCCDD00},
      {"swr/swl pair 1", 0x000000AA},   {"lb", 0xFFFFFF80},                  {"lbu", 0x80},
      {"lh", 0xFFFFFF80},               {"lhu", 0xFF80},                     {"lb 0xFF", 0xFFFFFFFF},
      {"sb/sh", 0x56ABAB00},            {"mult lo", 0xFFFFFFEB},             {"mult hi", 0xFFFFFFFF},
      {"multu lo", 1},                  {"multu hi", 0xFFFFFFFE},            {"mult min hi", 0x40000000},
      {"div lo", 0xFFFFFFFD},           {"div hi", 1},                       {"div neg lo", 0xFFFFFFFD},
      {"div neg hi", 0xFFFFFFFF},       {"div -5/0 lo", 1},                  {"div -5/0 hi", 0xFFFFFFFB},
      {"div 5/0 lo", 0xFFFFFFFF},       {"div 5/0 hi", 5},                   {"div min/-1 lo", 0x80000000},
      {"div min/-1 hi", 0},             {"divu /0 lo", 0xFFFFFFFF},          {"divu /0 hi", 0x80000000},
      {"divu lo", 0x0FFFFFFF},          {"divu hi", 15},                     {"mthi", 0x5A5A1234},
      {"mtlo", 0},
  };
  // Calls inside the span are plain transfers the interpreter follows. The
  // second run finds every word captured and cached: the common path.
  psx_exec_set_guest_span(0x100000, 0x110000);
  uint32_t entry = load_exe(VARNLODE_GUEST_INTERP_OPS);
  for (int pass = 0; pass < 2; ++pass) {
    std::memset(psx_mem_ram() + kResults, 0, 0x400);
    run(entry);
    ASSERT_FALSE(psx_interp_stop.stopped) << psx_interp_stop.reason;
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(result(int(i)), cases[i].expected) << cases[i].name << " (case " << i << ", pass " << pass << ")";
    }
    EXPECT_EQ(result(int(std::size(cases))), 0u) << "the program wrote more results than the table lists";
  }
}

TEST_F(InterpTest, CrcProgramMatchesTheHostDigest) {
  psx_exec_set_guest_span(0x100000, 0x110000);
  uint64_t n = run(load_exe(VARNLODE_GUEST_INTERP_CRC));
  ASSERT_FALSE(psx_interp_stop.stopped) << psx_interp_stop.reason;
  EXPECT_GT(n, 4096u * 10);
  std::vector<uint8_t> buffer(4096);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 7 + 3);
  ASSERT_EQ(std::memcmp(buffer.data(), psx_mem_ram() + 0x170000, buffer.size()), 0);
  EXPECT_EQ(result(0), psx_crc32(buffer.data(), buffer.size()));
  EXPECT_EQ(ctx.gpr[kSp], 0x801FFF00u) << "calls left the stack balanced";
}

TEST_F(InterpTest, DelaySlotExceptionsPointEpcAtTheBranch) {
  run(load_exe(VARNLODE_GUEST_INTERP_EXC));
  ASSERT_FALSE(psx_interp_stop.stopped) << psx_interp_stop.reason;
  uint32_t branch_load = result(0), branch_store = result(1), plain_load = result(2);
  struct Expected {
    uint32_t epc, cause, bad_vaddr;
  } expected[] = {
      {branch_load, 0x80000010, 0x80170001},   // AdEL in a branch slot: BD set
      {branch_store, 0x80000014, 0x80170003},  // AdES in a JR slot
      {plain_load, 0x00000010, 0x80170001},    // AdEL outside a slot: BD clear
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(result(3 + 3 * i), expected[i].epc) << i;
    EXPECT_EQ(result(4 + 3 * i), expected[i].cause) << i;
    EXPECT_EQ(result(5 + 3 * i), expected[i].bad_vaddr) << i;
  }
  EXPECT_EQ(ram_word(0x180100), 0u) << "a branch completed its transfer after its slot faulted";
}

// The GTE program through MFC2/CFC2/MTC2/CTC2/LWC2/SWC2 and three commands
// leaves what the same inputs and commands give when called directly.
TEST_F(InterpTest, GteProgramMatchesDirectCommands) {
  run(load_exe(VARNLODE_GUEST_GTE_GEOMETRY));
  ASSERT_FALSE(psx_interp_stop.stopped) << psx_interp_stop.reason;
  // The program leaves its table addresses in a0..a3.
  const uint32_t control_input = ctx.gpr[4], vertex_input = ctx.gpr[5];
  const uint32_t result_table = ctx.gpr[6], screen = ctx.gpr[7];

  GuestContext direct;
  psx_guest_context_init(&direct);
  for (uint32_t reg : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 24u, 25u, 26u, 27u, 28u, 29u, 30u}) {
    gte_write_control(&direct, reg, ram_word(control_input + 4 * reg));
  }
  for (uint32_t reg = 0; reg < 6; ++reg) gte_write_data(&direct, reg, ram_word(vertex_input + 4 * reg));
  gte_command(&direct, 0x0280030);
  gte_command(&direct, 0x1400006);
  gte_command(&direct, 0x158002D);
  for (uint32_t reg = 0; reg < 32; ++reg) {
    EXPECT_EQ(ram_word(result_table + 4 * reg), gte_read_data(&direct, reg)) << "data " << reg;
    EXPECT_EQ(ram_word(result_table + 128 + 4 * reg), gte_read_control(&direct, reg)) << "control " << reg;
  }
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ram_word(screen + 4 * i), gte_read_data(&direct, 12 + i)) << i;
  EXPECT_NE(ram_word(screen), 0u) << "the triangle projected somewhere";
}

TEST_F(InterpTest, KernelLoadsLandOneInstructionLate) {
  psx_store32(psx_mem_ram() + 0x2000, 0x11223344);
  const uint32_t pair[] = {lui(kT2, 0x8000), lw(kT0, 0x2000, kT2), addu(kT1, kT0, 0), addu(kT2, kT0, 0)};
  for (uint32_t base : {0x80001000u, 0x80101000u}) {
    put_code(base, {pair[0], pair[1], pair[2], pair[3], beq(0, 0, -1), kNop});
    ctx.gpr[kT0] = 7;
    ctx.gpr[kT1] = 0;
    run(base);
    bool kernel = base < 0x80010000;
    EXPECT_EQ(ctx.gpr[kT1], kernel ? 7u : 0x11223344u) << std::hex << base;
    EXPECT_EQ(ctx.gpr[kT2], 0x11223344u) << std::hex << base;
  }
  // LWL right after the load merges into the loaded value.
  psx_store32(psx_mem_ram() + 0x2004, 0xAABBCCDD);
  put_code(0x80001000, {lui(kT2, 0x8000), lw(kT0, 0x2000, kT2), lwl(kT0, 0x2004, kT2), beq(0, 0, -1), kNop});
  ctx.gpr[kT0] = 7;
  run(0x80001000);
  EXPECT_EQ(ctx.gpr[kT0], 0xDD223344u);
}

// The same words at the same instruction-cache index in kernel code and in
// game code, run in turns and repeated once every word is warm: each run's
// loads land as its own region says, whichever region ran there before.
TEST_F(InterpTest, LoadDelayFollowsTheRegionOfEachRun) {
  psx_store32(psx_mem_ram() + 0x2000, 0x11223344);
  const uint32_t kernel_base = 0x80001000, game_base = 0x80101000;
  for (uint32_t base : {kernel_base, game_base}) {
    put_code(base, {lui(kT2, 0x8000), lw(kT0, 0x2000, kT2), addu(kT1, kT0, 0), addu(kT2, kT0, 0), beq(0, 0, -1),
                    kNop});
  }
  const uint32_t turns[] = {kernel_base, game_base, game_base, kernel_base, kernel_base, game_base, kernel_base};
  for (size_t i = 0; i < std::size(turns); ++i) {
    ctx.gpr[kT0] = 7;
    ctx.gpr[kT1] = 0;
    run(turns[i]);
    EXPECT_EQ(ctx.gpr[kT1], turns[i] == kernel_base ? 7u : 0x11223344u) << "turn " << i;
    EXPECT_EQ(ctx.gpr[kT2], 0x11223344u) << "turn " << i;
  }
}

// A RAM word load costs its step cycle and 7 bus cycles and opens a window of
// 5: the instruction after it pays, the next five run free unless one touches
// the loaded register, which closes the window. The second pass runs every
// instruction on the common path (captured, instruction cache warm).
TEST_F(InterpTest, LoadWindowsChargeLikeTranslatedCode) {
  constexpr uint32_t kT3 = 11, kA1 = 5;
  struct Case {
    const char* name;
    uint32_t third;  // the third instruction after the load
    uint64_t cycles;
  } cases[] = {
      {"independent", addiu(kT3, kT3, 1), 1 + 7 + 1 + 0 + 0 + 0 + 0 + 0 + 1},
      {"reads the loaded register", addu(kT3, kA1, 0), 1 + 7 + 1 + 0 + 0 + 1 + 1 + 1 + 1},
  };
  for (const Case& c : cases) {
    put_code(0x80101000, {lw(kA1, 0x2000, 0), addiu(kT0, kT0, 1), addiu(kT0, kT0, 1), c.third, addiu(kT0, kT0, 1),
                          addiu(kT0, kT0, 1), addiu(kT0, kT0, 1), addiu(kT0, kT0, 1)});
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < 33; ++i) ctx.load_delay[i] = 0;
      ctx.load_delay_cursor = 0;
      ctx.load_last_target = uint8_t(kLoadNoTarget);
      ctx.load_pending_target = uint8_t(kLoadNoTarget);
      psx_sched_flush();
      uint64_t before = psx_sched_now();
      uint32_t pc = 0x80101000;
      for (int i = 0; i < 8; ++i) {
        uint32_t next;
        ASSERT_EQ(psx_interp_step(&ctx, pc, psx_interp_fetch_word(pc), &next), 0);
        pc = next;
      }
      psx_sched_flush();
      if (pass == 1) {
        EXPECT_EQ(psx_sched_now() - before, c.cycles) << c.name;
      }
    }
  }
}

// The scoreboard with an earlier load's window into t1 still open under the
// cursor, and `pending` the target of a load the previous instruction issued.
void open_earlier_window(GuestContext& ctx, uint32_t pending) {
  for (int i = 0; i < 33; ++i) ctx.load_delay[i] = 0;
  ctx.load_delay[kT1] = 3;
  ctx.load_delay_cursor = uint8_t(kT1);
  ctx.load_last_target = uint8_t(kLoadNoTarget);
  ctx.load_pending_target = uint8_t(pending);
}

// A game load whose charge meets an event due takes the scoreboard's full
// step: the same value, cycles and windows as the load with no event near.
TEST_F(InterpTest, GameLoadsMeetingAnEventLandAndChargeAsOthers) {
  struct Road {
    uint32_t value;
    uint64_t cycles;
    uint8_t windows[33];
    uint8_t cursor, last_target, pending_target;
  };
  const struct {
    const char* name;
    uint32_t op;
    uint32_t offset;
  } cases[] = {{"LB", 0x20, 3}, {"LBU", 0x24, 3}, {"LH", 0x21, 2}, {"LHU", 0x25, 2},
               {"LW", 0x23, 0}, {"LWL", 0x22, 1}, {"LWR", 0x26, 1}};
  psx_store32(psx_mem_ram() + 0x2000, 0x81828384);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first pass fills the instruction cache; the second has no event
    // near, the third one due.
    Road roads[3];
    for (int pass = 0; pass < 3; ++pass) {
      open_earlier_window(ctx, kT1);
      ctx.gpr[kT0] = 0x11223344;
      psx_sched_flush_and_run();
      const uint64_t before = psx_sched_now();
      if (pass == 2) psx_scheduler.deadline = 0;
      uint32_t next;
      ASSERT_EQ(psx_interp_step(&ctx, 0x80101000, i_type(c.op, 0, kT0, 0x2000 + c.offset), &next), 0);
      psx_sched_flush();
      Road& r = roads[pass];
      r.value = ctx.gpr[kT0];
      r.cycles = psx_sched_now() - before;
      std::memcpy(r.windows, ctx.load_delay, sizeof r.windows);
      r.cursor = ctx.load_delay_cursor;
      r.last_target = ctx.load_last_target;
      r.pending_target = ctx.load_pending_target;
    }
    EXPECT_EQ(roads[2].value, roads[1].value);
    EXPECT_EQ(roads[2].cycles, roads[1].cycles);
    EXPECT_EQ(std::memcmp(roads[2].windows, roads[1].windows, sizeof roads[1].windows), 0);
    EXPECT_EQ(roads[2].cursor, roads[1].cursor);
    EXPECT_EQ(roads[2].last_target, roads[1].last_target);
    EXPECT_EQ(roads[2].pending_target, roads[1].pending_target);
    EXPECT_EQ(roads[1].pending_target, kT0) << "the load waits to retire";
  }
  EXPECT_EQ(ctx.gpr[kT0], 0x11818283u) << "LWR merged the word's upper three bytes";
}

// Game loads from RAM cost what the timing switches say on every road: the
// first load, which reads the switches, and the ones after it. Switches are
// read once per process, so each setting runs in a child.
using InterpDeathTest = InterpTest;

TEST_F(InterpDeathTest, GameLoadsFollowTheTimingSwitches) {
  const struct {
    const char* name;
    const char* variable;  // null: the defaults
    const char* value;
    uint32_t clock_scale;
    uint64_t cycles;  // of one load, its own step included
  } cases[] = {
      {"defaults", nullptr, nullptr, kClockScaleOne, 1 + 7},
      {"load delay off", "PSX_LOAD_DELAY", "0", kClockScaleOne, 0},
      {"poll proof", "PSX_POLL_PROOF", "10", kClockScaleOne, 1 + 7 + 10},
      {"clock scale 2", nullptr, nullptr, 2 * kClockScaleOne, 2 * (1 + 7)},
  };
  const uint32_t loads[] = {lw(kT0, 0x2000, 0), i_type(0x24, 0, kT0, 0x2001), i_type(0x25, 0, kT0, 0x2002)};
  psx_store32(psx_mem_ram() + 0x2000, 0x81828384);
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          if (c.variable) setenv(c.variable, c.value, 1);
          psx_scheduler.clock_scale = c.clock_scale;
          psx_sched_update_charge_special();
          uint32_t next;
          psx_interp_step(&ctx, 0x80101000, addiu(kT1, kT1, 1), &next);  // the instruction cache warm
          bool all = true;
          for (int pass = 0; pass < 3; ++pass) {
            for (uint32_t load : loads) {
              for (uint8_t& w : ctx.load_delay) w = 0;
              ctx.load_delay_cursor = 0;
              ctx.load_last_target = uint8_t(kLoadNoTarget);
              ctx.load_pending_target = uint8_t(kLoadNoTarget);
              psx_sched_flush_and_run();
              const uint64_t before = psx_sched_now();
              psx_interp_step(&ctx, 0x80101000, load, &next);
              psx_sched_flush();
              if (psx_sched_now() - before != c.cycles) {
                platform_print_stderr("pass %d load %08x: %llu cycles\n", pass, load,
                                      static_cast<unsigned long long>(psx_sched_now() - before));
                all = false;
              }
            }
          }
          std::exit(all && ctx.gpr[kT0] == 0x8182 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// A word that ran before costs its fetch again once its cache line was
// refilled for other code, whatever the interpreter remembers about it.
TEST_F(InterpTest, EvictedWordsMissTheCacheAgain) {
  put_code(0x80101004, {addiu(kT0, kT0, 1)});
  put_code(0x80102000, {addiu(kT0, kT0, 1)});  // fills the same cache line from its first word
  auto step_cost = [this](uint32_t pc) {
    ctx.load_delay[ctx.load_delay_cursor] = 0;
    psx_sched_flush();
    uint64_t before = psx_sched_now();
    uint32_t next;
    EXPECT_EQ(psx_interp_step(&ctx, pc, psx_interp_fetch_word(pc), &next), 0);
    psx_sched_flush();
    return psx_sched_now() - before;
  };
  const struct {
    uint32_t pc;
    uint64_t cycles;
  } steps[] = {{0x80101004, 6 + 1}, {0x80101004, 1}, {0x80102000, 7 + 1}, {0x80101004, 6 + 1}, {0x80101004, 1}};
  for (const auto& s : steps) EXPECT_EQ(step_cost(s.pc), s.cycles) << std::hex << s.pc;
  psx_icache_reset();
  EXPECT_EQ(step_cost(0x80101004), 6u + 1);
}

// Each cache entry keeps the last word decoded there: a word rewritten in
// place, or another word at an address sharing the entry, runs as itself.
TEST_F(InterpTest, RewrittenWordsRunAsWritten) {
  const struct {
    uint32_t pc;
    uint32_t word;
    uint32_t reg;
    uint32_t added;
  } steps[] = {
      {0x80101004, addiu(kT0, kT0, 1), kT0, 1}, {0x80101004, addiu(kT0, kT0, 1), kT0, 1},
      {0x80101004, addiu(kT1, kT1, 2), kT1, 2}, {0x80101004, addiu(kT1, kT1, 2), kT1, 2},
      {0x80102004, addu(kT2, kT2, kT1), kT2, 4}, {0x80101004, addiu(kT0, kT0, 1), kT0, 1},
  };
  for (const auto& s : steps) {
    put_code(s.pc, {s.word});
    const uint32_t before = ctx.gpr[s.reg];
    uint32_t next;
    EXPECT_EQ(psx_interp_step(&ctx, s.pc, psx_interp_fetch_word(s.pc), &next), 0);
    EXPECT_EQ(ctx.gpr[s.reg] - before, s.added) << std::hex << s.pc << " " << s.word;
  }
}

TEST_F(InterpTest, RefusalsNameTheirReason) {
  struct Case {
    uint32_t word;
    const char* reason;
  } cases[] = {
      {0x44000000, "primary opcode"},   // COP1
      {0xC4000000, "primary opcode"},   // LWC1
      {0x04020000, "REGIMM rt"},        // REGIMM rt = 2
      {0x42000001, "COP0 op"},          // TLBR
      {0x48200000, "COP2 op"},          // COP2 rs = 1
  };
  for (const Case& c : cases) {
    psx_interp_stop = {};
    uint64_t aborts = psx_exec_stats.dirty_ram_aborts;
    ctx.pc = 0x1234;
    uint32_t next;
    EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, c.word, &next), 1) << std::hex << c.word;
    EXPECT_EQ(psx_interp_stop.stopped, 1);
    EXPECT_STREQ(psx_interp_stop.reason, c.reason);
    EXPECT_EQ(psx_interp_stop.word, c.word);
    EXPECT_EQ(psx_interp_stop.pc, 0x80100000u);
    EXPECT_EQ(psx_exec_stats.dirty_ram_aborts, aborts + 1);
    EXPECT_EQ(ctx.pc, 0x1234u) << "a refusal leaves the context pc alone";
  }
  // A SPECIAL function that MIPS I does not define does nothing.
  uint32_t next = 0;
  psx_interp_stop = {};
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, r_type(kT0, kT1, kT2, 0, 0x05), &next), 0);
  EXPECT_EQ(next, 0x80100004u);
  EXPECT_EQ(psx_interp_stop.stopped, 0);
}

TEST_F(InterpTest, AddressErrorWithBevSetGoesToTheRomVectorAndPushesTheModes) {
  ctx.cop0[kCop0Sr] = kSrBev | 0x3;  // BEV, KUc and IEc
  ctx.cop0[kCop0Cause] = 0x80000300;
  ctx.gpr[kT0] = 0x80100002;
  uint32_t next;
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, lw(kT1, 0, kT0), &next), 1);
  EXPECT_EQ(ctx.pc, 0xBFC00180u);
  EXPECT_EQ(ctx.cop0[kCop0Epc], 0x80100000u);
  EXPECT_EQ(ctx.cop0[8], 0x80100002u);
  EXPECT_EQ(ctx.cop0[kCop0Cause], 0x00000310u) << "BD cleared, code 4, pending software bits kept";
  EXPECT_EQ(ctx.cop0[kCop0Sr], kSrBev | 0xCu);
}

TEST(InterpPlausible, AcceptsOnlyInstructionsWorthCalling) {
  struct Case {
    uint32_t word;
    int32_t plausible;
  } cases[] = {
      {0x27BDFFE8, 1},  // addiu sp, sp, -24
      {0x03E00008, 1},  // jr ra
      {0x00000000, 1},  // sll zero, zero, 0
      {0x0000000C, 1},  // syscall
      {0x00000005, 0},  // undefined SPECIAL function
      {0x04110000, 1},  // bgezal
      {0x04020000, 0},  // REGIMM rt 2
      {0x48000000, 1},  // COP2 transfer
      {0x44000000, 0},  // COP1
      {0xE8000000, 1},  // SWC2
      {0xEC000000, 0},  // at the upper bound
      {0xFFFFFFFF, 0},
      {0xFFFFFFFD, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(psx_interp_plausible_insn(c.word), c.plausible) << std::hex << c.word;
}

TEST_F(InterpTest, RegisterZeroStaysZero) {
  psx_store32(psx_mem_ram() + 0x2000, 0x12345678);
  ctx.hi = 0x55;
  ctx.cop0[kCop0Sr] = 0x1234;
  ctx.gte_data[9] = 0x77;
  const uint32_t words[] = {
      lw(0, 0x2000, 0),                // load
      i_type(0x24, 0, 0, 0x2001),      // byte load
      addiu(0, 0, 5),                  // ALU immediate
      addu(0, kT0, kT1),               // ALU register
      r_type(0, 0, 0, 0, 0x10),        // mfhi zero
      (0x10u << 26) | (12u << 11),     // mfc0 zero, SR
      (0x12u << 26) | (9u << 11),      // mfc2 zero, IR1
  };
  ctx.gpr[kT0] = 1;
  ctx.gpr[kT1] = 2;
  for (uint32_t pass = 0; pass < 2; ++pass) {  // the second pass runs on the common path
    uint32_t pc = 0x80102000;
    for (uint32_t w : words) {
      put_code(pc, {w});
      uint32_t next;
      EXPECT_EQ(psx_interp_step(&ctx, pc, w, &next), 0) << std::hex << w;
      EXPECT_EQ(ctx.gpr[0], 0u) << std::hex << w;
      pc += 4;
    }
  }
}

TEST_F(InterpTest, BranchInADelaySlotIsRefused) {
  put_code(0x80100000, {beq(0, 0, 4), beq(0, 0, 8), kNop});
  uint32_t next;
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, beq(0, 0, 4), &next), 1);
  EXPECT_EQ(psx_interp_stop.stopped, 1);
  EXPECT_STREQ(psx_interp_stop.reason, "control-transfer in delay slot");
  EXPECT_EQ(psx_interp_stop.pc, 0x80100004u);
  EXPECT_EQ(psx_interp_stop.word, beq(0, 0, 8));
}

// A transfer in a delay slot is refused however warm its word is: after it
// ran there on its own, and after a plain slot word there was replaced by it.
TEST_F(InterpTest, WarmTransfersInADelaySlotAreRefused) {
  const uint32_t kBranch = 0x80100000, kSlot = kBranch + 4;
  const uint32_t transfers[] = {beq(0, 0, 8), r_type(kRa, 0, 0, 0, 0x08), (0x02u << 26) | ((kBranch >> 2) & 0x3FFFFFF),
                                jal(kBranch)};
  for (uint32_t transfer : transfers) {
    for (bool replaced : {false, true}) {
      put_code(kBranch, {beq(0, 0, 4), replaced ? kNop : transfer, kNop, kNop});
      ctx.gpr[kRa] = kBranch;
      uint32_t next;
      for (int i = 0; i < 2; ++i) {
        if (replaced) {
          psx_interp_step(&ctx, kBranch, beq(0, 0, 4), &next);
        } else {
          psx_interp_step(&ctx, kSlot, transfer, &next);
        }
        ASSERT_EQ(psx_interp_stop.stopped, 0) << std::hex << transfer;
      }
      put_code(kSlot, {transfer});
      const uint64_t slots_run = psx_exec_stats.dirty_ram_insns;
      EXPECT_EQ(psx_interp_step(&ctx, kBranch, beq(0, 0, 4), &next), 1);
      EXPECT_EQ(psx_interp_stop.stopped, 1) << std::hex << transfer << " replaced " << replaced;
      EXPECT_STREQ(psx_interp_stop.reason, "control-transfer in delay slot");
      EXPECT_EQ(psx_interp_stop.pc, kSlot);
      EXPECT_EQ(psx_interp_stop.word, transfer);
      EXPECT_EQ(psx_exec_stats.dirty_ram_insns, slots_run);
      psx_interp_stop = {};
    }
  }
}

// A branch whose slot word is ready runs the slot straight from its entry;
// one that is not takes the slot's full step. Both roads, and the straight
// one with an event due, leave the same result, registers, cycles,
// scoreboard and exception state.
TEST_F(InterpTest, DelaySlotsRunTheSameOnEveryRoad) {
  struct Road {
    int32_t result;
    uint32_t pc, t0, t2, ra, epc, cause;
    uint64_t cycles, slots_run;
    std::array<uint8_t, 33> windows;
    uint8_t cursor, last_target, pending_target;
    bool operator==(const Road&) const = default;
  };
  constexpr uint32_t kBranch = 0x80101000;
  constexpr uint32_t kTaken = 0x80101024;
  const struct {
    const char* name;
    uint32_t slot;
    uint32_t pc;  // where execution goes on
    uint32_t transfer = beq(0, 0, 8);
  } cases[] = {
      {"ALU", addiu(kT0, kT0, 1), kTaken},
      {"ALU into r0", addu(0, kT0, kT1), kTaken},
      {"a load left pending", lw(kT0, 0x2000, 0), kTaken},
      {"reads the open window", addu(kT2, kT1, 0), kTaken},
      {"a call followed inside the span", addiu(kT0, kT0, 1), kTaken, jal(kTaken)},
      {"a followed call's load", lw(kT0, 0x2000, 0), kTaken, jal(kTaken)},
      // Last: the checks after the loop read its exception.
      {"address error", lw(kT0, 0x2001, 0), 0x80000080},
  };
  // The span holds the code, so that its calls are transfers the
  // interpreter follows.
  psx_exec_set_guest_span(kBranch & 0x1FFFFFFF, (kBranch & 0x1FFFFFFF) + 0x1000);
  psx_store32(psx_mem_ram() + 0x2000, 0x81828384);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_code(kBranch, {c.transfer, c.slot});
    // The first pass fills the instruction cache; the second takes the
    // slot's full step, the third runs it straight, the fourth with an
    // event due.
    Road roads[4];
    for (int pass = 0; pass < 4; ++pass) {
      open_earlier_window(ctx, kLoadNoTarget);
      ctx.gpr[kT0] = 0x11223344;
      ctx.gpr[kT1] = 7;
      ctx.gpr[kT2] = 0;
      ctx.gpr[kRa] = 0;
      ctx.cop0[kCop0Epc] = 0;
      ctx.cop0[kCop0Cause] = 0;
      ctx.pc = 0;
      psx_interp_pending_load_clear();
      if (pass == 1) psx_interp_forget_ready_words();
      psx_sched_flush_and_run();
      const uint64_t before = psx_sched_now();
      const uint64_t slots_before = psx_exec_stats.dirty_ram_insns;
      if (pass == 3) psx_scheduler.deadline = 0;
      uint32_t next;
      Road& r = roads[pass];
      r.result = psx_interp_step(&ctx, kBranch, c.transfer, &next);
      psx_sched_flush();
      r.pc = ctx.pc;
      r.t0 = ctx.gpr[kT0];
      r.t2 = ctx.gpr[kT2];
      r.ra = ctx.gpr[kRa];
      r.epc = ctx.cop0[kCop0Epc];
      r.cause = ctx.cop0[kCop0Cause];
      r.cycles = psx_sched_now() - before;
      r.slots_run = psx_exec_stats.dirty_ram_insns - slots_before;
      std::copy(std::begin(ctx.load_delay), std::end(ctx.load_delay), r.windows.begin());
      r.cursor = ctx.load_delay_cursor;
      r.last_target = ctx.load_last_target;
      r.pending_target = ctx.load_pending_target;
    }
    EXPECT_EQ(roads[1].result, 1);
    EXPECT_EQ(roads[1].pc, c.pc);
    EXPECT_EQ(roads[1].slots_run, 1u);
    EXPECT_TRUE(roads[2] == roads[1]) << "the straight road left what the full step leaves";
    EXPECT_TRUE(roads[3] == roads[1]) << "an event due changed what the straight road leaves";
  }
  EXPECT_EQ(ctx.cop0[kCop0Epc], kBranch) << "the slot's exception points at the branch";
  EXPECT_EQ(ctx.cop0[kCop0Cause] & 0x8000007C, 0x80000010u);
}

TEST_F(InterpTest, InstructionFetchNeverLeavesTheMappedStores) {
  psx_store32(psx_mem_ram() + 0x1FFFFC, 0x01020304);
  EXPECT_EQ(psx_interp_fetch_word(0x807FFFFC), 0x01020304u) << "2 MB of RAM mirrors through the 8 MB window";
  EXPECT_EQ(psx_interp_fetch_word(0xBFC00000), psx_load32(psx_memory_map.bios_rom));
  EXPECT_EQ(psx_interp_fetch_word(0x9FFFFFFC), 0u);
  EXPECT_EQ(psx_interp_fetch_word(0x80800000), 0u);
  EXPECT_EQ(psx_interp_fetch_word(0xFFFFFFFC), 0u);
}

TEST_F(InterpTest, ExecutedWordsAreCaptured) {
  put_code(0x80101000, {kNop, kNop, beq(0, 0, -1), kNop});
  psx_capture.executed[0x101000 >> 7] = 0;
  psx_capture.executed_pages[0x101000 >> 17] = 0;
  run(0x80101000);
  EXPECT_EQ(psx_capture.executed[0x101000 >> 7] & 0xF, 0xFu);
  EXPECT_EQ(psx_capture.executed_pages[0x101000 >> 17], 1u << ((0x101000 >> 12) & 31));
}

// Stores reach RAM the way the context's write functions do: counted by the
// bus, marking low code dirty, kept from RAM while the cache is isolated, and
// handed to a replaced write function instead.
uint32_t replaced_write_address = 0;
void replaced_write32(uint32_t address, uint32_t) { replaced_write_address = address; }

TEST_F(InterpTest, StoresTakeTheBusPathOfTheContextWrite) {
  struct Case {
    uint32_t op;
    uint32_t address;
    uint32_t expected;  // the RAM word after the store
  };
  const Case cases[] = {
      {0x2B, 0x80003000, 0xA1B2C3D4},  // SW
      {0x29, 0x80004002, 0xC3D40000},  // SH
      {0x28, 0x80005001, 0x0000D400},  // SB
  };
  ctx.gpr[kT0] = 0xA1B2C3D4;
  for (const Case& c : cases) {
    ctx.cop0[kCop0Sr] = 0;
    ASSERT_EQ(psx_mem_must_interpret(c.address), 0);
    const uint64_t stores = psx_memory_map.bus_store_count;
    const uint32_t word = i_type(c.op, kT1, kT0, 0);
    ctx.gpr[kT1] = c.address;
    uint32_t next;
    EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, word, &next), 0);
    EXPECT_EQ(ram_word(c.address & ~3u), c.expected) << std::hex << c.op;
    EXPECT_EQ(psx_memory_map.bus_store_count, stores + 1) << std::hex << c.op;
    EXPECT_EQ(psx_mem_must_interpret(c.address), 1) << std::hex << c.op;

    ctx.cop0[kCop0Sr] = kSrIsolateCache;
    psx_store32(psx_mem_ram() + (c.address & 0xFFFC), 0);
    psx_interp_step(&ctx, 0x80100000, word, &next);
    EXPECT_EQ(ram_word(c.address & ~3u), 0u) << "isolated " << std::hex << c.op;
  }

  ctx.cop0[kCop0Sr] = 0;
  ctx.write32 = replaced_write32;
  ctx.gpr[kT1] = 0x80003000;
  uint32_t next;
  psx_interp_step(&ctx, 0x80100000, i_type(0x2B, kT1, kT0, 0), &next);
  EXPECT_EQ(replaced_write_address, 0x80003000u);
  EXPECT_EQ(ram_word(0x3000), 0u);
}

// The inline RAM store leaves the stray word stores to the bus's filter:
// a listed store to RAM word 0 is dropped, and counted, as the bus drops it;
// the same store from another pc, or a halfword, lands.
TEST_F(InterpTest, StrayWordStoresAreDroppedAsTheBusDropsThem) {
  struct Case {
    uint32_t op;
    uint32_t pc;
    bool dropped;
  };
  const Case cases[] = {
      {0x2B, 0x80012434, true},   // SW from a listed pc
      {0x2B, 0x80012438, false},  // SW from elsewhere
      {0x29, 0x80012434, false},  // SH: only word stores are filtered
  };
  psx_exec_set_entry_reached(1);
  ctx.cop0[kCop0Sr] = 0;
  ctx.gpr[kT0] = 0x1234ABCD;
  ctx.gpr[kT1] = 0x80000000;
  for (const Case& c : cases) {
    psx_store32(psx_mem_ram(), 0);
    const uint64_t stores = psx_memory_map.bus_store_count;
    uint32_t next;
    EXPECT_EQ(psx_interp_step(&ctx, c.pc, i_type(c.op, kT1, kT0, 0), &next), 0);
    const uint32_t stored = c.op == 0x2B ? 0x1234ABCDu : 0xABCDu;
    EXPECT_EQ(ram_word(0x80000000), c.dropped ? 0u : stored) << std::hex << c.op << " at " << c.pc;
    EXPECT_EQ(psx_memory_map.bus_store_count, stores + 1) << std::hex << c.op << " at " << c.pc;
  }
  psx_exec_set_entry_reached(0);
}

// ---- A backend the nested runs go to ----

struct BackendProbe {
  uint32_t run_pc = 0, run_epc = 0, run_cause = 0, resume_pc = 0;
  uint32_t until_pc = 0, until_stop = 0, callee_v0 = 0, leave_pc = 0;
  int runs = 0, untils = 0;
};
BackendProbe probe;

void probe_run(GuestContext* ctx, uint32_t pc) {
  ++probe.runs;
  probe.run_pc = pc;
  probe.run_epc = ctx->cop0[kCop0Epc];
  probe.run_cause = ctx->cop0[kCop0Cause];
  ctx->pc = probe.resume_pc;
}

void probe_run_until(GuestContext* ctx, uint32_t pc, uint32_t stop_pc) {
  ++probe.untils;
  probe.until_pc = pc;
  probe.until_stop = stop_pc;
  probe.run_epc = ctx->cop0[kCop0Epc];
  probe.run_cause = ctx->cop0[kCop0Cause];
  ctx->gpr[kV0] = probe.callee_v0;
  ctx->pc = probe.leave_pc;
}

const BiosImageInfo probe_image = {.image_id = "interp-probe"};
const BiosBackend probe_backend = {.image = &probe_image, .run = probe_run, .run_until = probe_run_until};

class InterpBackendTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    probe = {};
    ASSERT_EQ(psx_bios_backend_register(&probe_backend), 1);
    ASSERT_EQ(psx_bios_backend_activate(&probe_backend), 1);
  }
};

TEST_F(InterpBackendTest, JalRunsTheCalleeAndResumesAfterIt) {
  // Below the overlay region and not written by DMA: no code there is marked
  // for interpretation, so the backend runs the callee.
  put_code(0x80100000, {jal(0x80050000), addiu(kA0, 0, 5)});
  probe.callee_v0 = 42;
  uint32_t next;
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, jal(0x80050000), &next), 0);
  EXPECT_EQ(next, 0x80100008u);
  EXPECT_EQ(ctx.gpr[kV0], 42u);
  EXPECT_EQ(ctx.gpr[kA0], 5u) << "the delay slot ran before the call";
  EXPECT_EQ(probe.until_pc, 0x80050000u);
  EXPECT_EQ(probe.until_stop, 0x80100008u);

  // A callee that leaves a pc behind hands it to the caller.
  probe.leave_pc = 0x80060000;
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, jal(0x80050000), &next), 1);
  EXPECT_EQ(ctx.pc, 0x80060000u);

  // Inside the span the call is a plain transfer.
  psx_exec_set_guest_span(0x100000, 0x140000);
  int untils = probe.untils;
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, jal(0x80050000), &next), 1);
  EXPECT_EQ(ctx.pc, 0x80050000u);
  EXPECT_EQ(ctx.gpr[kRa], 0x80100008u);
  EXPECT_EQ(probe.untils, untils);
}

TEST_F(InterpBackendTest, JalrCallsIntoTheWatchWindowAreRecorded) {
  psx_exec_callret_lo = 0x80050000;
  psx_exec_callret_hi = 0x80050100;
  const uint32_t jalr_ra_t0 = r_type(kT0, 0, kRa, 0, 0x09);
  put_code(0x80100000, {jalr_ra_t0, kNop});
  probe.callee_v0 = 7;
  uint64_t before;
  psx_interp_callret_ring(&before);

  ctx.gpr[kT0] = 0x80050040;
  uint32_t next;
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, jalr_ra_t0, &next), 0);
  ctx.gpr[kT0] = 0x80060000;  // outside the window
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, jalr_ra_t0, &next), 0);

  uint64_t seq;
  const CallRetWatchEntry* ring = psx_interp_callret_ring(&seq);
  ASSERT_EQ(seq, before + 1);
  const CallRetWatchEntry& e = ring[before % kCallRetWatchEntries];
  EXPECT_EQ(e.target, 0x80050040u);
  EXPECT_EQ(e.caller_pc, 0x80100000u);
  EXPECT_EQ(e.ra, 0x80100008u);
  EXPECT_EQ(e.status, 13u) << "the backend ran the callee, which returned";
  EXPECT_EQ(e.next_pc, 0x80100008u);
  EXPECT_EQ(e.ret_v0, 7u);
  psx_exec_callret_lo = psx_exec_callret_hi = 0;
}

TEST_F(InterpBackendTest, SyscallInADelaySlotEntersWithTheBranchAsEpc) {
  put_code(0x80100000, {beq(0, 0, 16), syscall()});
  put_code(0x80000080, {jal(0x80050000)});  // the RAM vector holds a handler
  ctx.gpr[kA0] = 0x55;  // not a critical-section call: a guest exception
  probe.leave_pc = 0x80100200;  // the handler moves on elsewhere
  uint32_t next;
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, beq(0, 0, 16), &next), 1);
  EXPECT_EQ(probe.untils, 1);
  EXPECT_EQ(probe.until_pc, 0x80000080u);
  EXPECT_EQ(probe.until_stop, 0x80100004u) << "the run ends at the return after the SYSCALL";
  EXPECT_EQ(probe.run_epc, 0x80100000u);
  EXPECT_EQ(probe.run_cause & 0x8000007C, 0x80000020u);
  EXPECT_EQ(ctx.pc, 0x80100200u) << "the branch kept the pc the handler left";

  // Outside a slot: EPC is the SYSCALL itself and BD is clear; a handler
  // that returns after the SYSCALL ends the run there and the step goes on.
  probe.leave_pc = 0;
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100004, syscall(), &next), 1);
  EXPECT_EQ(probe.run_epc, 0x80100004u);
  EXPECT_EQ(probe.run_cause & 0x8000007C, 0x00000020u);
  EXPECT_EQ(ctx.pc, 0x80100008u);
}

// The handler runs after the MTC0 (EPC is the next instruction); where it
// leaves decides how the step ends.
TEST_F(InterpBackendTest, MtcZeroDeliversTheSoftwareInterruptAfterItself) {
  ctx.cop0[kCop0Sr] = 0x101;
  ctx.gpr[kT0] = 0x100;
  probe.resume_pc = 0x80100200;  // the handler moves on elsewhere
  uint32_t next;
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, mtc0(kT0, kCop0Cause), &next), 1);
  EXPECT_EQ(probe.runs, 1);
  EXPECT_EQ(probe.run_epc, 0x80100004u);
  EXPECT_EQ(ctx.pc, 0x80100200u);
}

TEST_F(InterpBackendTest, MtcZeroHandlerReturningToEpcContinuesAfterTheMtc) {
  ctx.cop0[kCop0Sr] = 0x101;
  ctx.gpr[kT0] = 0x100;
  probe.resume_pc = 0x80100004;
  uint32_t next;
  EXPECT_EQ(psx_interp_step(&ctx, 0x80100000, mtc0(kT0, kCop0Cause), &next), 0);
  EXPECT_EQ(probe.runs, 1);
  EXPECT_EQ(probe.run_epc, 0x80100004u);
  EXPECT_EQ(next, 0x80100004u);
}

}  // namespace
