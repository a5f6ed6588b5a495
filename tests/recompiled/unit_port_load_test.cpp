// A fast path's load that translation found to read a port (a GPUREAD word,
// a halfword of the device window such as the serial status) tries the
// port's own road first, only while the address it is given is still the
// port's and nothing records the read: every other address, and the port
// under a recording, takes the I/O load's road. Either way the load leaves
// the machine as the I/O load's road does.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/core.h"
#include "core/devices/device_table.h"
#include "core/mem/polled_read.h"
#include "recompiled/inline_paths.h"
#include "tests/core/machine_fixture.h"
#include "tests/support/access_watch_switches.h"

namespace {

constexpr uint32_t kLoadWord = 0x8E421810;    // lw v0, 0x1810(s2)
constexpr uint32_t kStatusWord = 0x96421044;  // lhu v0, 0x1044(s2)
constexpr uint32_t kSignedStatusWord = 0x86421044;  // lh v0, 0x1044(s2)
constexpr uint32_t kSerialStatus = 0x1F801044;
constexpr uint32_t kPortLatency = 3;  // what translation expects of the GPU's and the serial ports
constexpr uint32_t kRamWord = 0x80001000;

// A GPU whose own reader and window answer GPUREAD alike, each word counted.
uint32_t gpu_words = 0;
void install_counting_gpu() {
  DeviceEntry gpu = device_table[kSlotGpu];
  gpu.registers.begin = 0x1F801810;
  gpu.registers.end = 0x1F801818;
  gpu.registers.read32 = [](uint32_t a) { return a == 0x1F801810 ? 0xD0000000u + ++gpu_words : 0x5678u; };
  gpu.registers.read_is_quiet = [](uint32_t a) { return a == 0x1F801810; };
  gpu.registers.read_first_word = [] { return 0xD0000000u + ++gpu_words; };
  device_table_register(kSlotGpu, gpu);
  gpu_words = 0;
}

// Serial ports whose status reads are quiet, through their one-call reader,
// and whose other reads are not, each read counted in what it answers.
uint32_t serial_reads = 0;
uint32_t serial_read(uint32_t a) { return 0x8000 | (a & 0xFF) << 8 | ++serial_reads; }
bool serial_quiet(uint32_t a) { return a == kSerialStatus; }
void install_counting_serial() {
  DeviceEntry serial = device_table[kSlotSio];
  serial.registers = {.begin = 0x1F801040,
                      .end = 0x1F801060,
                      .read32 = serial_read,
                      .read16 = serial_read,
                      .read_is_quiet = serial_quiet,
                      .read16_if_quiet = [](uint32_t a) { return serial_quiet(a) ? serial_read(a) : kReadNotQuiet; }};
  device_table_register(kSlotSio, serial);
  serial_reads = 0;
}

// A load of a fast path by one road: the port's own or the I/O load's.
using Road = bool (*)(GuestContext* ctx, uint32_t address, RecCalm& calm);
template <uint32_t kWord>
bool io_road(GuestContext* ctx, uint32_t address, RecCalm& calm) {
  return rec_unit_io_load<kWord, true, true>(ctx, address, kPortLatency, calm);
}
bool gpuread_road(GuestContext* ctx, uint32_t address, RecCalm& calm) {
  return rec_unit_gpuread_load<kLoadWord, true, true>(ctx, address, kPortLatency, calm);
}
template <uint32_t kWord>
bool serial_status_road(GuestContext* ctx, uint32_t address, RecCalm& calm) {
  return rec_unit_port_load<kWord, kSerialStatus, true, true>(ctx, address, calm);
}

// A found load's road and the I/O load's road of the same instruction.
struct Roads {
  Road found, io;
};
constexpr Roads kGpureadRoads = {gpuread_road, io_road<kLoadWord>};
constexpr Roads kStatusRoads = {serial_status_road<kStatusWord>, io_road<kStatusWord>};
constexpr Roads kSignedStatusRoads = {serial_status_road<kSignedStatusWord>, io_road<kSignedStatusWord>};

class UnitPortLoad : public MachineTest {
 protected:
  // The load at `address` by `road`, from the state a polling or read-back
  // loop leaves: a load pending into another register and a batch; what it
  // leaves, the value it loaded first.
  std::vector<uint64_t> load(uint32_t address, Road road, const AccessWatchSwitch* recording) {
    SetUp();
    install_counting_gpu();
    install_counting_serial();
    psx_mem_write32(kRamWord, 0x1234D678);
    ctx.gpr[18] = address - 0x1810;
    // A first load reads the wait switch.
    psx_mem_read32_timed(&ctx, 0x80000000u | kGpuReadAddress, 7, 1u << 18);
    psx_sched_charge_fast(3);
    if (recording) recording->set(true);
    RecCalm calm = kRecCalmQuiet | kRecCalmStored;
    const uint64_t accesses = psx_io_access_count;
    const bool goes_on = road(&ctx, address, calm);
    // The access recorder's count of the accesses it saw.
    uint32_t recorded = 0;
    if (recording == &kAccessWatchSwitches[0]) {
      psx_recorder_end_record(&recorded, nullptr);
    } else if (recording) {
      recording->set(false);
    }
    std::vector<uint64_t> state = {ctx.gpr[2]};
    state.insert(state.end(), std::begin(ctx.load_delay), std::end(ctx.load_delay));
    for (uint64_t field : {uint64_t(goes_on), uint64_t(calm), uint64_t(ctx.load_delay_cursor),
                           uint64_t(ctx.load_last_target), uint64_t(ctx.load_pending_target),
                           uint64_t(ctx.load_latency), psx_sched_now(), psx_scheduler.cycle, psx_scheduler.deadline,
                           psx_scheduler.last_stepped, psx_io_access_count - accesses, uint64_t(gpu_words),
                           uint64_t(serial_reads), uint64_t(recorded)}) {
      state.push_back(field);
    }
    return state;
  }
};

const AccessWatchSwitch* const kRecorder = &kAccessWatchSwitches[0];
const AccessWatchSwitch* const kDataShard = &kAccessWatchSwitches[1];

TEST_F(UnitPortLoad, AFoundLoadLeavesWhatTheIoLoadLeavesAtEveryAddress) {
  ASSERT_STREQ(kRecorder->name, "access recorder");
  ASSERT_STREQ(kDataShard->name, "data-shard recording");
  constexpr uint32_t kNone = ~0u;  // a value the case does not fix
  const struct {
    const char* what;
    uint32_t address;
    const AccessWatchSwitch* recording;
    Roads roads;
    uint32_t value;  // what v0 loads
  } cases[] = {
      {"GPUREAD, user segment", 0x1F801810, nullptr, kGpureadRoads, 0xD0000002},
      {"GPUREAD, cached segment", 0x9F801810, nullptr, kGpureadRoads, 0xD0000002},
      {"GPUREAD, uncached segment", 0xBF801810, nullptr, kGpureadRoads, 0xD0000002},
      {"GPUREAD under the access recorder", 0xBF801810, kRecorder, kGpureadRoads, 0xD0000002},
      {"GPUREAD under a data-shard recording", 0xBF801810, kDataShard, kGpureadRoads, 0xD0000002},
      {"GPUREAD's address in kernel segment 2", 0xDF801810, nullptr, kGpureadRoads, 0},
      {"GPUSTAT", 0xBF801814, nullptr, kGpureadRoads, 0x5678},
      {"a RAM word", kRamWord, nullptr, kGpureadRoads, 0x1234D678},
      {"serial status, user segment", 0x1F801044, nullptr, kStatusRoads, 0xC401},
      {"serial status, cached segment", 0x9F801044, nullptr, kStatusRoads, 0xC401},
      {"serial status, uncached segment", 0xBF801044, nullptr, kStatusRoads, 0xC401},
      {"serial status, signed", 0xBF801044, nullptr, kSignedStatusRoads, 0xFFFFC401},
      {"serial status under the access recorder", 0xBF801044, kRecorder, kStatusRoads, 0xC401},
      {"serial status under a data-shard recording", 0xBF801044, kDataShard, kStatusRoads, 0xC401},
      {"serial status's address in kernel segment 2", 0xDF801044, nullptr, kStatusRoads, 0},
      {"serial mode, another port", 0xBF801048, nullptr, kStatusRoads, 0xC801},
      {"GPUSTAT's halfword, a port with no quiet reader", 0xBF801814, nullptr, kStatusRoads, kNone},
      {"a RAM halfword", kRamWord, nullptr, kStatusRoads, 0xD678},
      {"a RAM halfword, signed", kRamWord, nullptr, kSignedStatusRoads, 0xFFFFD678},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint64_t> found = load(c.address, c.roads.found, c.recording);
    EXPECT_EQ(found, load(c.address, c.roads.io, c.recording));
    if (c.value != kNone) {
      EXPECT_EQ(found[0], c.value);
    }
    if (c.recording == kRecorder) {
      EXPECT_NE(found.back(), 0u);
    }
  }
  // The serial status cases met a quiet reader: the port's road proper.
  EXPECT_NE(psx_io_read16_cell_reader(kSerialStatus), nullptr);
}

}  // namespace
