#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/core.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t kOverlayCode = 0x800A0000;  // above the overlay region floor: always interpreted
constexpr uint32_t kNop = 0;
constexpr uint32_t kJrRa = 0x03E00008;
constexpr uint32_t kJrT0 = 0x01000008;
constexpr uint32_t kJrA0 = 0x00800008;
constexpr uint32_t kAddiuT1 = 0x25290001;      // addiu t1, t1, 1
constexpr uint32_t kCop3 = 0x4C000000;         // an opcode the interpreter refuses
constexpr uint32_t kBreak1C00 = 0x0007000D;    // break 0x1C00
constexpr uint32_t jump(uint32_t target) { return 0x08000000 | ((target >> 2) & 0x03FFFFFF); }

class Dispatch : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    psx_overlay_region_floor = 0x98000;
    psx_text_image_lo = 0x10000;
    psx_exec_set_guest_span(0, 0);
  }
  void code(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      psx_mem_write32(address, w);
      address += 4;
    }
  }
  // Words placed the way the BIOS copies the kernel: no store marks the page.
  void kernel_code(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      psx_store32(psx_mem_ram() + (address & 0x1FFFFF), w);
      address += 4;
    }
  }
  // The BIOS dispatch loop as far as these programs need it: the dispatcher
  // for everything, and the no-code path for what it refuses.
  void run_from(uint32_t pc) {
    while (pc != 0) {
      if (!psx_exec_dispatch(&ctx, pc, 0)) psx_exec_no_static_code(&ctx, pc, pc & 0x1FFFFFFF);
      pc = ctx.pc;
    }
  }
};

std::string crash_line(const std::string& dir) {
  std::ifstream crash(dir + "psx_crash.txt");
  std::string line;
  std::getline(crash, line);
  return line;
}

TEST_F(Dispatch, WhatIsInterpretedAndWhatIsRefused) {
  EXPECT_EQ(psx_exec_dispatch(&ctx, 0x80001000, 0), 0) << "a clean kernel page with no static code";
  EXPECT_EQ(psx_exec_interp_active(), 0);
  EXPECT_EQ(psx_exec_phase(), uint32_t(kPhaseHost));

  psx_text_image_lo = 0x40000;
  code(0x80020000, {kJrRa, kNop});
  ctx.gpr[31] = 0x80001000;
  EXPECT_EQ(psx_exec_dispatch(&ctx, 0x80020000, 0), 1) << "between 64 KB and the image low end";
  EXPECT_EQ(ctx.pc, 0x80001000u);
  const DirtyPcStat* stat = psx_exec_dirty_pc_stat(0x80020000);
  ASSERT_NE(stat, nullptr);
  EXPECT_EQ(stat->hits, 1u);
  EXPECT_EQ(stat->insns, 1u);
  EXPECT_NE(psx_capture.entry[2][0x20000 >> 7] & (1u << ((0x20000 >> 2) & 31)), 0u) << "entered through KSEG0";
}

TEST_F(Dispatch, SentinelOutsideAHandlerEndsTheRun) {
  uint64_t traps = psx_exec_stats.reach_traps;
  uint64_t zero = psx_exec_stats.pczero_count;
  ctx.pc = 0x1234;
  EXPECT_EQ(psx_exec_dispatch(&ctx, kExceptionReturnSentinel, 0), 1);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(psx_exec_stats.reach_traps, traps + 1);
  EXPECT_EQ(psx_exec_stats.pczero_count, zero + 1);
  EXPECT_EQ(psx_exec_stats.pczero_seen, 1);
}

TEST_F(Dispatch, RefusalFirstOrMidway) {
  code(kOverlayCode, {kCop3});
  EXPECT_EQ(psx_exec_dispatch(&ctx, kOverlayCode, 0), 0) << "nothing ran";
  uint64_t midblock = psx_exec_midblock.midblock;
  code(kOverlayCode, {kAddiuT1, kCop3});
  ctx.gpr[9] = 0;
  EXPECT_EQ(psx_exec_dispatch(&ctx, kOverlayCode, 0), 1);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(ctx.gpr[9], 1u);
  EXPECT_EQ(psx_exec_midblock.midblock, midblock + 1);
  EXPECT_EQ(psx_exec_midblock.last_pc, kOverlayCode + 4);
  EXPECT_STREQ(psx_exec_midblock.reason, "primary opcode");
}

