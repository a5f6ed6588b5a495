// A device of the test's own in the device table: the bus, the scheduler and
// the save-state lists reach it with nothing else told about it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/devices/device_table.h"
#include "machine_fixture.h"
#include "tests/support/irq_lines.h"

namespace {

constexpr uint32_t kBegin = 0x1F801900;  // unmapped until the device is there
constexpr uint32_t kEnd = 0x1F801910;
constexpr DeviceSlot kSlot = kSlotDma;  // polled, reset, saved and snapshotted

struct Access {
  uint32_t width, address, value;
  bool operator==(const Access&) const = default;
};

struct Beeper {
  std::vector<Access> accesses;
  uint32_t countdown = kNoDeviceEvent;  // cycles to its event
  uint64_t event_cycle = 0;             // the scheduler's cycle when it came
  uint32_t registers[4] = {};
  uint32_t resets = 0;
};
Beeper beeper;

// Each read answers its width and address, so the test sees which came.
template <uint32_t Width>
uint32_t read(uint32_t address) {
  beeper.accesses.push_back({Width, address, 0});
  return Width << 24 | (address & 0xFFFF);
}
template <uint32_t Width>
void write(uint32_t address, uint32_t value) {
  beeper.accesses.push_back({Width, address, value});
}

void step(uint32_t cycles) {
  if (beeper.countdown == kNoDeviceEvent) return;
  beeper.countdown = beeper.countdown > cycles ? beeper.countdown - cycles : 0;
  if (beeper.countdown == 0) {
    beeper.event_cycle = psx_scheduler.cycle;
    beeper.countdown = kNoDeviceEvent;
  }
}

uint32_t record_size() { return sizeof beeper.registers; }
void save(uint8_t* buffer) { std::memcpy(buffer, beeper.registers, sizeof beeper.registers); }
bool load(const uint8_t* data, uint32_t size) {
  if (size != sizeof beeper.registers) return false;
  std::memcpy(beeper.registers, data, size);
  return true;
}
constexpr DeviceSection kSections[] = {{kSectionDma, record_size, save, load}};

void snapshot(uint32_t* record) { *record = beeper.registers[0]; }

const DeviceEntry kBeeper = {
    .name = "beeper",
    .registers = {kBegin, kEnd, read<4>, read<2>, nullptr, write<4>, write<2>, write<1>},
    .reset = [] { ++beeper.resets; },
    .step = step,
    .cycles_to_next_event = [] { return beeper.countdown; },
    .cycles_to_next_irq = [](uint32_t lines) { return lines & (1u << kIrqDma) ? beeper.countdown : kNoDeviceEvent; },
    .cycles_to_next_wake = [](uint32_t lines) { return lines & (1u << kIrqDma) ? beeper.countdown : kNoDeviceEvent; },
    .sections = kSections,
    .snapshot = device_snapshot<uint32_t, snapshot>("beeper_state"),
};

class DeviceTableFake : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    beeper = Beeper{};
    device_table_register(kSlot, kBeeper);
  }
  void TearDown() override {
    device_table_register(kSlot, {});
    MachineTest::TearDown();
  }
};

TEST_F(DeviceTableFake, ItsWindowAnswersByWidthAndAWidthItLeavesOutIsUnmapped) {
  EXPECT_EQ(psx_mem_read32(0x1F801904), 0x04001904u);
  EXPECT_EQ(psx_mem_read16(0x1F80190E), 0x0200190Eu);
  EXPECT_EQ(psx_mem_read8(0x1F801905), 0u) << "no byte reads";
  psx_mem_write32(0x1F801908, 0x11223344);
  psx_mem_write16(0x1F80190A, 0x12345);
  psx_mem_write8(0x1F801901, 0x1AB);
  psx_mem_write32(kEnd, 1);  // past the window
  const std::vector<Access> expected = {{4, 0x1F801904, 0},          {2, 0x1F80190E, 0}, {4, 0x1F801908, 0x11223344},
                                        {2, 0x1F80190A, 0x2345},     {1, 0x1F801901, 0xAB}};
  EXPECT_EQ(beeper.accesses, expected);
}

