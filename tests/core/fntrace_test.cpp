/*
 * Checks what the function-entry hook records and triggers when guest code enters a function. Each
 * test sets the stack pointer, calls the hook through enter() and then reads rings whose sequence
 * numbers count the records written so far. The armed list, freeze state, entry flag and rings are
 * process-wide, so the fixture resets the first three around each test and clears the armed trace
 * ring at the start. Tests of the stack and entry rings instead take the sequence number
 * beforehand and compare against it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/core.h"
#include "core/hooks/mods.h"
#include "machine_fixture.h"

namespace {

class FnTrace : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    psx_fntrace_armed_clear();
    psx_fntrace_clear();
    psx_exec_freeze.frozen = 0;
  }
  void TearDown() override {
    psx_fntrace_armed_clear();
    psx_exec_freeze.frozen = 0;
    psx_exec_set_entry_reached(0);
    MachineTest::TearDown();
  }
  // The sequence number starts at 0 after psx_fntrace_clear(), so within a test it equals the
  // number of entries traced.
  uint64_t traced() {
    uint64_t seq;
    psx_fntrace_ring(&seq);
    return seq;
  }
  // The hook takes the stack pointer from the context, so register 29 has to be set before the
  // call.
  void enter(uint32_t pc, uint32_t sp) {
    ctx.gpr[29] = sp;
    psx_fntrace_hook(&ctx, pc);
  }
};

TEST_F(FnTrace, ArmedAddressesAndTheFreezeAtTheVectors) {
  psx_fntrace_arm(0x80010000);
  enter(0x80010000, 0x801FF000);
  enter(0x80010004, 0x801FF000);
  EXPECT_EQ(traced(), 1u);
  // 0xFFFFFFFF arms all addresses instead of being stored as one. That is why the entry at 0 is
  // traced, and why the silence after it must come from the freeze.
  psx_fntrace_arm(0xFFFFFFFF);
  enter(0x00000000, 0x801FF000);
  EXPECT_EQ(traced(), 2u) << "the dispatch of 0 is still recorded";
  enter(0x80010000, 0x801FF000);
  EXPECT_EQ(traced(), 2u) << "later ones are not";
  uint64_t seq;
  const FnTraceRecord* ring = psx_fntrace_ring(&seq);
  EXPECT_EQ(ring[1].pc, 0u);
  EXPECT_EQ(ring[0].sp, 0x801FF000u);
}

TEST_F(FnTrace, ArmedListLimitsAndTheEnvironmentList) {
  // The list holds 32 addresses, so the 33rd, 0x80010084, is dropped.
  for (uint32_t i = 1; i <= 33; ++i) psx_fntrace_arm(0x80010000 + 4 * i);
  EXPECT_EQ(psx_fntrace_armed_count(), 32u);
  psx_fntrace_arm(0x80010004);
  EXPECT_EQ(psx_fntrace_armed_count(), 32u) << "present already";
  EXPECT_EQ(psx_fntrace_armed_get(32), 0u);

  psx_fntrace_armed_clear();
  // Semicolons and spaces both separate items, the word for all works in either case, and junk is
  // skipped. The all item sets a flag and takes no slot, which leaves a count of 2.
  setenv("VARNLODE_TEST_FNTRACE", "ALL;0x80010000 junk 0100", 1);
  psx_fntrace_arm_from_env("VARNLODE_TEST_FNTRACE");
  EXPECT_EQ(psx_fntrace_armed_count(), 2u);
  EXPECT_EQ(psx_fntrace_armed_get(0), 0x80010000u);
  EXPECT_EQ(psx_fntrace_armed_get(1), 0100u) << "octal";
  enter(0x80020000, 0x801FF000);
  EXPECT_EQ(traced(), 1u) << "all is armed";
  // Items apply from left to right, so the final 0 wipes the flag and the address set just before
  // it, along with the two left from the first string.
  setenv("VARNLODE_TEST_FNTRACE", "all, 0x80010000, 0", 1);
  psx_fntrace_arm_from_env("VARNLODE_TEST_FNTRACE");
  EXPECT_EQ(psx_fntrace_armed_count(), 0u);
  enter(0x80020000, 0x801FF000);
  EXPECT_EQ(traced(), 1u) << "a 0 item clears the list and the all flag";
  unsetenv("VARNLODE_TEST_FNTRACE");
}

// Entries with nothing armed take the short path; every way of arming
// brings the trace back at the next entry.
TEST_F(FnTrace, ArmingAfterQuietEntriesTracesTheNextOne) {
  struct Case {
    const char* name;
    void (*arm)();
  };
  const Case cases[] = {
      {"address", [] { psx_fntrace_arm(0x80020000); }},
      {"all", [] { psx_fntrace_arm(0xFFFFFFFF); }},
      {"environment", [] {
         setenv("VARNLODE_TEST_FNTRACE", "all", 1);
         psx_fntrace_arm_from_env("VARNLODE_TEST_FNTRACE");
         unsetenv("VARNLODE_TEST_FNTRACE");
       }},
  };
  for (const Case& c : cases) {
    psx_fntrace_armed_clear();
    // The ring is not cleared between cases, so each one measures from its own starting number.
    uint64_t before = traced();
    for (int i = 0; i < 3; ++i) enter(0x80020000, 0x801FF000);
    EXPECT_EQ(traced(), before) << c.name << ": nothing armed";
    c.arm();
    enter(0x80020000, 0x801FF000);
    EXPECT_EQ(traced(), before + 1) << c.name;
    psx_fntrace_armed_clear();
    enter(0x80020000, 0x801FF000);
    EXPECT_EQ(traced(), before + 1) << c.name << ": cleared again";
  }
}

TEST_F(FnTrace, StackChangesAcrossA64KRegion) {
  enter(0x80010000, 0x801FF000);
  uint64_t before;
  // Read after the first entry, because that entry may itself count as a change from the stack of
  // an earlier test.
  psx_fntrace_stack_ring(&before);
  enter(0x80010000, 0x801F0010);
  uint64_t seq;
  const StackChangeRecord* ring = psx_fntrace_stack_ring(&seq);
  EXPECT_EQ(seq, before) << "same 64 KB region";
  enter(0x80010008, 0x801E0000);
  psx_fntrace_stack_ring(&seq);
  ASSERT_EQ(seq, before + 1);
  const StackChangeRecord& r = ring[before % kStackChangeRecords];
  // The previous value is 0x801FF000 and not the 0x801F0010 entered in between: a move inside the
  // same 64 KB region does not update what the hook remembers.
  EXPECT_EQ(r.previous_sp, 0x801FF000u);
  EXPECT_EQ(r.new_sp, 0x801E0000u);
  EXPECT_EQ(r.pc, 0x80010008u);
}

// Every entry lands in the entry ring; the RAM plan and the text translation
// see every entry once the runtime registered them, and none before.
TEST_F(FnTrace, EntryRingAndTheRegisteredModMembers) {
  // Static storage lets the lambdas reach the counters without a capture, which they need to
  // convert to plain function pointers. The values outlive the test, hence the reset below.
  static uint32_t plan_pcs, xlate_pcs, last_plan_pc;
  plan_pcs = xlate_pcs = last_plan_pc = 0;
  const ModsHooks saved = mods_hooks;
  mods_hooks.mod_apply_ram_plan = [](uint32_t pc) {
    ++plan_pcs;
    last_plan_pc = pc;
  };
  mods_hooks.xlate_on_function_entry = [](GuestContext*, uint32_t) { ++xlate_pcs; };
  uint64_t before;
  psx_fntrace_entry_ring(&before);
  ctx.gpr[31] = 0x80011234;
  enter(0x80010000, 0x801FF000);
  EXPECT_EQ(plan_pcs + xlate_pcs, 0u) << "not registered";
  mod_set_function_entry_registered(true);
  enter(0x80010040, 0x801FF000);
  enter(0x80010080, 0x801FF000);
  mod_set_function_entry_registered(false);
  // Restored before the checks, so that a failing ASSERT cannot leave the counting hooks installed
  // for later tests.
  mods_hooks = saved;
  EXPECT_EQ(plan_pcs, 2u);
  EXPECT_EQ(xlate_pcs, 2u);
  EXPECT_EQ(last_plan_pc, 0x80010080u);
  uint64_t seq;
  const FnEntryRecord* ring = psx_fntrace_entry_ring(&seq);
  ASSERT_EQ(seq, before + 3);
  for (uint32_t i = 0; i < 3; ++i) {
    // Sequence numbers keep growing, so the slot is the number modulo the ring size.
    const FnEntryRecord& r = ring[(before + i) % kFnEntryRecords];
    EXPECT_EQ(r.pc, 0x80010000u + 0x40 * i);
    EXPECT_EQ(r.ra, 0x80011234u);
    EXPECT_EQ(r.sp, 0x801FF000u);
  }
}

TEST_F(FnTrace, EntryTriggerFiresOnceUntilALoadClearsTheFlag) {
  psx_exec_arm_entry_trigger(0x80010000);
  // A marker in low RAM shows whether the trigger has run, since firing clears it to 0.
  psx_mem_write32(0x80000004, 0x1234);
  enter(0x80010004, 0x801FF000);
  EXPECT_EQ(psx_exec_entry_reached(), 0);
  // 0xA0010000 is the uncached alias of the armed 0x80010000, with the same physical address
  // 0x10000.
  enter(0xA0010000, 0x801FF000);
  EXPECT_EQ(psx_exec_entry_reached(), 1) << "any segment of the entry";
  EXPECT_EQ(psx_mem_read32(0x80000004), 0u) << "the first RAM bytes are cleared";
  psx_mem_write32(0x80000004, 0x1234);
  enter(0x80010000, 0x801FF000);
  EXPECT_EQ(psx_mem_read32(0x80000004), 0x1234u) << "once";
  psx_exec_set_entry_reached(0);
  enter(0x80010000, 0x801FF000);
  EXPECT_EQ(psx_mem_read32(0x80000004), 0u) << "again after a load cleared the flag";
}

}  // namespace
