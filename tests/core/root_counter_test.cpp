#include <gtest/gtest.h>

#include "core/core.h"
#include "fake_devices.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t kCounter(uint32_t n, uint32_t reg) { return 0x1F801100 + 0x10 * n + reg; }

class RootCounters : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    fake_devices() = FakeDevices{};
  }
  uint16_t count(uint32_t n) { return uint16_t(psx_timers_read(kCounter(n, 0))); }
  uint64_t fired(uint32_t n) {
    uint64_t f = 0;
    psx_timers_snapshot(n, nullptr, nullptr, nullptr, &f);
    return f;
  }
};

TEST_F(RootCounters, TargetEqualToCountIsAFullTurnAway) {
  psx_timers_write(kCounter(2, 4), 0x10);  // irq at target, restarts count at 0
  psx_timers_write(kCounter(2, 8), 0);
  EXPECT_EQ(psx_timers_next_event(0xFFFFFFFF), 0x10000u);
}

TEST_F(RootCounters, TargetZeroIsReachedAtTheWrapWithBothEvents) {
  psx_timers_write(kCounter(0, 4), 0x70);  // target and wrap irqs, repeat
  psx_timers_write(kCounter(0, 0), 0xFFF0);
  psx_timers_step(0x10);
  EXPECT_EQ(count(0), 0);
  EXPECT_EQ(fired(0), 2u);
  uint32_t mode = psx_timers_read(kCounter(0, 4));
  EXPECT_EQ(mode & 0x1800, 0x1800u);
  EXPECT_EQ(psx_timers_read(kCounter(0, 4)) & 0x1800, 0u) << "reached bits clear on read";
}

TEST_F(RootCounters, ToggleModeRaisesEverySecondEvent) {
  psx_timers_write(kCounter(1, 4), 0x58 | 0x80);  // target irq, repeat, reset at target, toggle
  psx_timers_write(kCounter(1, 8), 100);
  psx_timers_step(100);
  EXPECT_EQ(psx_memory_map.i_stat, 1u << kIrqTimer1);
  psx_memory_map.i_stat = 0;
  psx_timers_step(100);
  EXPECT_EQ(psx_memory_map.i_stat, 0u);
  EXPECT_NE(psx_timers_read(kCounter(1, 4)) & 0x400, 0u);
  psx_timers_step(100);
  EXPECT_EQ(psx_memory_map.i_stat, 1u << kIrqTimer1);
}

TEST_F(RootCounters, OneShotClearsItsInterruptBits) {
  psx_timers_write(kCounter(2, 4), 0x10);
  psx_timers_write(kCounter(2, 8), 50);
  psx_timers_step(200);
  EXPECT_EQ(psx_timers_read(kCounter(2, 4)) & 0x70, 0u);
  EXPECT_EQ(fired(2), 1u);
  psx_timers_step(0x20000);
  EXPECT_EQ(fired(2), 1u) << "no further interrupt until the mode is written";
}

struct SourceCase {
  uint32_t counter;
  uint32_t mode;
  int pal;
  uint32_t cycles_per_tick;
};

TEST_F(RootCounters, ClockSourcesDivideTheSystemClock) {
  const SourceCase cases[] = {
      {0, 0x000, 0, 1}, {0, 0x100, 0, 5}, {1, 0x100, 0, 2146}, {1, 0x100, 1, 2157}, {2, 0x200, 0, 8}, {2, 0x100, 0, 1},
  };
  for (const SourceCase& c : cases) {
    psx_vblank_set_pal(c.pal);
    psx_timers_reset();
    psx_timers_write(kCounter(c.counter, 4), c.mode);
    psx_timers_step(c.cycles_per_tick * 3 - 1);
    EXPECT_EQ(count(c.counter), 2) << c.counter << " mode " << std::hex << c.mode;
    psx_timers_step(1);
    EXPECT_EQ(count(c.counter), 3) << c.counter << " mode " << std::hex << c.mode;
  }
  psx_vblank_set_pal(0);
}

TEST_F(RootCounters, NextEventCountsThePrescaler) {
  psx_timers_write(kCounter(2, 4), 0x210);  // system clock / 8, irq at target
  psx_timers_write(kCounter(2, 8), 10);
  psx_timers_step(3);
  EXPECT_EQ(psx_timers_next_event(0xFFFFFFFF), 10u * 8 - 3);
  EXPECT_EQ(psx_timers_next_event(1u << kIrqTimer1), 0xFFFFFFFFu) << "its line is masked";
}

TEST_F(RootCounters, SchedulerDeliversTheTargetInterruptOnTime) {
  psx_timers_write(kCounter(0, 4), 0x58);
  psx_timers_write(kCounter(0, 8), 1000);
  psx_sched_set_deadline();
  for (int i = 0; i < 999; ++i) psx_sched_charge_fast(1);
  psx_sched_flush();
  EXPECT_EQ(psx_memory_map.i_stat & (1u << kIrqTimer0), 0u);
  psx_sched_charge_fast(1);
  psx_sched_flush();
  EXPECT_NE(psx_memory_map.i_stat & (1u << kIrqTimer0), 0u);
}

}  // namespace