TEST_F(DeviceTableFake, AnEmptiedSlotAnswersAsUnmappedIo) {
  device_table_register(kSlot, {});
  EXPECT_EQ(psx_mem_read32(0x1F801904), 0u);
  psx_mem_write16(0x1F80190A, 0x1234);
  EXPECT_TRUE(beeper.accesses.empty());
  EXPECT_EQ(device_section(kSectionDma), nullptr);
}

TEST_F(DeviceTableFake, ItsEventComesAtTheCycleItAskedFor) {
  beeper.countdown = 100;
  EXPECT_EQ(psx_sched_set_deadline(), 100u);
  EXPECT_EQ(psx_irq_next_event_cycles(), kNoDeviceEvent) << "its line is masked";
  set_irq_lines(0, 1u << kIrqDma);
  EXPECT_EQ(psx_irq_next_event_cycles(), 100u);
  EXPECT_EQ(psx_sched_next_event_masked(), 100u);
  psx_sched_charge(250);
  EXPECT_EQ(beeper.event_cycle, 100u);
  EXPECT_EQ(psx_scheduler.cycle, 250u);
}

TEST_F(DeviceTableFake, ItsResetSectionAndSnapshotJoinTheLists) {
  devices_reset();
  EXPECT_EQ(beeper.resets, 1u);
  const auto beepers = std::count_if(device_sections().begin(), device_sections().end(),
                                     [](const DeviceSection& s) { return s.id == kSectionDma; });
  ASSERT_EQ(beepers, 1);
  const DeviceSection& section = *device_section(kSectionDma);
  EXPECT_EQ(section.id, kSectionDma);
  beeper.registers[0] = 0xCAFE;
  beeper.registers[3] = 7;
  std::vector<uint8_t> record(section.size());
  section.save(record.data());
  beeper.registers[0] = beeper.registers[3] = 0;
  EXPECT_FALSE(section.load(record.data(), uint32_t(record.size() - 1)));
  ASSERT_TRUE(section.load(record.data(), uint32_t(record.size())));
  EXPECT_EQ(beeper.registers[0], 0xCAFEu);
  EXPECT_EQ(beeper.registers[3], 7u);
  ASSERT_EQ(device_snapshots().size(), 1u);
  uint32_t snap = 0;
  device_snapshots()[0].fill(&snap);
  EXPECT_STREQ(device_snapshots()[0].name, "beeper_state");
  EXPECT_EQ(snap, 0xCAFEu);
}

// Periodic devices, one window each; a write sets the period anew and
// restarts it. The serial one's first event from cycle 1500 on also
// restarts the other with a period of 3 (stepped after it, the other counts
// that cycle already), which its events say they reach, and its own with 50.
struct Ticker {
  uint32_t period, left;
  std::vector<uint64_t> events;
};
Ticker tickers[2];
constexpr uint64_t kReachFrom = 1500;
template <int N>
void tick(uint32_t cycles) {
  Ticker& t = tickers[N];
  t.left -= cycles;
  if (t.left != 0) return;
  t.events.push_back(psx_scheduler.cycle);
  t.left = t.period;
  if (N == 0 && psx_scheduler.cycle >= kReachFrom && tickers[1].period != 3) {
    tickers[1] = {3, 3, tickers[1].events};
    t.period = t.left = 50;  // no events of its own to cut the other's steps short
  }
}
template <int N>
void restart(uint32_t, uint32_t period) {
  tickers[N] = {period, period, tickers[N].events};
}
template <int N>
DeviceEntry ticker(uint32_t begin, uint32_t reach) {
  return {.name = "ticker",
          .registers = {begin, begin + 16, nullptr, nullptr, nullptr, restart<N>, nullptr, nullptr},
          .step = tick<N>,
          .cycles_to_next_event = [] { return tickers[N].left; },
          .events_count_down = true,
          .events_reach = reach};
}

