// Reads of the GPU's data port leave the devices unstepped while stepping
// them would only count down: every event must still happen at its cycle.
#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/core.h"
#include "core/devices/device_table.h"
#include "core/hooks/debug.h"
#include "core/hooks/diagnostics.h"
#include "core/hooks/renderpass.h"
#include "core/mem/io_wait.h"
#include "core/mem/polled_read.h"
#include "devices/sio/sio_registers.h"
#include "fake_devices.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t kGpuRead = 0x1F801810;
constexpr uint32_t kGpuStatus = 0x1F801814;  // read as of the current cycle, stepped
constexpr uint32_t kSerialPeriod = 777;

// (line, cycle) of every raised line and (-1, cycle) of every serial event,
// in device time; and (-2 - lines, read) for the lines the guest saw raised
// after each of its reads.
std::vector<std::pair<int32_t, uint64_t>> events;

uint32_t serial_next = kSerialPeriod;
void serial_step(uint32_t n) {
  serial_next -= n;
  if (serial_next != 0) return;
  events.push_back({-1, psx_sched_now()});
  serial_next = kSerialPeriod;
}

class EventRead : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    install_fake_devices();
    DeviceEntry serial = device_table[kSlotSio];
    serial.step = serial_step;
    serial.cycles_to_next_event = [] { return serial_next; };
    serial.events_count_down = true;
    device_table_register(kSlotSio, serial);
    DeviceEntry dma = device_table[kSlotDma];
    dma.events_count_down = true;
    device_table_register(kSlotDma, dma);
    serial_next = kSerialPeriod;
    events.clear();
    diag_device_trace_on = 1;
    diagnostics_hooks.diag_devtrace_record = [](int32_t line, int32_t) { events.push_back({line, psx_sched_now()}); };
  }
  void TearDown() override {
    diag_device_trace_on = 0;
    MachineTest::TearDown();
  }

  // A guest that charges cycles between reads of one port, with root counter
  // 2 raising its line at every 100th eighth-cycle, over a frame and a half.
  std::vector<std::pair<int32_t, uint64_t>> trace(uint32_t port, uint32_t* stepping_reads) {
    SetUp();
    psx_mem_write32(0x1F801128, 100);
    psx_mem_write32(0x1F801124, (1u << 3) | (1u << 4) | (1u << 6) | (2u << 8));
    uint32_t x = 12345;
    for (uint64_t read = 0; psx_scheduler.cycle < 900000; ++read) {
      x = x * 1664525u + 1013904223u;
      psx_sched_charge(1 + (x >> 24));
      const uint64_t last = psx_scheduler.last_stepped;
      psx_mem_read32(port);
      *stepping_reads += psx_scheduler.last_stepped != last;
      if (psx_memory_map.i_stat == 0) continue;
      events.push_back({-2 - int32_t(psx_memory_map.i_stat), read});
      psx_memory_map.i_stat = 0;
    }
    return events;
  }
};

TEST_F(EventRead, DataPortReadsLeaveEveryEventAtItsCycle) {
  uint32_t stepping_status_reads = 0, stepping_data_reads = 0;
  const auto stepped = trace(kGpuStatus, &stepping_status_reads);
  const auto data = trace(kGpuRead, &stepping_data_reads);
  int32_t serial = 0, timer = 0, vblank = 0;
  int32_t seen = 0;
  for (const auto& [line, cycle] : stepped) {
    seen += line <= -2;
    serial += line == -1;
    timer += line == kIrqTimer2;
    vblank += line == kIrqVblank;
  }
  EXPECT_GT(serial, 1000);
  EXPECT_GT(timer, 1000);
  EXPECT_EQ(vblank, 1);
  EXPECT_GT(seen, 1000);
  EXPECT_EQ(data, stepped);
  EXPECT_GT(stepping_status_reads, 4000u);
  EXPECT_LT(stepping_data_reads, 50u) << "the data port's reads leave the devices where they are";
}

