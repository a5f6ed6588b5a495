/*
 * Calls the BIOS hook directly with guest registers set by hand and checks which calls it answers
 * itself and which it passes on by returning 0. Setup activates a backend and lays out an empty
 * event table in guest RAM; each test then turns on the kernel-call tier, the boot skip or both
 * through psx_bios_hle_configure. That order matters, because activating a backend switches the
 * tiers off. Results are read from the return register, the status words of the event blocks, the
 * scheduler clock and the ring of call records.
 */
#include <gtest/gtest.h>

#include "core/core.h"
#include "core/run/bios_dispatch_words.h"
#include "guest_program.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t kShellEntry = 0x30000;
constexpr uint32_t kDeliverReturn = 0x80001000;
constexpr uint32_t kEvents = 0x6000;  // four event blocks
constexpr uint32_t kEventCount = 4;

const BiosImageInfo kAnchored = {0x500, 0x4BA0, 0x1E4D4, kShellEntry, kDeliverReturn, 0x80000, 0, 0, "", "ANCHORED", 0, 0};
// Has no deliver return address, unlike kAnchored, and stands for an image on which the kernel
// tier must stay off even when asked for.
const BiosImageInfo kBuiltInLike = {0x500, 0x4BA0, 0x1E4D4, kShellEntry, 0, 0x80000, 0, 0, "", "NOEVENTS", 1, 0};

// Ignores the stop address and simply runs the guest program from pc.
void run_until(GuestContext* c, uint32_t pc, uint32_t stop) {
  guest_program_run(c, pc);
  (void)stop;
}
const BiosBackend kAnchoredBackend = {&kAnchored, guest_program_run, run_until, nullptr, 0, nullptr, 0};
const BiosBackend kBuiltInLikeBackend = {&kBuiltInLike, guest_program_run, run_until, nullptr, 0, nullptr, 0};

class BiosHle : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // guest_program is shared by the tests, so handlers and trace text from an earlier one must be
    // cleared.
    guest_program.reset();
    psx_exec_arm_entry_trigger(0x80010000);
    ASSERT_EQ(psx_bios_backend_activate(&kAnchoredBackend), 1);
    // The words at 0x120 and 0x124 hold the event table's address and its size in bytes, here 4 *
    // 28 = 112. They are written through the uncached mirror of RAM at 0xA0000000.
    psx_mem_write32(0xA0000120, kEvents);
    psx_mem_write32(0xA0000124, kEventCount * 28);
  }
  void TearDown() override {
    // The tiers and the entry flag live outside the fixture and would otherwise carry over into
    // the next test.
    psx_bios_hle_configure(0, 0);
    psx_exec_set_entry_reached(0);
    MachineTest::TearDown();
  }
  // Makes a call through vector 0xB0 as a guest would: function number in register 9, arguments in
  // 4 to 7, result in 2. The hook's own return value is kept in handled.
  uint32_t b0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    ctx.gpr[9] = fn;
    ctx.gpr[4] = a0;
    ctx.gpr[5] = a1;
    ctx.gpr[6] = a2;
    ctx.gpr[7] = a3;
    // A marker that shows up as the result if the hook leaves the register untouched.
    ctx.gpr[2] = 0xDEAD;
    handled = psx_bios_call_hook(&ctx, 0xB0);
    return ctx.gpr[2];
  }
  // Blocks are 28 bytes long with the status in the second word, so block 1 has it at 0x6000 + 28
  // + 4 = 0x6020.
  uint32_t status(uint32_t index) { return psx_mem_read32(kEvents + 28 * index + 4); }
  int32_t handled = 0;
};