// Each keeps its answer while the other's events come and go, and is asked
// again after its own event, a write to it or an event that reaches it:
// every event comes at the cycle that stepping every cycle gives it.
TEST_F(DeviceTableFake, DevicesKeepTheirAnswersAndEveryEventComesAtItsCycle) {
  constexpr uint32_t kRestart = 0x1F801920;
  device_table_register(kSlotSio, ticker<0>(kRestart, polled_slot_bit(kSlot)));
  device_table_register(kSlot, ticker<1>(kBegin, 0));
  std::vector<uint64_t> each_cycle[2];
  for (const uint32_t conservative : {1u, 0u}) {
    psx_sched_zero();
    psx_scheduler.conservative = conservative;
    psx_sched_update_charge_special();
    tickers[0] = {7, 7, {}};
    tickers[1] = {11, 11, {}};
    while (psx_scheduler.cycle < 2000) {
      // Six cycles before the serial one's next event, sooner than that.
      if (psx_scheduler.cycle == 995) psx_mem_write32(kRestart, 2);
      psx_sched_charge(5);
    }
    psx_sched_flush_and_run();
    if (conservative) {
      for (int n = 0; n < 2; ++n) each_cycle[n] = tickers[n].events;
      continue;
    }
    EXPECT_EQ(tickers[0].events, each_cycle[0]);
    EXPECT_EQ(tickers[1].events, each_cycle[1]);
  }
  psx_scheduler.conservative = 0;
  psx_sched_update_charge_special();
  device_table_register(kSlotSio, {});
  const auto restarted = std::find(each_cycle[0].begin(), each_cycle[0].end(), 997u);
  ASSERT_NE(restarted, each_cycle[0].end()) << "the write restarted the serial one's period";
  EXPECT_EQ(*(restarted - 1), 994u);
  const auto reached = std::find(each_cycle[1].begin(), each_cycle[1].end(), 1503u);
  ASSERT_NE(reached, each_cycle[1].end()) << "the serial one's event restarted the other";
  EXPECT_EQ(*(reached - 1), 1496u);
  EXPECT_EQ(each_cycle[1].back(), 1998u);
}

}  // namespace

// A poker whose every third event moves a counter's next event, and says
// so only for those events; the counter notes the cycles at which it is
// asked. The counter's answer is taken again exactly after its own events
// and the poker's moving ones, and every event comes at the cycle stepping
// every cycle, or asking every device at every step, gives it.
struct Poker {
  uint32_t left, events;
  std::vector<uint64_t> pokes;
};
Poker poker;
struct Counter {
  uint32_t left;
  std::vector<uint64_t> events, asked_at;
};
Counter counter;
constexpr uint32_t kPokerPeriod = 7, kCounterPeriod = 11, kPokedLeft = 5;
bool next_poke_moves() { return poker.events % 3 == 2; }

const DeviceEntry kPoker = {
    .name = "poker",
    .step =
        [](uint32_t cycles) {
          poker.left -= cycles;
          if (poker.left != 0) return;
          if (next_poke_moves()) {
            counter.left = kPokedLeft;
            poker.pokes.push_back(psx_scheduler.cycle);
          }
          ++poker.events;
          poker.left = kPokerPeriod;
        },
    .cycles_to_next_event = [] { return poker.left; },
    .events_count_down = true,
    .events_reach = polled_slot_bit(kSlot),
    .next_event_reach = [] { return next_poke_moves() ? polled_slot_bit(kSlot) : 0u; },
};
DeviceEntry counter_entry(bool count_down) {
  return {.name = "counter",
          .step =
              [](uint32_t cycles) {
                counter.left -= cycles;
                if (counter.left != 0) return;
                counter.events.push_back(psx_scheduler.cycle);
                counter.left = kCounterPeriod;
              },
          .cycles_to_next_event =
              [] {
                counter.asked_at.push_back(psx_sched_now());
                return counter.left;
              },
          .events_count_down = count_down};
}

