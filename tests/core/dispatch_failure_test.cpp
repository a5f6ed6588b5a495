/*
 * Calls the handler for addresses without static code, and the exception reporters, straight on
 * the fixture's ctx, with short MIPS sequences put in RAM for the handler to read. Targets it can
 * resolve come back in ctx.pc. The fatal ends run in a child process, which first changes to the
 * test's own directory, so that the parent can read the psx_crash.txt left there once the child is
 * gone.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/core.h"
#include "machine_fixture.h"

namespace {

using DispatchFailure = MachineTest;

// Reads the whole file. One that was never written gives an empty string, so the comparisons fail
// rather than the read. The name is appended directly, so dir must end in a slash.
std::string crash_text(const std::string& dir) {
  std::ifstream crash(dir + "psx_crash.txt");
  return std::string(std::istreambuf_iterator<char>(crash), {});
}

void put(uint32_t address, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    psx_mem_write32(address, w);
    address += 4;
  }
}

TEST_F(DispatchFailure, TrampolinesAreFollowed) {
  put(0x80010000, {0x08004400});  // j 0x80011000
  psx_exec_no_static_code(&ctx, 0x80010000, 0x10000);
  EXPECT_EQ(ctx.pc, 0x80011000u);

  // ADDIU sign-extends its half: 0x80020000 - 0x8000 = 0x80018000. Joining the halves with OR
  // would give 0x80028000.
  put(0x80010100, {0x3C088002, 0x25088000, 0x01000008, 0});  // lui t0; addiu t0, -0x8000; jr t0
  psx_exec_no_static_code(&ctx, 0x80010100, 0x10100);
  EXPECT_EQ(ctx.pc, 0x80018000u);

  // The delay slot overwrites the very register the jump reads, so the target has to be taken
  // first: pc gets 0xB0 and t1 ends as 12.
  put(0x80010200, {0x240900B0, 0x01200008, 0x2409000C});  // addiu t1, zero, 0xB0; jr t1; addiu t1, zero, 12
  psx_exec_no_static_code(&ctx, 0x80010200, 0x10200);
  EXPECT_EQ(ctx.pc, 0xB0u);
  EXPECT_EQ(ctx.gpr[9], 12u) << "the delay-slot ADDIU of this form is executed";

  // lui t0, 0x8002; ori t0, 0x4000; sll t2, a0, 2; addu t0, t0, t2; lw t0, 0(t0); jr t0
  put(0x80010300, {0x3C088002, 0x35084000, 0x00045080, 0x010A4021, 0x8D080000, 0x01000008});
  put(0x80024000, {0x80030000, 0x80030100, 0x80030200});
  // Index 2 is shifted to byte offset 8, and the word at 0x80024008 is 0x80030200.
  ctx.gpr[4] = 2;
  psx_exec_no_static_code(&ctx, 0x80010300, 0x10300);
  EXPECT_EQ(ctx.pc, 0x80030200u) << "jump-table entry a0";

  // A value other than 0 beforehand shows that the call itself clears pc.
  ctx.pc = 0x1234;
  psx_exec_no_static_code(&ctx, 0, 0);
  EXPECT_EQ(ctx.pc, 0u) << "pc 0 ends quietly";
}

TEST_F(DispatchFailure, UnknownTargetFailsFast) {
  std::string dir = test_own_dir();
  ctx.gpr[31] = 0x80012345;
  ctx.gpr[4] = 0xA;
  ctx.gpr[5] = 0xB;
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        psx_exec_no_static_code(&ctx, 0x80050000, 0x50000);
      },
      testing::ExitedWithCode(1), "FAIL-FAST unknown dispatch: addr=0x80050000 phys=0x00050000");
  EXPECT_EQ(crash_text(dir),
            "FAIL-FAST unknown dispatch: addr=0x80050000 phys=0x00050000 ra=0x80012345 a0=0x0000000A a1=0x0000000B "
            "— see psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it — "
            "recompiler/seeds/ — and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n\n");
}

TEST_F(DispatchFailure, UnknownTargetIsSurvivedWhenFailFastIsOff) {
  // This style starts the test program afresh for the child instead of forking the present
  // process. Exit code 0 means the call returned with pc 0, and 3 that it returned with another
  // pc.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        ctx.pc = 0x1234;
        psx_exec_no_static_code(&ctx, 0x80050000, 0x50000);
        std::exit(ctx.pc == 0 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(DispatchFailure, MisalignedTargetReportsToStderrAndTheCrashFile) {
  std::string dir = test_own_dir();
  // Plants the misaligned address for the report's RAM scan to find; the aligned form is stored
  // nowhere, which gives the "not found" text below.
  psx_mem_write32(0x80040000, 0x80010002);
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        psx_exec_no_static_code(&ctx, 0x80010002, 0x10002);
      },
      testing::ExitedWithCode(1), "DISPATCH FATAL: misaligned target 0x80010002\n  aligned form: 0x80010000");
  std::string text = crash_text(dir);
  EXPECT_EQ(text.substr(0, text.find('\n')), "DISPATCH FATAL: misaligned target 0x80010002");
  EXPECT_NE(text.find("dispatch_tail (last 0 of 0):"), std::string::npos);
  EXPECT_NE(text.find("RAM[0x80040000] = 0x80010002"), std::string::npos);
  EXPECT_NE(text.find("RAM scan for 0x80010000:\n    (not found in live PSX RAM)"), std::string::npos);
}

TEST_F(DispatchFailure, BreakAndOverflowAreFatal) {
  std::string dir = test_own_dir();
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        psx_exc_break(&ctx, 0x1C00, 0x80010010);
      },
      testing::ExitedWithCode(1), "BREAK @ PC=0x80010010, code=0x01C00");
  EXPECT_EQ(crash_text(dir), "BREAK @ PC=0x80010010, code=0x01C00\n");
  // The overflow reporter is passed no address, so its message takes the PC from ctx; the other
  // two get theirs as an argument.
  ctx.pc = 0x80010020;
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        psx_exc_overflow(&ctx);
      },
      testing::ExitedWithCode(1), "OVERFLOW @ PC=0x80010020");
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        psx_exc_address_error(&ctx, 0x80010003, 0x80010024);
      },
      testing::ExitedWithCode(1), "ADEL: addr=0x80010003 PC=0x80010024 .*\\(hit #1\\)");
}

}  // namespace
