/*
 * Drives the run loop, the SYSCALL handling and the thread switches with small host functions
 * registered at guest addresses in guest_program. Each function logs to a shared trace and leaves
 * the next address in pc, where 0 ends the run, so the trace shows the order of execution. Thread
 * tests first write a process block and TCBs into guest memory, then register the functions, then
 * start the run. Cases that end the process, or need a scheduler mode of their own, run in a child
 * through EXPECT_EXIT and are judged by exit code and stderr.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/core.h"
#include "guest_program.h"
#include "machine_fixture.h"
#include "platform/print.h"

namespace {

// Guest addresses of the miniature kernel. The TCBs lie back to back, so a valid TCB address is
// the table base plus a whole multiple of kTcbBytes.
constexpr uint32_t kProcessBlock = 0x200;
constexpr uint32_t kTcbTable = 0x1000;
constexpr uint32_t kTcbA = kTcbTable;
constexpr uint32_t kTcbB = kTcbTable + kTcbBytes;
constexpr uint32_t kChangeThreadStub = 0x80001F00;

// guest_program is a global that outlives a test, so its functions and trace are cleared before
// each one. The backend is activated after the base fixture has set up, and a refusal stops the
// test there.
class GuestRun : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    guest_program.reset();
    ASSERT_EQ(psx_bios_backend_activate(&guest_program_backend), 1);
  }

  // A kernel with a process block and two threads A and B, A current.
  void two_threads(uint32_t entry_a, uint32_t entry_b) {
    // Low memory holds the pointer to the process block at 0x108, the TCB table base at 0x110 and
    // the table size in bytes at 0x114. The table has room for four TCBs, of which two are filled
    // in. The first word of the process block points to the current TCB.
    psx_mem_write32(0x108, kProcessBlock);
    psx_mem_write32(0x110, kTcbTable);
    psx_mem_write32(0x114, 4 * kTcbBytes);
    psx_mem_write32(kProcessBlock, kTcbA);
    for (auto [tcb, entry, sp] : {std::tuple{kTcbA, entry_a, 0x801FF000u}, std::tuple{kTcbB, entry_b, 0x801FE000u}}) {
      psx_mem_write32(tcb, kTcbInUse);
      // Registers start at offset 8, four bytes each, so the resume pc at 136 follows register 31.
      // Register 29 is the stack pointer, and the two values differ so that the trace shows whose
      // context is loaded.
      psx_mem_write32(tcb + 136, entry);
      psx_mem_write32(tcb + 8 + 4 * 29, sp);
    }
  }
};

// The directory is joined to the file name as it is, so it must end with a separator. Without a
// crash file the result is an empty string, which fails the comparison.
std::string crash_line(const std::string& dir) {
  std::ifstream crash(dir + "psx_crash.txt");
  std::string line;
  std::getline(crash, line);
  return line;
}

// ---- Run loop ----

TEST_F(GuestRun, ColdStartRunsFromTheContextPc) {
  // No process block is written, so the run starts from the context's own pc, here the reset
  // vector.
  guest_program.add(kBiosResetVector, [](GuestContext* c) {
    guest_program.log("reset ", 0);
    c->pc = 0;
  });
  psx_guest_run(&ctx);
  EXPECT_STREQ(guest_program.trace, "reset ");
  EXPECT_EQ(psx_guest_run_state.state, uint32_t(kRunStateEnded));
  EXPECT_EQ(psx_guest_run_state.running, 0);
}

TEST_F(GuestRun, CurrentTcbOutsideTheTableIsIgnored) {
  two_threads(0x80002000, 0x80003000);
  // Neither thread entry has a function, so starting through a TCB would abort the run. Only the
  // reset vector can produce the expected trace.
  psx_mem_write32(kProcessBlock, kTcbA + 4);  // not a whole TCB from the base
  guest_program.add(kBiosResetVector, [](GuestContext* c) {
    guest_program.log("context ", 0);
    c->pc = 0;
  });
  psx_guest_run(&ctx);
  EXPECT_STREQ(guest_program.trace, "context ");
}

TEST_F(GuestRun, RestartAndExitJumpBackIntoTheLoop) {
  guest_program.add(kBiosResetVector, [](GuestContext* c) {
    guest_program.log("boot ", 0);
    psx_scheduler.batch = 7;  // lost by the jump
    c->gpr[29] = 0x801FFF00;
    // Leaves this function by a jump and does not come back, which is why no pc is set here. The 7
    // batched cycles are dropped and not added to the clock, as the unchanged psx_sched_now()
    // shows at the end.
    psx_guest_restart_at(0x80010000);
  });
  guest_program.add(0x80010000, [](GuestContext* c) {
    guest_program.log("restored batch=%u ", psx_scheduler.batch);
    guest_program.log("restarted=%u ", psx_guest_restarted());
    c->pc = 0x80010004;
  });
  guest_program.add(0x80010004, [](GuestContext*) { psx_guest_request_exit(); });
  uint64_t before = psx_sched_now();
  psx_guest_run(&ctx);
  EXPECT_STREQ(guest_program.trace, "boot restored batch=0 restarted=1 ");
  EXPECT_EQ(psx_guest_run_state.state, uint32_t(kRunStateExitRequested));
  EXPECT_EQ(psx_guest_exit_requested(), 1);
  EXPECT_EQ(psx_sched_now(), before);
  // Both flags stay set after the run, so they are cleared here for the tests that follow.
  psx_guest_clear_exit_request();
  psx_guest_clear_restarted();
}

// Address 0 is the value that ends a run, so it cannot also be a place to resume a thread. The
// loop must stop with a message and not take it for a finished run.
TEST_F(GuestRun, SentinelResumePcInTheCurrentThreadIsFatal) {
  two_threads(0, 0x80003000);
  // The directory is created in the parent, and only the child changes into it. The crash file
  // therefore lands where the parent can read it, and the parent's working directory stays the
  // same. Exit code 2 sets a failed chdir apart from the expected 1.
  std::string dir = test_own_dir();
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        psx_guest_run(&ctx);
      },
      testing::ExitedWithCode(1), "scheduler: TCB 0x00001000 has non-dispatchable resume PC 0x00000000");
  EXPECT_EQ(crash_line(dir), "scheduler: TCB 0x00001000 has non-dispatchable resume PC 0x00000000");
}

// ---- System calls ----

TEST_F(GuestRun, CriticalSections) {
  ctx.cop0[kCop0Sr] = kSrIec;
  // Register 4 selects the call. Selector 1 turns interrupts off and reports in register 2 whether
  // they were on, so the second call gives 0.
  ctx.gpr[4] = 1;
  EXPECT_EQ(psx_exc_syscall(&ctx, 0), 0);
  EXPECT_EQ(ctx.gpr[2], 1u);
  EXPECT_EQ(ctx.cop0[kCop0Sr] & kSrIec, 0u);
  EXPECT_EQ(psx_exc_syscall(&ctx, 0), 0);
  EXPECT_EQ(ctx.gpr[2], 0u) << "interrupts were already off";

  ctx.gpr[4] = 2;
  ctx.cop0[kCop0Sr] = kSrIec | kSrIm2;
  EXPECT_EQ(psx_exc_syscall(&ctx, 0), 0);
  EXPECT_EQ(ctx.cop0[kCop0Sr], kSrIec | kSrIm2);
  EXPECT_EQ(ctx.pc, 0u);
}

TEST_F(GuestRun, ChangeThreadWithoutAProcessBlockReturnsToEpc) {
  ctx.gpr[4] = 3;
  ctx.gpr[5] = kTcbB;
  ctx.cop0[kCop0Epc] = 0x80012340;
  ctx.cop0[kCop0Sr] = 0x3C;  // two pushed levels
  // A result of 1 means that ctx.pc already holds the address to go on from. With 0 the caller
  // continues by itself, as the ChangeThread stub does by going to register 31.
  EXPECT_EQ(psx_exc_syscall(&ctx, 0), 1);
  EXPECT_EQ(ctx.pc, 0x80012340u);
  // The pop copies bits 2 to 5 down to bits 0 to 3, giving 0x0F, and leaves 0x30 in place:
  // together 0x3F.
  EXPECT_EQ(ctx.cop0[kCop0Sr], 0x3Fu) << "popped, keeping bits 4 and 5";
}

TEST_F(GuestRun, ChangeThreadToTheRunningThreadReturnsAtOnce) {
  two_threads(0x80002000, 0x80003000);
  ctx.gpr[4] = 3;
  ctx.gpr[5] = kTcbA;
  ctx.pc = 0x80001F00;
  EXPECT_EQ(psx_exc_syscall(&ctx, 0), 0);
  EXPECT_EQ(ctx.pc, 0u);
}

TEST_F(GuestRun, OtherSystemCallsEnterTheExceptionVector) {
  // A nonzero word at the vector counts as an installed handler. The second half of the test
  // clears it to reach the fatal path.
  psx_mem_write32(0x80000080, 0x3C1A8000);
  guest_program.add(0x80000080, [](GuestContext* c) {
    guest_program.log("vector epc=%08X ", c->cop0[kCop0Epc]);
    // The mask keeps the exception code field; code 8, a system call, reads as 0x20 there.
    guest_program.log("cause=%02X ", c->cop0[kCop0Cause] & 0x7C);
    c->pc = 0;
  });
  ctx.cop0[kCop0Sr] = 0x1;
  ctx.gpr[4] = 7;
  ctx.pc = 0x80001234;
  EXPECT_EQ(psx_exc_syscall(&ctx, 0), 1);
  EXPECT_STREQ(guest_program.trace, "vector epc=80001234 cause=20 ");
  EXPECT_EQ(ctx.cop0[kCop0Sr], 0x4u) << "the mode stack was pushed";
  EXPECT_EQ(ctx.pc, 0x80001238u) << "the caller goes on after the SYSCALL";

  std::string dir = test_own_dir();
  psx_mem_write32(0x80000080, 0);
  // The first call moved pc on to 0x80001238, so it is set again for the address in the message.
  ctx.pc = 0x80001234;
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        psx_exc_syscall(&ctx, 0);
      },
      testing::ExitedWithCode(1), "SYSCALL 7 with no handler @ PC=0x80001234");
  EXPECT_EQ(crash_line(dir), "SYSCALL 7 with no handler @ PC=0x80001234");
}

// ---- Two threads switching through ChangeThread, in both modes ----

void change_thread_to(GuestContext* c, uint32_t target, uint32_t return_pc) {
  c->gpr[4] = 3;
  c->gpr[5] = target;
  c->gpr[31] = return_pc;
  c->pc = kChangeThreadStub;
}

void add_two_thread_program() {
  // syscall; jr ra
  guest_program.add(kChangeThreadStub, [](GuestContext* c) {
    if (psx_exc_syscall(c, 0) == 0) c->pc = c->gpr[31];
  });
  guest_program.add(0x80002000, [](GuestContext* c) {
    guest_program.log("A1 sp=%08X; ", c->gpr[29]);
    // Each thread puts its own mark in register 16. A2 must still read A0 although B has written
    // B0 in between, which shows that the switch saves and restores registers per thread.
    c->gpr[16] = 0xA0;
    change_thread_to(c, kTcbB, 0x80002010);
  });
  guest_program.add(0x80002010, [](GuestContext* c) {
    guest_program.log("A2 s0=%02X; ", c->gpr[16]);
    // B was suspended with 0x80003010 as its return address, so this switch continues it at B2 and
    // not at its entry.
    change_thread_to(c, kTcbB, 0x80002020);
  });
  guest_program.add(0x80002020, [](GuestContext* c) {
    guest_program.log("A3 s0=%02X sp=", c->gpr[16]);
    guest_program.log("%08X; ", c->gpr[29]);
    c->pc = 0;
  });
  guest_program.add(0x80003000, [](GuestContext* c) {
    guest_program.log("B1 sp=%08X; ", c->gpr[29]);
    c->gpr[16] = 0xB0;
    change_thread_to(c, kTcbA, 0x80003010);
  });
  guest_program.add(0x80003010, [](GuestContext* c) {
    guest_program.log("B2 s0=%02X; ", c->gpr[16]);
    c->pc = 0;  // B's run ends: A continues
  });
}

constexpr const char* kTwoThreadTrace =
    "A1 sp=801FF000; B1 sp=801FE000; A2 s0=A0; B2 s0=B0; A3 s0=A0 sp=801FF000; current=00001000";

// The scheduler mode is decided once per process: each mode runs in a fresh child.
TEST_F(GuestRun, TwoThreadsGiveTheSameTraceInBothSchedulerModes) {
  // The threadsafe style runs the test binary again for each child, so no scheduler mode has been
  // decided before the child sets its default. Exit code 3 reports that the wanted mode did not
  // take effect.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  two_threads(0x80002000, 0x80003000);
  add_two_thread_program();
  for (int hle : {1, 0}) {
    EXPECT_EXIT(
        {
          psx_hle_scheduler_set_default(hle);
          if (psx_hle_scheduler_enabled() != hle) std::exit(3);
          psx_guest_run(&ctx);
          guest_program.log("current=%08X", psx_guest_current_tcb(&ctx));
          platform_print_stderr("%s\n", guest_program.trace);
          std::exit(0);
        },
        testing::ExitedWithCode(0), kTwoThreadTrace)
        << (hle ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  }
}

// Translated code still holds its block's cycles in the batch when it makes
// the call; the interpreter may have folded them at an event deadline. The
// switch folds them, so both cost the same.
TEST_F(GuestRun, ChangeThreadKeepsTheBatchedCycles) {
  two_threads(0x80002000, 0x80003000);
  guest_program.add(kChangeThreadStub, [](GuestContext* c) {
    if (psx_exc_syscall(c, 0) == 0) c->pc = c->gpr[31];
  });
  guest_program.add(0x80002000, [](GuestContext* c) {
    // Five cycles not yet added to the clock. The switch must add them exactly once: B starts with
    // an empty batch, and the whole run costs 5.
    psx_scheduler.batch = 5;
    change_thread_to(c, kTcbB, 0x80002010);
  });
  guest_program.add(0x80002010, [](GuestContext* c) { c->pc = 0; });
  guest_program.add(0x80003000, [](GuestContext* c) {
    guest_program.log("B batch=%u", psx_scheduler.batch);
    c->pc = 0;
  });
  const uint64_t before = psx_sched_now();
  psx_guest_run(&ctx);
  EXPECT_STREQ(guest_program.trace, "B batch=0");
  EXPECT_EQ(psx_sched_now() - before, 5u);
}

// A thread whose run ended starts again from its TCB when switched to again
// (in fiber mode on a new fiber).
TEST_F(GuestRun, EndedThreadRestartsWhenSwitchedToAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  two_threads(0x80002000, 0x80003000);
  guest_program.add(kChangeThreadStub, [](GuestContext* c) {
    if (psx_exc_syscall(c, 0) == 0) c->pc = c->gpr[31];
  });
  guest_program.add(0x80002000, [](GuestContext* c) {
    guest_program.log("A1; ", 0);
    change_thread_to(c, kTcbB, 0x80002010);
  });
  guest_program.add(0x80002010, [](GuestContext* c) {
    guest_program.log("A2; ", 0);
    change_thread_to(c, kTcbB, 0x80002020);
  });
  guest_program.add(0x80002020, [](GuestContext* c) {
    guest_program.log("A3; ", 0);
    c->pc = 0;
  });
  // B ends its run without switching back, so the second switch finds no suspended state and
  // enters here again. That is why B1 appears twice in the trace.
  guest_program.add(0x80003000, [](GuestContext* c) {
    guest_program.log("B1; ", 0);
    c->pc = 0;
  });
  for (int hle : {1, 0}) {
    EXPECT_EXIT(
        {
          psx_hle_scheduler_set_default(hle);
          psx_guest_run(&ctx);
          platform_print_stderr("%s\n", guest_program.trace);
          std::exit(0);
        },
        testing::ExitedWithCode(0), "A1; B1; A2; B1; A3; \n")
        << (hle ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  }
}

TEST_F(GuestRun, SchedulerSwitchOverridesTheDefault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The environment is changed in the child only. A value of 0 must win over the default of 1 set
  // afterwards; exit code 0 means that it did.
  EXPECT_EXIT(
      {
        setenv("PSX_HLE_SCHEDULER", "0", 1);
        psx_hle_scheduler_set_default(1);
        std::exit(psx_hle_scheduler_enabled() == 0 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("PSX_HLE_SCHEDULER", "", 1);
        psx_hle_scheduler_set_default(0);
        std::exit(psx_hle_scheduler_enabled() == 0 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(GuestRun, TcbCopiesPushAndPopTheModeStack) {
  two_threads(0x80002000, 0x80003000);
  for (int n = 1; n < 32; ++n) ctx.gpr[n] = 0x100 + uint32_t(n);
  ctx.hi = 0x11;
  ctx.lo = 0x22;
  ctx.cop0[kCop0Sr] = 0x40000005;
  ctx.cop0[kCop0Cause] = 0x20;
  save_context_to_tcb(&ctx, kTcbB, 0x80004000);
  EXPECT_EQ(psx_mem_read32(kTcbB + 8 + 4 * 26), 0u) << "k0 is not saved";
  // Saving pushes the mode stack: the low bits 0x05 move up two places to 0x14, and bit 30 is
  // kept. Restoring pops them back to 0x05.
  EXPECT_EQ(psx_mem_read32(kTcbB + 148), 0x40000014u);
  // Wipes the live context, so the values checked next can only come from the TCB.
  psx_guest_context_init(&ctx);
  EXPECT_EQ(restore_context_from_tcb(&ctx, kTcbB), 0x80004000u);
  EXPECT_EQ(ctx.gpr[26], 0x80004000u) << "k0 receives the resume pc";
  EXPECT_EQ(ctx.gpr[31], 0x11Fu);
  EXPECT_EQ(ctx.hi, 0x11u);
  EXPECT_EQ(ctx.cop0[kCop0Sr], 0x40000005u);
  uint64_t seq;
  const TcbContextRecord* ring = psx_tcb_context_ring(&seq);
  ASSERT_GE(seq, 2u);
  // seq counts the records written, so the newest sits at seq - 1, modulo the ring size. Here that
  // is the restore, with the save just before it.
  EXPECT_EQ(ring[(seq - 1) % kTcbContextRecords].op, 1);
  EXPECT_EQ(ring[(seq - 2) % kTcbContextRecords].resume_pc, 0x80004000u);
  EXPECT_EQ(psx_guest_tcb_status(&ctx, kTcbB), kTcbInUse);
  EXPECT_EQ(psx_guest_tcb_status(&ctx, kTcbB + 4), 0u);
}

}  // namespace
