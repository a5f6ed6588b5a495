/*
 * Checks when a thread change made inside an interrupt handler takes effect, and at which points
 * an interrupt check may count as a safe snapshot. The fixture lays out two thread control blocks
 * and registers host lambdas as guest code by address; psx_guest_run follows c->pc from one to the
 * next until it is 0. The lambdas append to a trace, so one string comparison shows who ran, in
 * what order, and who did not. The last test needs no guest program: it calls the snapshot
 * predicate directly over a table of site kinds.
 */
#include <gtest/gtest.h>

#include "core/core.h"
#include "guest_program.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t kProcessBlock = 0x200;
constexpr uint32_t kTcbA = 0x1000;
// Directly after the first, because 0x110 and 0x114 describe one table of 2 * kTcbBytes.
constexpr uint32_t kTcbB = 0x1000 + kTcbBytes;
constexpr uint32_t kHandler = 0x80000100;

// Thread A raises an interrupt at a block end; the guest handler makes B current.
class IrqThreads : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    guest_program.reset();
    ASSERT_EQ(psx_bios_backend_activate(&guest_program_backend), 1);
    psx_mem_write32(0x108, kProcessBlock);
    psx_mem_write32(0x110, kTcbA);
    psx_mem_write32(0x114, 2 * kTcbBytes);
    // The first word of the process block points to the current thread's TCB, so A starts as
    // current.
    psx_mem_write32(kProcessBlock, kTcbA);
    psx_mem_write32(kTcbA, kTcbInUse);
    // Offset 136 is the resume pc: the 32 registers start at offset 8 and take 4 bytes each, 8 +
    // 128 = 136.
    psx_mem_write32(kTcbA + 136, 0x80020000);
    psx_mem_write32(kTcbB, kTcbInUse);
    psx_mem_write32(kTcbB + 136, 0x80003000);
    // The two words build 0x80000000 + 0x100 = 0x80000100 in k0, which is kHandler; the vector and
    // that constant must change together.
    psx_mem_write32(0x80000080, 0x3C1A8000);  // lui k0, 0x8000
    psx_mem_write32(0x80000084, 0x275A0100);  // addiu k0, k0, 0x100
    psx_irq_write_imask(1u << kIrqTimer0, ~0u, 4);

    guest_program.add(0x80020000, [](GuestContext* c) {
      guest_program.log("A1 ", 0);
      // Timer 0's bit in the interrupt mask is not enough: the CPU takes the interrupt only with
      // IEc and IM2 set in SR too.
      c->cop0[kCop0Sr] = kSrIec | kSrIm2;
      psx_irq_raise(kIrqTimer0, 0);
      psx_irq_service_at(c, 0x80020010);  // the block end
      c->pc = 0x80020010;
    });
    guest_program.add(0x80020010, [](GuestContext* c) {
      guest_program.log("A2 ", 0);
      psx_irq_service_at(c, 0x80020020);
      c->pc = 0x80020020;
    });
    guest_program.add(0x80020020, [](GuestContext* c) {
      guest_program.log("A3 ", 0);
      c->pc = 0;
    });
    guest_program.add(kHandler, [](GuestContext* c) {
      guest_program.log("irq ", 0);
      // Acknowledges the interrupt, so that A2's check does not take it a second time.
      psx_mem_write32(kIStatAddress, 0);
      psx_guest_set_current_tcb(c, kTcbB);
      c->pc = 0;
    });
    guest_program.add(0x80003000, [](GuestContext* c) {
      guest_program.log("B ", 0);
      c->pc = 0;
    });
  }
  void TearDown() override {
    // psx_exec is global and outlives the fixture; the nested-frames test sets this to 1.
    psx_exec.dispatch_depth = 0;
    MachineTest::TearDown();
  }
};

TEST_F(IrqThreads, HandlerThreadSwitchGoesThroughTheRunLoop) {
  // The check is made on behalf of interpreted code; the thread that runs
  // next starts with none in progress.
  guest_program.add(0x80020000, [](GuestContext* c) {
    guest_program.log("A1 ", 0);
    c->cop0[kCop0Sr] = kSrIec | kSrIm2;
    psx_irq_raise(kIrqTimer0, 0);
    psx_exec.site_kind = kSiteInterpTransfer;
    psx_exec.dirty_safe_resume_pc = 0x80020010;
    // Control does not come back here after the switch. If it did, the next line would lead to A2,
    // which the expected trace lacks.
    psx_irq_service(c);
    c->pc = 0x80020010;
  });
  // Replaces the entry SetUp added at this address.
  guest_program.add(0x80003000, [](GuestContext* c) {
    guest_program.log("B kind=%u ", psx_exec.site_kind);
    guest_program.log("site=%08X ", psx_exec.dirty_safe_resume_pc);
    c->pc = 0;
  });
  psx_guest_run(&ctx);
  EXPECT_STREQ(guest_program.trace, "A1 irq B kind=0 site=00000000 ");
  uint64_t deliveries;
  const IrqContextRecord* ring = psx_irq_context_ring(&deliveries);
  ASSERT_NE(ring, nullptr);
  // The count includes the newest record, so that one sits at count - 1; the mask wraps the index
  // and needs a power-of-two ring size.
  const IrqContextRecord& last = ring[(deliveries - 1) & (kIrqContextRecords - 1)];
  EXPECT_EQ(last.take_pc, 0x80020010u) << "the site pc is the return address";
  EXPECT_EQ(last.pump_site, uint32_t(kSiteInterpTransfer));
  EXPECT_EQ(psx_guest_current_tcb(&ctx), kTcbB);
}