// What makes a data port read step the devices as every other I/O read does.
TEST_F(EventRead, ADataPortReadStepsWhenARunWouldDoMoreThanCountDown) {
  struct Case {
    const char* state;
    void (*apply)();
    bool stepped;
  };
  for (const Case& c : {
           Case{"quiet", [] {}, false},
           Case{"the serial event reached", [] { serial_next = 50; }, true},
           Case{"the serial event one cycle on", [] { serial_next = 51; }, false},
           Case{"a serial exchange noted since", [] { ++devices_sio_trace_total; }, true},
           Case{"the profiler on",
                [] {
                  psx_sched_set_profiler_period(1000000);
                  psx_scheduler.profiler_callback = [](uint64_t, uint32_t) {};
                },
                true},
           Case{"a device whose answer may change between steps",
                [] {
                  DeviceEntry dma = device_table[kSlotDma];
                  dma.events_count_down = false;
                  device_table_register(kSlotDma, dma);
                },
                true},
       }) {
    SetUp();
    psx_scheduler.deadline = 0;
    psx_sched_charge(1);  // a first run: the periodic hooks are due only far on
    const uint64_t start = psx_scheduler.cycle;
    const uint32_t accumulated = psx_vblank_accum_get();
    c.apply();
    devices_events_changed();  // as the register write making the change would
    psx_scheduler.deadline = UINT64_MAX;  // the charge itself runs nothing
    psx_sched_charge(50);
    const uint32_t serial_left = serial_next;
    psx_mem_read32(kGpuRead);
    EXPECT_EQ(psx_vblank_accum_get(), accumulated + (c.stepped ? 50 : 0)) << c.state;
    EXPECT_EQ(psx_scheduler.last_stepped, start + (c.stepped ? 50 : 0)) << c.state;
    if (!c.stepped) {
      EXPECT_EQ(psx_scheduler.deadline, start + serial_left) << c.state << ": the deadline a run sets";
    }
    psx_sched_set_profiler_period(0);
    psx_scheduler.profiler_callback = nullptr;
  }
}

// A translated load of the data port takes the dispatch straight, by every
// address mirroring it: the port's word, one I/O access, and the cycles a
// load of the status port beside it charges.
TEST_F(EventRead, ATimedLoadOfTheDataPortReadsThePortAsTheBusWould) {
  static uint32_t data_reads = 0;
  DeviceEntry gpu = device_table[kSlotGpu];
  gpu.registers.read32 = [](uint32_t a) { return a == kGpuRead ? 0xC0DE0000u + ++data_reads : 0x1234u; };
  device_table_register(kSlotGpu, gpu);
  auto timed_load = [](uint32_t address, uint32_t* value, uint64_t io_accesses = 1) {
    GuestContext ctx{};
    const uint64_t start = psx_sched_now();
    const uint64_t accesses = psx_io_access_count;
    *value = psx_mem_read32_timed(&ctx, address, 2, 0);
    EXPECT_EQ(psx_io_access_count, accesses + io_accesses) << std::hex << address;
    return psx_sched_now() - start;
  };
  for (const uint32_t segment : {0x00000000u, 0x80000000u, 0xA0000000u}) {
    uint32_t value = 0;
    const uint64_t status_cycles = timed_load(segment | kGpuStatus, &value);
    EXPECT_EQ(value, 0x1234u);
    const uint32_t before = data_reads;
    EXPECT_EQ(timed_load(segment | kGpuRead, &value), status_cycles) << std::hex << segment;
    EXPECT_EQ(value, 0xC0DE0000u + before + 1) << std::hex << segment;
  }
  uint32_t value = 0;
  timed_load(0xC0000000u | kGpuRead, &value, 0);  // kernel segment 2: no port there
  EXPECT_EQ(value, 0u);
}