TEST_F(DeviceTableFake, AnEventThatSaysItReachesNoOneKeepsTheOthersAnswers) {
  struct Mode {
    const char* name;
    uint32_t conservative;
    bool narrowed, count_down;
  };
  constexpr Mode kModes[] = {
      {"every cycle", 1, true, true},
      {"kept, narrowed reach", 0, true, true},
      {"kept, whole reach", 0, false, true},
      {"asked at every step", 0, true, false},
  };
  std::vector<uint64_t> reference_events, reference_pokes;
  size_t narrowed_asks = 0, whole_reach_asks = 0;
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    DeviceEntry p = kPoker;
    if (!mode.narrowed) p.next_event_reach = nullptr;
    device_table_register(kSlotSio, p);
    device_table_register(kSlot, counter_entry(mode.count_down));
    psx_sched_zero();
    psx_scheduler.conservative = mode.conservative;
    psx_sched_update_charge_special();
    poker = {kPokerPeriod, 0, {}};
    counter = {kCounterPeriod, {}, {}};
    while (psx_scheduler.cycle < 3000) psx_sched_charge(13);
    psx_sched_flush_and_run();
    psx_scheduler.conservative = 0;
    psx_sched_update_charge_special();
    device_table_register(kSlotSio, {});
    ASSERT_GT(poker.pokes.size(), 100u);
    if (mode.conservative) {
      reference_events = counter.events;
      reference_pokes = poker.pokes;
      continue;
    }
    EXPECT_EQ(counter.events, reference_events);
    EXPECT_EQ(poker.pokes, reference_pokes);
    if (!mode.count_down) continue;
    if (!mode.narrowed) {
      whole_reach_asks = counter.asked_at.size();
      continue;
    }
    // Asked at the start, after each of its events and after each poke,
    // once each (an event's cycle is stepped alone: it is asked one cycle on).
    std::vector<uint64_t> expected = {0};
    for (uint64_t c : counter.events) expected.push_back(c);
    for (uint64_t c : poker.pokes) expected.push_back(c);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(counter.asked_at, expected);
    narrowed_asks = counter.asked_at.size();
  }
  EXPECT_LT(narrowed_asks, whole_reach_asks) << "the whole reach asks after every event of the poker";
}

// A register access reaches the counter when the poker's state lets it,
// before the access or after it: the counter is asked again then, and
// only then.
TEST_F(DeviceTableFake, AnAccessReachesOthersWhenTheStateOnEitherSideLetsIt) {
  constexpr uint32_t kPokerWindow = 0x1F801920;
  struct Case {
    uint32_t events_before, events_written;
    bool counter_asked;
  };
  constexpr Case kCases[] = {{0, 0, false}, {2, 2, true}, {0, 2, true}, {2, 0, true}, {1, 3, false}};
  DeviceEntry p = kPoker;
  p.registers = {kPokerWindow, kPokerWindow + 16, nullptr, nullptr, nullptr,
                 [](uint32_t, uint32_t value) { poker.events = value; }, nullptr, nullptr};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.events_before << " -> " << c.events_written);
    device_table_register(kSlotSio, p);
    device_table_register(kSlot, counter_entry(true));
    psx_sched_zero();
    poker = {1000, c.events_before, {}};
    counter = {1000, {}, {}};
    psx_sched_charge(10);
    psx_sched_flush_and_run();
    const size_t asked = counter.asked_at.size();
    ASSERT_GT(asked, 0u);
    psx_mem_write32(kPokerWindow, c.events_written);
    psx_sched_charge(3);
    psx_sched_flush_and_run();
    EXPECT_EQ(counter.asked_at.size() > asked, c.counter_asked);
    EXPECT_TRUE(poker.pokes.empty());
    EXPECT_TRUE(counter.events.empty());
  }
  device_table_register(kSlotSio, {});
}