TEST_F(IrqThreads, SwitchUnderNestedFramesIsDeferredToTheNextCheck) {
  guest_program.add(0x80020000, [](GuestContext* c) {
    guest_program.log("A1 ", 0);
    // With a frame open the first check still runs the handler, but returns to A with A current.
    // The switch happens at A2's check, so A3 is not reached.
    psx_exec.dispatch_depth = 1;  // inside a dispatch loop
    c->cop0[kCop0Sr] = kSrIec | kSrIm2;
    c->gpr[16] = 0x5A;
    psx_irq_raise(kIrqTimer0, 0);
    psx_irq_service_at(c, 0x80020010);
    guest_program.log("pc=%08X ", c->pc);
    guest_program.log("current=%04X ", psx_guest_current_tcb(c));
    c->pc = 0x80020010;
  });
  psx_guest_run(&ctx);
  EXPECT_STREQ(guest_program.trace, "A1 irq pc=80020010 current=1000 A2 B ");
  EXPECT_EQ(psx_mem_read32(kTcbA + 136), 0x80020020u) << "A was saved at the check's pc";
  // s0 is register 16, saved at 8 + 4 * 16 = 72 in the TCB.
  EXPECT_EQ(psx_mem_read32(kTcbA + 8 + 4 * 16), 0x5Au);
}

TEST_F(IrqThreads, ChangeThreadInsideAHandlerLeavesItForTheCurrentThread) {
  guest_program.add(kHandler, [](GuestContext* c) {
    guest_program.log("irq ", 0);
    psx_mem_write32(kIStatAddress, 0);
    // a0 = 3 selects the change-thread call and a1 names the target TCB.
    c->gpr[4] = 3;
    c->gpr[5] = kTcbB;
    psx_exc_syscall(c, 0);
    guest_program.log("not left ", 0);
    c->pc = 0;
  });
  psx_mem_write32(kTcbA + 136, 0x80020000);
  // A value the interrupted code never had in s0, so seeing it later proves the registers came
  // from A's TCB.
  psx_mem_write32(kTcbA + 8 + 4 * 16, 0x1234);
  guest_program.add(0x80020000, [](GuestContext* c) {
    // The same address is entered twice; a trace that is no longer empty marks the second entry.
    if (guest_program.trace_used != 0) {
      guest_program.log("A again s0=%X ", c->gpr[16]);
      c->pc = 0;
      return;
    }
    guest_program.log("A1 ", 0);
    c->cop0[kCop0Sr] = kSrIec | kSrIm2;
    psx_irq_raise(kIrqTimer0, 0);
    psx_irq_service_at(c, 0x80020010);
    guest_program.log("pc=%08X ", c->pc);
  });
  psx_guest_run(&ctx);
  EXPECT_STREQ(guest_program.trace, "A1 irq pc=80020000 A again s0=1234 ")
      << "the handler was left with the current thread's registers and resume pc";
  EXPECT_EQ(psx_guest_current_tcb(&ctx), kTcbA);
}

// A site other than kSiteNone passes only if its kind allows it and its address is nonzero,
// word-aligned and the same physical address as pc: 0x80010000 matches 0xA0010000, but not
// 0x80010004.
TEST(IrqSafeSnapshot, SiteKindsAndDepths) {
  struct Case {
    uint32_t kind, site, pc;
    int32_t depth;
    bool safe;
  } cases[] = {
      {kSiteNone, 0, 0, 5, true},
      {kSiteInterpTransfer, 0x80010000, 0xA0010000, 1, true},
      {kSiteStopPc, 0x80010000, 0x80010000, 0, true},
      {kSiteHandBack, 0x80010000, 0x80010004, 0, false},
      {kSiteInstructionGuard, 0x80010000, 0x80010000, 2, false},
      {kSiteInterpCall, 0x80010000, 0x80010000, 0, false},
      {kSiteDispatchPump, 0x80010000, 0x80010000, 0, true},
      {kSitePreciseSlice, 0x80010000, 0x80010000, 0, false},
      {kSiteInterpTransfer, 0, 0x80010000, 0, false},
      {kSiteInterpTransfer, 0x80010002, 0x80010002, 0, false},
  };
  for (const Case& c : cases) {
    psx_exec.site_kind = c.kind;
    psx_exec.dirty_safe_resume_pc = c.site;
    psx_exec.dispatch_depth = c.depth;
    EXPECT_EQ(psx_irq_safe_snapshot_pc(c.pc), c.safe) << "kind " << c.kind << " pc " << std::hex << c.pc;
  }
  psx_host_call_enter();
  psx_exec.site_kind = kSiteNone;
  EXPECT_FALSE(psx_irq_safe_snapshot_pc(0x80010000)) << "host code is calling guest code";
  // No fixture cleans up here, so the global state is put back by hand for later tests.
  psx_host_call_reset();
  psx_exec.site_kind = kSiteNone;
  psx_exec.dirty_safe_resume_pc = 0;
  psx_exec.dispatch_depth = 0;
}

}  // namespace