// A GPU that registers its own reader of the data port gets every GPUREAD
// word there, with no address to decode: the same events at the same cycles
// and the same I/O accesses as through its window's word read, which still
// answers the status port; a render pass's refusal still comes first.
TEST_F(EventRead, TheDataPortsOwnReaderAnswersAsItsWindowWould) {
  static uint32_t window_reads = 0, own_reads = 0;
  auto trace_with = [this](bool own_reader, uint32_t* stepping_reads) {
    window_reads = own_reads = 0;
    SetUp();
    DeviceEntry gpu = device_table[kSlotGpu];
    gpu.registers.read32 = [](uint32_t a) { return a == kGpuRead ? 0xD0000000u + ++window_reads : 0x5678u; };
    if (own_reader) gpu.registers.read_first_word = [] { return 0xD0000000u + ++own_reads; };
    device_table_register(kSlotGpu, gpu);
    const uint64_t accesses = psx_io_access_count;
    uint32_t x = 777;
    for (uint32_t read = 1; psx_scheduler.cycle < 700000; ++read) {
      x = x * 1664525u + 1013904223u;
      psx_sched_charge(1 + (x >> 25));
      const uint64_t last = psx_scheduler.last_stepped;
      EXPECT_EQ(psx_mem_read32(kGpuRead), 0xD0000000u + read);
      *stepping_reads += psx_scheduler.last_stepped != last;
      EXPECT_EQ(psx_io_access_count, accesses + read);
    }
    EXPECT_EQ(psx_mem_read32(kGpuStatus), 0x5678u);
    return std::pair{events, psx_scheduler.deadline};
  };
  uint32_t window_stepping = 0, own_stepping = 0;
  const auto through_window = trace_with(false, &window_stepping);
  EXPECT_EQ(own_reads, 0u);
  const auto own = trace_with(true, &own_stepping);
  EXPECT_EQ(window_reads, 0u) << "GPUREAD goes to the GPU's own reader";
  EXPECT_GT(own_reads, 10000u);
  EXPECT_EQ(own, through_window);
  EXPECT_EQ(own_stepping, window_stepping);

  // A render pass that refuses the read: 0, and neither reader is asked.
  const RenderpassHooks saved = renderpass_hooks;
  renderpass_hooks.renderpass_check_device_read = [](uint32_t, uint32_t) { return 0; };
  psx_sched_set_renderpass_active(true);
  const uint32_t asked = own_reads;
  EXPECT_EQ(psx_mem_read32(kGpuRead), 0u);
  EXPECT_EQ(own_reads, asked);
  psx_sched_set_renderpass_active(false);
  renderpass_hooks = saved;
}

// What the scoreboard and the clock hold before a timed load, and whether an
// event falls due by the load's end.
struct LoadCase {
  const char* state;
  uint8_t pending, window, latency;
  uint32_t target, reg_mask;
  uint32_t batch;
  bool event_at_end;
};
constexpr LoadCase kLoadCases[] = {
    {"no load pending, window spent", kLoadNoTarget, 0, 0, 2, 0, 0, false},
    {"a load pending into another register", 7, 0, 5, 2, 1u << 3, 3, false},
    {"a load pending into the same register", 2, 0, 5, 2, 1u << 3, 0, false},
    {"a window left to consume", kLoadNoTarget, 3, 0, 4, (1u << 5) | (1u << 6), 10, false},
    {"an event due by the load's end", 7, 0, 5, 2, 1u << 3, 3, true},
};

GuestContext context_before_load(const LoadCase& c) {
  psx_sched_charge(1);
  GuestContext ctx{};
  ctx.load_pending_target = c.pending;
  ctx.load_latency = c.latency;
  ctx.load_delay_cursor = 9;
  ctx.load_delay[9] = c.window;
  ctx.load_delay[5] = 4;
  ctx.load_delay[7] = 1;
  psx_sched_charge_fast(c.batch);
  // A serial event and the deadline before the load's end, or well after.
  serial_next = c.event_at_end ? 1 : kSerialPeriod;
  devices_events_changed();
  psx_scheduler.deadline = c.event_at_end ? psx_sched_now() + 4 : psx_sched_now() + 5000;
  return ctx;
}

// The scoreboard, the clock and the events seen after the load, then more.
std::vector<uint64_t> state_after_load(const GuestContext& ctx, std::initializer_list<uint64_t> more) {
  std::vector<uint64_t> state(std::begin(ctx.load_delay), std::end(ctx.load_delay));
  for (uint64_t field : {uint64_t(ctx.load_delay_cursor), uint64_t(ctx.load_last_target),
                         uint64_t(ctx.load_pending_target), uint64_t(ctx.load_latency), psx_sched_now(),
                         uint64_t(events.size())}) {
    state.push_back(field);
  }
  state.insert(state.end(), more);
  return state;
}

// The GPUREAD load of translated code that found the port's address, through
// the timed load's signature: a mask of at most one register, the port's
// address whatever the segment.
uint32_t gpuread_load(GuestContext* ctx, uint32_t, uint32_t target, uint32_t reg_mask) {
  return psx_mem_read32_gpuread_timed(ctx, target, reg_mask == 0 ? 0 : std::countr_zero(reg_mask));
}