TEST_F(Dispatch, StopPcAtTheEntryIsNotAStopAtEntry) {
  code(kOverlayCode, {kAddiuT1, kAddiuT1, jump(kOverlayCode), kNop});
  ctx.gpr[9] = 0;
  EXPECT_EQ(psx_exec_dispatch(&ctx, kOverlayCode, kOverlayCode), 1);
  EXPECT_EQ(ctx.gpr[9], 2u) << "ran once round the loop";
  EXPECT_EQ(ctx.pc, kOverlayCode);
}

TEST_F(Dispatch, EndlessInterpretedLoopYieldsAtTheGuard) {
  code(kOverlayCode, {kAddiuT1, jump(kOverlayCode), kNop});
  uint64_t yields = psx_exec_stats.dirty_ram_guard_yields;
  ctx.gpr[9] = 0;
  EXPECT_EQ(psx_exec_dispatch(&ctx, kOverlayCode, 0), 1);
  EXPECT_EQ(psx_exec_stats.dirty_ram_guard_yields, yields + 1);
  EXPECT_STREQ(psx_exec_midblock.reason, "instruction guard");
  EXPECT_EQ(ctx.pc, kOverlayCode) << "the next instruction after the last one run";
  EXPECT_EQ(ctx.gpr[9], 500000u);
}

TEST_F(Dispatch, RecursionLimitFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* value : {"10", "0x40"}) {
    EXPECT_EXIT(
        {
          setenv("PSX_RECURSION_LIMIT", value, 1);
          psx_exec.dispatch_depth = 32;
          psx_exec_dispatch(&ctx, 0x80001000, 0);
          psx_exec.dispatch_depth = 33;
          psx_exec_dispatch(&ctx, 0x80001000, 0);
          std::exit(0);
        },
        testing::ExitedWithCode(1), "dispatch recursion guard tripped")
        << value;
  }
  EXPECT_EXIT(
      {
        unsetenv("PSX_RECURSION_LIMIT");
        psx_exec.dispatch_depth = 256;
        psx_exec_dispatch(&ctx, 0x80001000, 0);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// ---- Fatal ends of interpreted code ----

TEST_F(Dispatch, InterpretedBreakWritesTheCrashLine) {
  std::string dir = test_own_dir();
  code(kOverlayCode, {kAddiuT1, kBreak1C00});
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        run_from(kOverlayCode);
      },
      testing::ExitedWithCode(1), "BREAK @ PC=0x800A0004, code=0x01C00");
  EXPECT_EQ(crash_line(dir), "BREAK @ PC=0x800A0004, code=0x01C00");
}

TEST_F(Dispatch, MisalignedJumpTargetWritesTheCrashLine) {
  std::string dir = test_own_dir();
  // Interpreted code jumps into the kernel area, where a trampoline sends it on
  // through a0 to a misaligned address.
  code(kOverlayCode, {0x3C088000, 0x35081000, kJrT0, kNop});  // lui t0, 0x8000; ori t0, 0x1000; jr t0
  kernel_code(0x80001000, {kJrA0, kNop});
  ctx.gpr[4] = 0x80020002;
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        run_from(kOverlayCode);
      },
      testing::ExitedWithCode(1), "DISPATCH FATAL: misaligned target 0x80020002");
  EXPECT_EQ(crash_line(dir), "DISPATCH FATAL: misaligned target 0x80020002");
}

TEST_F(Dispatch, UnknownDispatchFailsFast) {
  std::string dir = test_own_dir();
  code(kOverlayCode, {0x3C088000, 0x35081100, kJrT0, kNop});  // jr to 0x80001100: no code there
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        run_from(kOverlayCode);
      },
      testing::ExitedWithCode(1), "FAIL-FAST unknown dispatch: addr=0x80001100 phys=0x00001100");
  EXPECT_EQ(crash_line(dir).rfind("FAIL-FAST unknown dispatch: addr=0x80001100 phys=0x00001100 ra=", 0), 0u);
}

}  // namespace
