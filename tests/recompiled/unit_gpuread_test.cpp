// A fast path's word load that translation found to read GPUREAD tries the
// port's own road first, only while the address it is given is still the
// port's and nothing records the read: every other address, and the port
// under a recording, takes the I/O load's road. Either way the load leaves
// the machine as the I/O load's road does.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/core.h"
#include "core/devices/device_table.h"
#include "recompiled/unit_helpers.h"
#include "tests/core/machine_fixture.h"
#include "tests/support/access_watch_switches.h"

namespace {

constexpr uint32_t kLoadWord = 0x8E421810;  // lw v0, 0x1810(s2)
constexpr uint32_t kPortLatency = 3;        // what translation expects of the GPU's ports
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

class UnitGpureadLoad : public MachineTest {
 protected:
  // The load at `address` by one road, from the state a read-back loop
  // leaves: a load pending into another register and a batch; what it
  // leaves, the value it loaded first.
  std::vector<uint64_t> load(uint32_t address, bool found, const AccessWatchSwitch* recording) {
    SetUp();
    install_counting_gpu();
    psx_mem_write32(kRamWord, 0x12345678);
    ctx.gpr[18] = address - 0x1810;
    // A first load reads the wait switch.
    psx_mem_read32_timed(&ctx, 0x80000000u | kGpuReadAddress, 7, 1u << 18);
    psx_sched_charge_fast(3);
    if (recording) recording->set(true);
    RecCalm calm = kRecCalmQuiet | kRecCalmStored;
    const uint64_t accesses = psx_io_access_count;
    const bool goes_on = found ? rec_unit_gpuread_load<kLoadWord, true, true>(&ctx, address, kPortLatency, calm)
                               : rec_unit_io_load<kLoadWord, true, true>(&ctx, address, kPortLatency, calm);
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
                           uint64_t(recorded)}) {
      state.push_back(field);
    }
    return state;
  }
};

TEST_F(UnitGpureadLoad, AFoundLoadLeavesWhatTheIoLoadLeavesAtEveryAddress) {
  const AccessWatchSwitch* recorder = &kAccessWatchSwitches[0];
  const AccessWatchSwitch* data_shard = &kAccessWatchSwitches[1];
  ASSERT_STREQ(recorder->name, "access recorder");
  ASSERT_STREQ(data_shard->name, "data-shard recording");
  const struct {
    const char* what;
    uint32_t address;
    const AccessWatchSwitch* recording;
    uint32_t value;  // what v0 loads
  } cases[] = {
      {"GPUREAD, user segment", 0x1F801810, nullptr, 0xD0000002},
      {"GPUREAD, cached segment", 0x9F801810, nullptr, 0xD0000002},
      {"GPUREAD, uncached segment", 0xBF801810, nullptr, 0xD0000002},
      {"GPUREAD under the access recorder", 0xBF801810, recorder, 0xD0000002},
      {"GPUREAD under a data-shard recording", 0xBF801810, data_shard, 0xD0000002},
      {"GPUREAD's address in kernel segment 2", 0xDF801810, nullptr, 0},
      {"GPUSTAT", 0xBF801814, nullptr, 0x5678},
      {"a RAM word", kRamWord, nullptr, 0x12345678},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint64_t> found = load(c.address, true, c.recording);
    EXPECT_EQ(found, load(c.address, false, c.recording));
    EXPECT_EQ(found[0], c.value);
    if (c.recording == recorder) {
      EXPECT_NE(found.back(), 0u);
    }
  }
}

}  // namespace