// The same for the serial status halfword: its cell's reader and its wait
// as translated code passes them.
uint32_t serial_status_load(GuestContext* ctx, uint32_t, uint32_t target, uint32_t reg_mask) {
  constexpr uint32_t kStatus = 0x1F801044;
  return psx_mem_read16_port_timed(ctx, psx_io_read16_cell_reader(kStatus), kStatus, psx_io_wait_cycles(kStatus, 2),
                                   target, reg_mask == 0 ? 0 : std::countr_zero(reg_mask));
}

// A timed load of the data port leaves the scoreboard and the clock as a load
// of the status port does, whatever the scoreboard holds, with no event due
// or one due by the load's end.
TEST_F(EventRead, ATimedLoadOfTheDataPortStepsTheScoreboardAsAnyPortLoad) {
  for (const LoadCase& c : kLoadCases) {
    auto load = [this, &c](uint32_t port, auto timed) {
      SetUp();
      GuestContext ctx = context_before_load(c);
      timed(&ctx, 0x80000000u | port, c.target, c.reg_mask);
      return state_after_load(ctx, {});
    };
    const auto status = load(kGpuStatus, psx_mem_read32_timed);
    EXPECT_EQ(load(kGpuRead, psx_mem_read32_timed), status) << c.state;
    if (std::popcount(c.reg_mask) <= 1) {
      EXPECT_EQ(load(kGpuRead, gpuread_load), status) << c.state << ", found";
    }
  }
}

// Serial ports whose status reads are quiet and whose data reads are not,
// each read counted in what it answers.
uint32_t serial_reads = 0;
uint32_t serial_read(uint32_t a) { return (a & 0xFF) << 8 | ++serial_reads; }
void serial_write(uint32_t, uint32_t) {}
bool serial_quiet(uint32_t a) { return (a & 0xF) == 4; }
uint32_t serial_read_if_quiet(uint32_t a) {
  if (!serial_quiet(a)) return kReadNotQuiet;
  return serial_read(a);
}

// A timed load of any I/O port, by every width, leaves the value, the
// scoreboard, the clock, the devices and the I/O count as the load's step
// followed by the dispatch's guarded read, whatever the scoreboard holds and
// whether or not an event falls due by the load's end, and whether the
// serial ports answer a quiet halfword read in one call or two.
TEST_F(EventRead, ATimedLoadOfAnyPortIsTheStepAndTheGuardedRead) {
  using Timed = uint32_t (*)(GuestContext*, uint32_t, uint32_t, uint32_t);
  using Guarded = uint32_t (*)(uint32_t);
  struct Port {
    uint32_t address, size;
  };
  const Port ports[] = {
      {0x1F801044, 2}, {0x1F801054, 2}, {0x1F801040, 2}, {0x1F801044, 4}, {0x1F801044, 1}, {0x1F801040, 1},
      {0x1F801C00, 2}, {0x1F801800, 1}, {0x1F801070, 2}, {0x1F801100, 2}, {0x1F801010, 2}, {0x1F801062, 2},
      {0x1F801814, 4}, {0x1F802040, 2}, {0x1F802040, 1},
  };
  const DeviceRegisters serial_ports[] = {
      sio_register_lanes<serial_read, serial_write, serial_quiet>(),
      sio_register_lanes<serial_read, serial_write, serial_quiet, serial_read_if_quiet>(),
  };
  for (const DeviceRegisters& serial_registers : serial_ports) {
    for (const Port& port : ports) {
      for (const LoadCase& c : kLoadCases) {
        auto load = [this, &serial_registers, &port, &c](bool timed) {
          SetUp();
          DeviceEntry serial = device_table[kSlotSio];
          serial.registers = serial_registers;
          device_table_register(kSlotSio, serial);
          serial_reads = 0;
          GuestContext ctx = context_before_load(c);
          const uint64_t accesses = psx_io_access_count;
          const uint32_t address = 0x80000000u | port.address;
          const uint32_t i = port.size / 2;
          uint32_t value = 0;
          if (timed) {
            const Timed reads[] = {psx_mem_read8_timed, psx_mem_read16_timed, psx_mem_read32_timed};
            value = reads[i](&ctx, address, c.target, c.reg_mask);
          } else {
            const Guarded reads[] = {psx_io_read8_guarded, psx_io_read16_guarded, psx_io_read32_guarded};
            psx_load_delay_step(&ctx, address, port.size, c.target, c.reg_mask);
            value = reads[i](port.address);
          }
          return state_after_load(ctx, {psx_scheduler.last_stepped, psx_scheduler.deadline, value,
                                        psx_io_access_count - accesses, serial_reads});
        };
        EXPECT_EQ(load(true), load(false))
            << std::hex << port.address << " size " << port.size << ": " << c.state
            << (serial_registers.read16_if_quiet ? ", one call" : ", two calls");
      }
    }
  }
}

}  // namespace