TEST_F(BiosHle, TierDecisionAndAnchors) {
  // The decision depends on its arguments alone. A tier that was asked for but cannot run is
  // reported as unavailable, which differs from one nobody asked for, where both flags stay 0.
  HleDecision d = psx_bios_hle_decide({1, 0, 0, 1, 1, 1});
  EXPECT_EQ(d.kernel_calls_on, 1u);
  EXPECT_EQ(d.boot_skip_on, 1u);
  d = psx_bios_hle_decide({1, 1, 0, 0, 0, 1});
  EXPECT_EQ(d.kernel_calls_unavailable, 1u);
  EXPECT_EQ(d.boot_skip_on + d.boot_skip_unavailable, 0u) << "keep intro without fast boot: no skip";
  d = psx_bios_hle_decide({0, 0, 1, 0, 0, 1});
  EXPECT_EQ(d.boot_skip_unavailable, 1u);
  d = psx_bios_hle_decide({0, 0, 1, 0, 1, 0});
  EXPECT_EQ(d.boot_skip_on, 0u) << "no game entry known";

  ASSERT_EQ(psx_bios_backend_activate(&kBuiltInLikeBackend), 1);
  psx_bios_hle_configure(1, 0);
  EXPECT_EQ(psx_bios_kernel_tier_enabled(), 0);
  EXPECT_STREQ(psx_bios_backend_mode_name(), "LLE (recompiled BIOS)");
  // With the tier refused, no hook is installed and calls stay with the recompiled BIOS.
  EXPECT_EQ(rec_bios_call_hook, nullptr);

  ASSERT_EQ(psx_bios_backend_activate(&kAnchoredBackend), 1);
  psx_bios_hle_configure(1, 0);
  EXPECT_STREQ(psx_bios_backend_mode_name(), "HLE (LLE fallback)");
  EXPECT_EQ(rec_bios_call_hook, &psx_bios_call_hook);
  ASSERT_EQ(psx_bios_backend_activate(&kAnchoredBackend), 1);
  EXPECT_EQ(psx_bios_kernel_tier_enabled(), 0) << "activation switches the tiers off";
}

TEST_F(BiosHle, BootSkipHappensOnceBeforeTheGameEntry) {
  psx_bios_hle_configure(0, 1);
  EXPECT_EQ(psx_bios_boot_skip_pending(), 1);
  // Any nonzero value will do, so that the 0 checked below must come from the skip.
  ctx.gpr[2] = 7;
  EXPECT_EQ(psx_bios_call_hook(&ctx, kShellEntry), 1);
  EXPECT_EQ(ctx.gpr[2], 0u);
  EXPECT_EQ(psx_bios_call_hook(&ctx, kShellEntry), 0) << "the second call runs the shell";
  const HleCallRecord* r = psx_bios_hle_ring_at(psx_bios_hle_ring_total() - 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->vec, kShellEntry);
  EXPECT_EQ(r->route, 2);

  // Configuring again arms the skip a second time. Reaching the game entry then cancels it, though
  // the shell was never called.
  psx_bios_hle_configure(0, 1);
  psx_exec_entry_trigger_check(&ctx, 0x80010000);
  EXPECT_EQ(psx_exec_entry_reached(), 1);
  EXPECT_EQ(psx_bios_boot_skip_pending(), 0);
  EXPECT_EQ(psx_bios_call_hook(&ctx, kShellEntry), 0) << "after the game entry the shell runs";
}

// Once the skip is spent, the vectors are still recorded and passed on, and
// every other pc, the shell entry too, is passed on without a record.
TEST_F(BiosHle, VectorsAreRecordedAfterTheBootSkip) {
  psx_bios_hle_configure(0, 1);
  ASSERT_EQ(psx_bios_call_hook(&ctx, kShellEntry), 1);
  struct Case {
    uint32_t pc;
    bool recorded;
  };
  for (const Case& c : {Case{0xA0, true}, Case{0xB0, true}, Case{0xC0, true}, Case{kShellEntry, false},
                        Case{0x10, false}, Case{0xC4, false}, Case{0x1FC00000, false}}) {
    ctx.gpr[9] = 0x3F;
    ctx.gpr[4] = 0x5EC0DE;  // no earlier record matches, so none folds
    uint64_t before = psx_bios_hle_ring_total();
    EXPECT_EQ(psx_bios_call_hook(&ctx, c.pc), 0) << std::hex << c.pc;
    EXPECT_EQ(psx_bios_hle_ring_total() - before, c.recorded ? 1u : 0u) << std::hex << c.pc;
    if (c.recorded) {
      EXPECT_EQ(psx_bios_hle_ring_at(before)->vec, c.pc);
    }
  }
}

