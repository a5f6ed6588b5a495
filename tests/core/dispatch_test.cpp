/*
 * Feeds hand-assembled MIPS programs to psx_exec_dispatch and checks its answer, the pc it leaves
 * in ctx and the counters it moves. An answer of 0 means that nothing ran and the caller must turn
 * to psx_exec_no_static_code; 1 means the address was dealt with and ctx.pc says where to go on, 0
 * being the end. Programs that take several steps go through a loop over these two calls. Fatal
 * ends run in child processes, and the last test runs two guest threads under both schedulers
 * through a BIOS backend made of the same loop.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <tuple>
#include <string>

#include "core/core.h"
#include "machine_fixture.h"
#include "platform/print.h"

namespace {

constexpr uint32_t kOverlayCode = 0x800A0000;  // above the overlay region floor: always interpreted
constexpr uint32_t kNop = 0;
constexpr uint32_t kJrRa = 0x03E00008;
constexpr uint32_t kJrT0 = 0x01000008;
constexpr uint32_t kJrA0 = 0x00800008;
constexpr uint32_t kAddiuT1 = 0x25290001;      // addiu t1, t1, 1
constexpr uint32_t kCop3 = 0x4C000000;         // an opcode the interpreter refuses
// The code field starts at bit 6: 0x1C00 << 6 is 0x70000, and 0x0D is BREAK itself.
constexpr uint32_t kBreak1C00 = 0x0007000D;    // break 0x1C00
// J holds a word index of 26 bits, so 0x800A0000 becomes 0x08028000. The top four address bits are
// lost and come from the jump's own address: target and jump must share a 256 MB segment.
constexpr uint32_t jump(uint32_t target) { return 0x08000000 | ((target >> 2) & 0x03FFFFFF); }

class Dispatch : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The floor is a physical address: kOverlayCode, at 0xA0000, lies above it. Tests that need
    // other bounds set them after this.
    psx_mem_set_overlay_region_floor(0x98000);
    psx_mem_set_text_image_lo(0x10000);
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
      // The mask turns a guest address into an offset in the 2 MB of RAM, 0x80001000 into 0x1000,
      // as this writes through the host pointer and not the bus.
      psx_store32(psx_mem_ram() + (address & 0x1FFFFF), w);
      address += 4;
    }
  }
  // The BIOS dispatch loop as far as these programs need it: the dispatcher
  // for everything, and the no-code path for what it refuses.
  void run_from(uint32_t pc) {
    // Either call has to leave the next address in ctx.pc, since the loop reads nothing else; 0
    // ends it.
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

  // Raising the low end to 0x40000 puts the code at physical 0x20000 below the image yet above 64
  // KB, the range this case is about.
  psx_mem_set_text_image_lo(0x40000);
  code(0x80020000, {kJrRa, kNop});
  ctx.gpr[31] = 0x80001000;
  EXPECT_EQ(psx_exec_dispatch(&ctx, 0x80020000, 0), 1) << "between 64 KB and the image low end";
  EXPECT_EQ(ctx.pc, 0x80001000u);
  const DirtyPcStat* stat = psx_exec_dirty_pc_stat(0x80020000);
  ASSERT_NE(stat, nullptr);
  EXPECT_EQ(stat->hits, 1u);
  // Two words ran but one is counted: the jump and its delay slot count together.
  EXPECT_EQ(stat->insns, 1u);
  // The map has a bit for each instruction word, 32 to an element. Address 0x20000 is element
  // 0x400, bit 0.
  EXPECT_NE(psx_capture.entry[2][0x20000 >> 7] & (1u << ((0x20000 >> 2) & 31)), 0u) << "entered through KSEG0";
}

TEST_F(Dispatch, SentinelOutsideAHandlerEndsTheRun) {
  // The counters are compared as differences, so what ran before does not matter.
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
  // Once the ADDIU has run, answering 0 would have the caller handle the entry as if nothing had
  // happened. So the answer is 1 with pc 0, and last_pc names the refused word, not the entry.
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
  // The stop address is also the entry. Were it tested before the first instruction, t1 would stay
  // 0; it takes effect only when the jump comes back, after two additions.
  code(kOverlayCode, {kAddiuT1, kAddiuT1, jump(kOverlayCode), kNop});
  ctx.gpr[9] = 0;
  EXPECT_EQ(psx_exec_dispatch(&ctx, kOverlayCode, kOverlayCode), 1);
  EXPECT_EQ(ctx.gpr[9], 2u) << "ran once round the loop";
  EXPECT_EQ(ctx.pc, kOverlayCode);
}

TEST_F(Dispatch, EndlessInterpretedLoopYieldsAtTheGuard) {
  // Nothing in this loop ends it. The guard gives up after 500000 rounds, but unlike a refusal it
  // leaves a pc from which the run can go on.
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
  // Each child is a fresh process, so a limit set up in this one cannot carry over into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both values must trip by depth 33. A limit of 64 would let that depth pass, so "0x40" does not
  // count as hexadecimal here.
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
  // Without the variable even depth 256 goes through.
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
  // The page has to stay unmarked: the dispatcher then refuses 0x80001000, and the no-code path
  // follows the jump through a0. Placed with code(), the words would go through the bus like any
  // guest store.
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
  // A search from position 0 that yields 0 is a prefix test; the register values after "ra=" are
  // left open.
  EXPECT_EQ(crash_line(dir).rfind("FAIL-FAST unknown dispatch: addr=0x80001100 phys=0x00001100 ra=", 0), 0u);
}

}  // namespace

// ---- Interpreted guest threads switching through SYSCALL ----

// A BIOS backend whose run entry dispatches every pc, as the BIOS module's
// dispatch loop does for code outside its table.
void dispatching_run(GuestContext* c, uint32_t pc) {
  // The depth counts this loop as one level of dispatch while it runs, so any new way out must
  // lower it again.
  ++psx_exec.dispatch_depth;
  while (pc != 0) {
    if (!psx_exec_dispatch(c, pc, 0)) psx_exec_no_static_code(c, pc, pc & 0x1FFFFFFF);
    pc = c->pc;
  }
  --psx_exec.dispatch_depth;
}
const BiosImageInfo kDispatchingImage = {0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, 0, 0, "", "DISPATCHING", 0, 0};
const BiosBackend kDispatchingBackend = {&kDispatchingImage, dispatching_run, nullptr, nullptr, 0, nullptr, 0};

// The routine adds 4 to the count before storing, so the first entry lands at kLog + 4. The count
// must start at 0.
constexpr uint32_t kLog = 0x80100000;  // word 0: bytes used; entries follow
constexpr uint32_t kLogRoutine = 0x800A0200;
constexpr uint32_t kChangeThread = 0x800A0100;
constexpr uint32_t jal(uint32_t target) { return 0x0C000000 | ((target >> 2) & 0x03FFFFFF); }
// ADDIU sign-extends, so only values below 0x8000 arrive unchanged.
constexpr uint32_t addiu_zero(uint32_t rt, uint32_t value) { return 0x24000000 | (rt << 16) | (value & 0xFFFF); }
constexpr uint32_t kA1 = 5, kA2 = 6, kS0 = 16;
constexpr uint32_t kLogS0 = 0x02003021;  // addu a2, s0, zero
// Ends a thread by going to pc 0. The threads never return through ra, which each JAL overwrites,
// and so need not save it.
constexpr uint32_t kJrZero = 0x00000008;

TEST_F(Dispatch, InterpretedThreadsSwitchAlikeInBothSchedulerModes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(psx_bios_backend_activate(&kDispatchingBackend), 1);
  // log(a2): appends a2 to the log.
  code(kLogRoutine, {0x3C088010, 0x8D090000, kNop, 0x25290004, 0xAD090000, 0x01284821, 0xAD260000, kJrRa, kNop});
  // ChangeThread(a1): syscall 3.
  code(kChangeThread, {addiu_zero(4, 3), 0x0000000C, kJrRa, kNop});
  // Thread A: log A1; switch to B; log its own s0; switch to B; log A3; end.
  code(0x800A0000, {addiu_zero(kS0, 0xA0), addiu_zero(kA2, 0xA1), jal(kLogRoutine), kNop,
                    addiu_zero(kA1, 0x10C0), jal(kChangeThread), kNop, kLogS0, jal(kLogRoutine), kNop,
                    addiu_zero(kA1, 0x10C0), jal(kChangeThread), kNop, addiu_zero(kA2, 0xA3), jal(kLogRoutine), kNop,
                    kJrZero, kNop});
  // Thread B: log B1; switch to A; log its own s0; end (A runs on).
  code(0x800A0080, {addiu_zero(kS0, 0xB0), addiu_zero(kA2, 0xB1), jal(kLogRoutine), kNop,
                    addiu_zero(kA1, 0x1000), jal(kChangeThread), kNop, kLogS0, jal(kLogRoutine), kNop, kJrZero, kNop});
  // The kernel's tables: 0x108 points to the process block at 0x200, whose first word names the
  // current thread's TCB; 0x110 and 0x114 give the base and byte size of the TCB table. B's TCB at
  // 0x10C0 must be the table's second entry.
  psx_mem_write32(0x108, 0x200);
  psx_mem_write32(0x110, 0x1000);
  psx_mem_write32(0x114, 2 * kTcbBytes);
  psx_mem_write32(0x200, 0x1000);
  // In a TCB the registers start at offset 8, four bytes each, so sp (29) is at 124; the resume
  // address is at 136. Each thread has a stack of its own.
  for (auto [tcb, entry, sp] : {std::tuple{0x1000u, 0x800A0000u, 0x801FF000u}, std::tuple{0x10C0u, 0x800A0080u, 0x801FE000u}}) {
    psx_mem_write32(tcb, kTcbInUse);
    psx_mem_write32(tcb + 136, entry);
    psx_mem_write32(tcb + 8 + 4 * 29, sp);
  }
  // A logs A1 and switches; B logs B1 and switches back; A logs its s0, A0, and switches; B logs
  // B0 and ends; A resumes and logs A3. A0 and B0 come out right only if each switch saves and
  // restores s0. A runs last, hence current=1000.
  for (int hle : {1, 0}) {
    EXPECT_EXIT(
        {
          psx_hle_scheduler_set_default(hle);
          if (psx_hle_scheduler_enabled() != hle) std::exit(3);
          psx_guest_run(&ctx);
          std::string line;
          for (uint32_t i = 4; i <= psx_mem_read32(kLog); i += 4)
            line += platform_sprintf("%02X ", psx_mem_read32(kLog + i));
          platform_print_text(PlatformStream::err,
                              line + platform_sprintf("current=%04X\n", psx_guest_current_tcb(&ctx)));
          std::exit(0);
        },
        testing::ExitedWithCode(0), "A1 B1 A0 B0 A3 current=1000\n")
        << (hle ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  }
}
