/*
 * Checks how the scheduler turns a requested clock multiplier into a fixed-point scale and when
 * that multiplier is in force. RAM conditions are sampled at vblank through read_ram, while the
 * mod gate acts at once. The settings live in global scheduler state, so the fixture clears them
 * after each case.
 */
#include <gtest/gtest.h>

#include "core/core.h"
#include "fake_devices.h"
#include "machine_fixture.h"

namespace {

// Peeks the aligned word and shifts the wanted lane down: address 0x1001 with width 1 shifts by 8
// and masks with 0xFF. Width 4 skips the mask because a shift by 32 bits is undefined.
uint32_t read_ram(uint32_t address, uint32_t width) {
  uint32_t v = 0;
  psx_mem_peek32(0x80000000 | (address & ~3u), &v);
  v >>= (address & 3) * 8;
  return width == 4 ? v : v & ((1u << (width * 8)) - 1);
}

class Clock : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    install_fake_devices();
    psx_sched_set_gate_reader(read_ram);
  }
  void TearDown() override {
    psx_sched_clear_gate_conditions();
    psx_sched_set_mod_gate(0);
    psx_sched_set_clock_multiplier(1);
    MachineTest::TearDown();
  }
};

TEST_F(Clock, MultiplierScaleIsRoundedAndClamped) {
  // The scale is 65536 divided by the multiplier: 65536 / 3 gives 21845, and the limit of 64 gives
  // 1024. A multiplier of 0 acts as 1.
  psx_sched_set_clock_multiplier(3);
  EXPECT_EQ(psx_scheduler.clock_scale, 21845u);
  psx_sched_set_clock_multiplier(1000);
  EXPECT_EQ(psx_sched_clock_multiplier(), 64u);
  EXPECT_EQ(psx_scheduler.clock_scale, 1024u);
  psx_sched_set_clock_multiplier(0);
  EXPECT_EQ(psx_scheduler.clock_scale, kClockScaleOne);
}

TEST_F(Clock, RamConditionGatesTheMultiplierFromTheNextVblank) {
  psx_sched_set_clock_multiplier(2);
  ASSERT_EQ(psx_sched_add_gate_condition(0x80001000, 4, 0xFFFFFFFF, 7), 1);
  EXPECT_EQ(psx_scheduler.effective_multiplier, 1u) << "a new condition drops the multiplier at once";
  psx_mem_write32(0x80001000, 7);
  EXPECT_EQ(psx_scheduler.effective_multiplier, 1u);
  // A full frame of cycles in the accumulator makes the next step reach vblank, where the
  // condition is read again.
  psx_vblank_accum_set(kVblankCyclesNtsc);
  psx_vblank_step();
  EXPECT_EQ(psx_scheduler.effective_multiplier, 2u);
  psx_mem_write32(0x80001000, 8);
  psx_vblank_accum_set(kVblankCyclesNtsc);
  psx_vblank_step();
  EXPECT_EQ(psx_scheduler.effective_multiplier, 1u);
}

TEST_F(Clock, BadConditionsAreRefused) {
  EXPECT_EQ(psx_sched_add_gate_condition(0x1F800000, 4, 0xFFFFFFFF, 0), 0) << "scratchpad";
  EXPECT_EQ(psx_sched_add_gate_condition(0x80800000, 4, 0xFFFFFFFF, 0), 0) << "above 8 MiB";
  EXPECT_EQ(psx_sched_add_gate_condition(0x80001001, 2, 0xFFFF, 0), 0) << "odd halfword";
  EXPECT_EQ(psx_sched_add_gate_condition(0x80001000, 3, 0xFFFF, 0), 0);
  // Byte conditions may sit at odd addresses, and the refused calls above used up no slots.
  for (uint32_t i = 0; i < kMaxGateConditions; ++i) EXPECT_EQ(psx_sched_add_gate_condition(0x1000 + i, 1, 0xFF, 0), 1);
  EXPECT_EQ(psx_sched_add_gate_condition(0x2000, 1, 0xFF, 0), 0) << "at most eight";
}

TEST_F(Clock, ClosedModGateKeepsOneWhateverTheConditions) {
  psx_sched_set_mod_gate(1);
  psx_sched_set_clock_multiplier(4);
  EXPECT_EQ(psx_scheduler.effective_multiplier, 1u);
  psx_sched_set_gate_open(1);
  EXPECT_EQ(psx_scheduler.effective_multiplier, 4u);
  psx_sched_set_gate_open(0);
}

TEST_F(Clock, RecordRestoresTheFractionOnlyWhileScaled) {
  psx_sched_set_clock_multiplier(3);
  // One cycle at scale 21845 yields no whole cycle and leaves 21845 as the fraction.
  psx_sched_charge_fast(1);
  ClockRecord record;
  psx_sched_clock_state_save(&record);
  EXPECT_EQ(record.scale_fraction, 21845u);
  psx_scheduler.scale_fraction = 0;
  EXPECT_EQ(psx_sched_clock_state_load(&record), 21845u);
  EXPECT_EQ(psx_scheduler.scale_fraction, 21845u);
}

}  // namespace
