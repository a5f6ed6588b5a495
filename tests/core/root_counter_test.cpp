#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "core/core.h"
#include "fake_devices.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t kCounter(uint32_t n, uint32_t reg) { return 0x1F801100 + 0x10 * n + reg; }

class RootCounters : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    install_fake_devices();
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


// What the counters show after each of a run of steps: counts, modes (their
// reached bits left in place), interrupts fired, I_STAT and the next event.
struct Observed {
  uint16_t counts[3];
  uint32_t modes[3];
  uint64_t fired[3];  // since the counters were armed
  uint32_t i_stat;
  uint32_t next_event;
  bool operator==(const Observed&) const = default;
};

struct ChunkCase {
  const char* name;
  uint32_t counter;
  uint32_t mode;
  uint16_t target;
  uint16_t start;
};

class RootCounterChunks : public RootCounters {
 protected:
  void arm(const ChunkCase& c) {
    psx_timers_reset();
    psx_memory_map.i_stat = 0;
    psx_timers_write(kCounter(c.counter, 4), c.mode);
    psx_timers_write(kCounter(c.counter, 8), c.target);
    psx_timers_write(kCounter(c.counter, 0), c.start);
    psx_timers_write(kCounter((c.counter + 1) % 3, 4), 0x70);  // a free-running neighbour with wrap irqs
    for (uint32_t n = 0; n < 3; ++n) fired_before[n] = fired(n);
  }
  // The next event is read before anything settles the counters.
  Observed observe() {
    Observed o{};
    o.next_event = psx_timers_next_event(0xFFFFFFFF);
    o.i_stat = psx_memory_map.i_stat;
    for (uint32_t n = 0; n < 3; ++n) {
      psx_timers_snapshot(n, &o.counts[n], nullptr, &o.modes[n], &o.fired[n]);
      o.fired[n] -= fired_before[n];
    }
    return o;
  }
  uint64_t fired_before[3] = {};
};

// Chunks of every size between stops, some ending on a stop, some crossing
// one: the counters must come out as if each cycle were stepped alone.
TEST_F(RootCounterChunks, ChunkedStepsEndWhereSingleCyclesDo) {
  const ChunkCase cases[] = {
      {"system clock, irq at target, reset", 0, 0x58, 700, 0},
      {"system clock, irq at wrap", 2, 0x60, 0, 0xF000},
      {"clock / 8, irq at target, one shot", 2, 0x218, 300, 0},
      {"dot clock / 5, toggle at target", 0, 0x1D8, 90, 0},
      {"hblank, irq at target", 1, 0x158, 2, 0},
      {"target below the count", 0, 0x50, 5, 100},
  };
  const uint32_t chunks[] = {1, 7, 64, 3, 699, 1, 2, 1500, 33, 4096, 12, 999, 1, 8191, 5, 20000};
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Observed> single;
    arm(c);
    for (uint32_t chunk : chunks) {
      for (uint32_t i = 0; i < chunk; ++i) {
        psx_timers_step(1);
        psx_timers_settle();
      }
      single.push_back(observe());
    }
    // Then as the scheduler goes: up to the cycle before the next event, then
    // that cycle alone.
    for (int i = 0; i < 6; ++i) {
      const uint32_t to_event = psx_timers_next_event(0xFFFFFFFF);
      for (uint32_t k = 0; k < to_event; ++k) {
        psx_timers_step(1);
        psx_timers_settle();
      }
      single.push_back(observe());
    }
    arm(c);
    for (size_t i = 0; i < std::size(chunks); ++i) {
      psx_timers_step(chunks[i]);
      EXPECT_TRUE(observe() == single[i]) << "after chunk " << i << " of " << chunks[i] << " cycles";
    }
    for (size_t i = std::size(chunks); i < single.size(); ++i) {
      const uint32_t to_event = psx_timers_next_event(0xFFFFFFFF);
      psx_timers_step(to_event - 1);
      psx_timers_step(1);
      EXPECT_TRUE(observe() == single[i]) << "after event " << i - std::size(chunks);
    }
  }
}

// A record may carry a prescaler remainder past the counter's divisor: the
// first step then takes it whole and reaches the target at once.
TEST_F(RootCounters, LoadedRemainderPastTheDivisorReachesTheTargetAtTheFirstStep) {
  const uint16_t counts[3] = {0, 0, 0};
  const uint32_t modes[3] = {0x58 | 0x400, 0, 0};  // irq at target, reset, repeat
  const uint16_t targets[3] = {5, 0, 0};
  const uint32_t toggles[3] = {0, 0, 0};
  const uint32_t rests[3] = {10, 0, 0};
  psx_timers_load_state(counts, modes, targets, toggles, rests);
  const uint64_t before = fired(0);
  psx_memory_map.i_stat = 0;
  psx_timers_step(1);
  EXPECT_EQ(psx_memory_map.i_stat, 1u << kIrqTimer0) << "raised by the step itself";
  EXPECT_EQ(fired(0) - before, 2u) << "11 ticks pass the target of 5 twice";
  EXPECT_EQ(count(0), 1u);
}

TEST_F(RootCounters, ReadsSeeEveryCycleSteppedSoFar) {
  psx_timers_write(kCounter(2, 4), 0x200);  // clock / 8, no stops near
  psx_timers_step(5);
  psx_timers_step(6);
  EXPECT_EQ(count(2), 1);
  psx_timers_step(5);
  EXPECT_EQ(count(2), 2);
  psx_timers_write(kCounter(0, 0), 40);
  psx_timers_step(2);
  EXPECT_EQ(count(0), 42) << "a write takes the cycles stepped before it first";
}

// Steps gathered before a change of video standard are counted in the old
// standard's lines.
TEST_F(RootCounters, StandardSwitchCountsEarlierStepsInTheOldLines) {
  psx_timers_write(kCounter(1, 4), 0x100);  // hblank source
  psx_timers_step(2146 * 10);
  psx_vblank_set_pal(1);
  psx_timers_step(2157);
  EXPECT_EQ(count(1), 11);
  psx_vblank_set_pal(0);
}

}  // namespace