// Serial ports answering a quiet halfword read in one call, and a GPU whose
// own reader of GPUREAD and window answer alike; every read counted.
void install_quiet_ports() {
  DeviceEntry serial = device_table[kSlotSio];
  serial.registers = sio_register_lanes<serial_read, serial_write, serial_quiet, serial_read_if_quiet>();
  device_table_register(kSlotSio, serial);
  DeviceEntry gpu = device_table[kSlotGpu];
  gpu.registers.read_first_word = [] { return 0xD0000000u + ++serial_reads; };
  gpu.registers.read32 = [](uint32_t a) { return a == kGpuRead ? 0xD0000000u + ++serial_reads : 0x5678u; };
  device_table_register(kSlotGpu, gpu);
  serial_reads = 0;
}

// What the read observer was shown: {address, value, width} of every read.
std::vector<std::vector<uint64_t>> observed_reads;

// Every road a port load takes shows the observer, when one is installed,
// the one read it made, by its address, value and width; with none installed
// each load answers and leaves the machine as it does observed.
TEST_F(EventRead, EveryPortLoadShowsTheReadObserverItsRead) {
  using Timed = uint32_t (*)(GuestContext*, uint32_t, uint32_t, uint32_t);
  struct Road {
    const char* name;
    uint32_t address;
    uint8_t width;
    Timed load;
  };
  const Road roads[] = {
      {"quiet serial status halfword, one call", 0x1F801044, 2, psx_mem_read16_timed},
      {"serial status halfword found by translation", 0x1F801044, 2, serial_status_load},
      {"serial data halfword, guarded", 0x1F801040, 2, psx_mem_read16_timed},
      {"quiet serial status byte", 0x1F801044, 1, psx_mem_read8_timed},
      {"GPUREAD through the GPU's own reader", kGpuRead, 4, psx_mem_read32_timed},
      {"GPUREAD found by translation", kGpuRead, 4, gpuread_load},
      {"GPUSTAT word, guarded", kGpuStatus, 4, psx_mem_read32_timed},
  };
  const DebugHooks saved = debug_hooks;
  for (const Road& road : roads) {
    auto load = [this, &road, &saved](bool observed) {
      SetUp();
      install_quiet_ports();
      observed_reads.clear();
      debug_hooks.dbg_mmio_read_trace = nullptr;
      if (observed) {
        debug_hooks.dbg_mmio_read_trace = [](uint32_t address, uint32_t value, uint8_t width) {
          observed_reads.push_back({address, value, width});
        };
      }
      GuestContext ctx = context_before_load(kLoadCases[1]);
      const uint32_t value = road.load(&ctx, 0x80000000u | road.address, 2, 1u << 3);
      debug_hooks = saved;
      return std::pair{value, state_after_load(ctx, {psx_scheduler.deadline, serial_reads})};
    };
    const auto [value, state] = load(true);
    const std::vector<std::vector<uint64_t>> expected = {{road.address, value, road.width}};
    EXPECT_EQ(observed_reads, expected) << road.name;
    EXPECT_EQ(load(false), std::pair(value, state)) << road.name;
    EXPECT_TRUE(observed_reads.empty()) << road.name;
  }
}