TEST_F(BiosHle, EventCallsOnTheKernelBlocks) {
  psx_bios_hle_configure(1, 0);
  uint64_t before = psx_sched_now();
  // Each open takes the first free block, and the handle is 0xF1000000 plus its index.
  for (uint32_t i = 0; i < kEventCount; ++i) {
    EXPECT_EQ(b0(0x08, 0xF0000003, 0x20 + i, 0x2000, 0), 0xF1000000 | i);
  }
  uint64_t after_opens = psx_sched_now();
  EXPECT_EQ(b0(0x08, 0xF0000003, 0x99, 0x2000, 0), 0xFFFFFFFFu) << "full table";
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(psx_sched_now() - after_opens, 6u * kEventCount + 40) << "every block examined";
  // An open costs 6 per block examined plus 40. The four opens look at 1, 2, 3 and 4 blocks: 6 *
  // 10 + 160 = 220.
  EXPECT_EQ(after_opens - before, uint64_t(6 * (1 + 2 + 3 + 4) + 4 * 40));

  // The status goes from 0x1000 when opened to 0x2000 when enabled and 0x4000 when delivered. A
  // successful test sets it back to enabled, and closing clears it to 0.
  EXPECT_EQ(status(1), 0x1000u);
  EXPECT_EQ(b0(0x0C, 1), 1u);
  EXPECT_EQ(status(1), 0x2000u);
  EXPECT_EQ(b0(0x0B, 1), 0u) << "enabled but not delivered";
  // Delivery names the class and spec, not the handle; 0x21 is the spec that block 1 was opened
  // with.
  EXPECT_EQ(b0(0x07, 0xF0000003, 0x21), 0u);
  EXPECT_EQ(status(1), 0x4000u);
  EXPECT_EQ(b0(0x0B, 1), 1u);
  EXPECT_EQ(b0(0x0B, 1), 0u) << "TestEvent reports a delivery once";
  EXPECT_EQ(b0(0x09, 1), 1u);
  EXPECT_EQ(status(1), 0u);
  b0(0x0A, 1);
  EXPECT_EQ(handled, 0) << "WaitEvent runs in the translated kernel";
}

TEST_F(BiosHle, DeliverEventCallsHandlersAsNestedGuestCalls) {
  psx_bios_hle_configure(1, 0);
  guest_program.add(0x80020000, [](GuestContext* c) {
    guest_program.log("handler ra=%08X ", c->gpr[31]);
    c->pc = 0;
  });
  // Opened with mode 0x1000 and a handler address, where the events in the test above use 0x2000
  // and no handler.
  EXPECT_EQ(b0(0x08, 0xF2000001, 2, 0x1000, 0x80020000), 0xF1000000u);
  b0(0x0C, 0);
  ctx.gpr[31] = 0x80050000;
  b0(0x07, 0xF2000001, 2);
  // The handler sees kDeliverReturn as its return address, and the caller's own must be back in
  // place afterwards.
  EXPECT_STREQ(guest_program.trace, "handler ra=80001000 ");
  EXPECT_EQ(ctx.gpr[31], 0x80050000u);
}

TEST_F(BiosHle, RepeatedCallsFoldIntoOneRecord) {
  psx_bios_hle_configure(1, 0);
  uint64_t total = psx_bios_hle_ring_total();
  // The same call with the same arguments, so only the repeat count of the one record grows.
  for (int i = 0; i < 10; ++i) b0(0x0A, 3);
  EXPECT_EQ(psx_bios_hle_ring_total(), total + 1);
  const HleCallRecord* r = psx_bios_hle_ring_at(total);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->repeat, 10u);
  EXPECT_EQ(r->route, 0);
  // An index that has not been written yet gives null.
  EXPECT_EQ(psx_bios_hle_ring_at(total + 1), nullptr);
  // A different vector does not match the last record and so starts a new one.
  psx_bios_call_hook(&ctx, 0xA0);
  EXPECT_EQ(psx_bios_hle_ring_total(), total + 2);
}

}  // namespace