// What keeps a quiet read's event check off its inline road, each set
// through the machine's own setter or the field its writers write.
struct QuietCondition {
  const char* name;
  void (*set)();
};
SchedulerCheckpoint budget_checkpoint;
const RenderpassHooks machine_renderpass_hooks = renderpass_hooks;
const QuietCondition kQuietConditions[] = {
    {"nothing: the inline road", [] {}},
    {"a clock multiplier", [] { psx_sched_set_clock_multiplier(2); }},
    {"conservative charging",
     [] {
       psx_scheduler.conservative = 1;
       psx_sched_update_charge_special();
     }},
    {"a cycle budget", [] { psx_sched_budget_begin(&budget_checkpoint, 100000); }},
    {"the guest profiler", [] { psx_sched_set_profiler_period(1000000); }},
    {"a render pass that refuses the read",
     [] {
       renderpass_hooks.renderpass_check_device_read = [](uint32_t, uint32_t) { return 0; };
       psx_sched_set_renderpass_active(true);
     }},
    {"devices' answers stale", [] { devices_events_changed(); }},
    {"a device asked at every read",
     [] {
       DeviceEntry dma = device_table[kSlotDma];
       dma.events_count_down = false;
       device_table_register(kSlotDma, dma);
     }},
    {"a serial exchange's change", [] { ++devices_sio_trace_total; }},
    {"the 64K-cycle hook's mark", [] { psx_sched_set_hook_marks(psx_sched_now(), psx_scheduler.hook_1m_next); }},
    {"the deadline", [] { psx_scheduler.deadline = psx_sched_now() + 2; }},
};

// A quiet timed load of the serial status halfword and of GPUREAD, with each
// condition on and with none, leaves the value, the scoreboard, the clock,
// the deadline, the devices and the I/O count as the load's step followed by
// the guarded read; with none on it steps no device.
TEST_F(EventRead, AQuietTimedLoadUnderEachConditionIsTheStepAndTheGuardedRead) {
  using Timed = uint32_t (*)(GuestContext*, uint32_t, uint32_t, uint32_t);
  using Guarded = uint32_t (*)(uint32_t);
  struct Port {
    uint32_t address, size;
    Timed timed;
    Guarded guarded;
  };
  const Port ports[] = {
      {0x1F801044, 2, psx_mem_read16_timed, psx_io_read16_guarded},
      {0x1F801044, 2, serial_status_load, psx_io_read16_guarded},
      {kGpuRead, 4, psx_mem_read32_timed, psx_io_read32_guarded},
      {kGpuRead, 4, gpuread_load, psx_io_read32_guarded},
  };
  for (const Port& port : ports) {
    for (const QuietCondition& condition : kQuietConditions) {
      auto load = [this, &port, &condition](bool timed) {
        SetUp();
        install_quiet_ports();
        GuestContext ctx = context_before_load(kLoadCases[1]);
        // Devices stepped and asked, then a batch: what a polling loop sees.
        psx_sched_flush_and_run();
        psx_sched_charge_fast(3);
        // A first load reads the wait switch.
        psx_mem_read32_timed(&ctx, 0x80000000u | kGpuRead, 2, 1u << 3);
        psx_sched_charge_fast(3);
        condition.set();
        const uint64_t stepped = psx_scheduler.last_stepped;
        const uint64_t accesses = psx_io_access_count;
        const uint32_t address = 0x80000000u | port.address;
        uint32_t value = 0;
        if (timed) {
          value = port.timed(&ctx, address, 2, 1u << 3);
        } else {
          psx_load_delay_step(&ctx, address, port.size, 2, 1u << 3);
          value = port.guarded(port.address);
        }
        const bool devices_stepped = psx_scheduler.last_stepped != stepped;
        auto state = state_after_load(ctx, {psx_scheduler.deadline, value, psx_io_access_count - accesses,
                                            serial_reads, psx_scheduler.cycle, psx_scheduler.batch});
        if (psx_scheduler.run_until_active) psx_sched_budget_end(&budget_checkpoint);
        psx_sched_set_profiler_period(0);
        psx_sched_set_renderpass_active(false);
        renderpass_hooks = machine_renderpass_hooks;
        return std::pair{state, devices_stepped};
      };
      const auto [timed_state, timed_stepped] = load(true);
      const bool found = port.timed == gpuread_load || port.timed == serial_status_load;
      const char* road = found ? " found by translation" : "";
      EXPECT_EQ(timed_state, load(false).first) << std::hex << port.address << road << ": " << condition.name;
      if (&condition == &kQuietConditions[0]) {
        EXPECT_FALSE(timed_stepped) << std::hex << port.address << road;
      }
    }
  }
}
