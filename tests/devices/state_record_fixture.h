// A fixed, busy machine state for the state-record tests and each record as
// its owner writes it.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/core.h"
#include "gpu/gpu.h"
#include "tests/core/machine_fixture.h"
#include "tests/devices/dma_record_fuzz_fixture.h"

namespace state_record_fixture {

constexpr uint32_t kCounter(uint32_t n, uint32_t reg) { return 0x1F801100 + 0x10 * n + reg; }

inline void gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    gpu_gp0_set_next_source_addr(0x1F801810);
    gpu_gp0_write(w);
  }
}

// Environment, display set-up and a VRAM upload left half done.
inline void pose_gpu() {
  gpu_select_renderer(0);
  gpu_set_video_standard(0);
  gpu_init();
  gp0({0xE1000285, 0xE2012345, 0xE3000000 | 20u << 10 | 10u, 0xE4000000 | 200u << 10 | 300u,
       0xE5000000 | 7u << 11 | 0x7FBu, 0xE6000003});
  for (uint32_t w : {0x08000009u, 0x05000000u | 16u << 10 | 64u, 0x06000000u | 0xC60u << 12 | 0x260u,
                     0x07000000u | 0x100u << 10 | 0x10u, 0x03000000u})
    gpu_gp1_write(w);
  gp0({0xA0000000, 100u | 100u << 16, 4u | 2u << 16, 0x00020001});
}

// Both regions allocated and filled with a pattern.
inline void pose_expansion() {
  // Allocations only grow: a second test in the same process keeps the first's.
  if (psx_expansion.exp1_length == 0) {
    ASSERT_EQ(psx_mem_exp1_alloc(0x30, 16), 0x9F000000u);
    ASSERT_EQ(psx_mem_extra_alloc(0x18, 4), 0x80800000u);
  }
  for (uint32_t i = 0; i < 0x30; ++i) psx_expansion.exp1[i] = uint8_t(i * 37 + 5);
  for (uint32_t i = 0; i < 0x18; ++i) psx_expansion.extra[i] = uint8_t(i * 91 + 2);
}

// Three counters on different sources, one toggling, stepped off their edges.
inline void pose_timers() {
  psx_timers_write(kCounter(0, 4), 0x58);
  psx_timers_write(kCounter(0, 8), 0x1234);
  psx_timers_write(kCounter(1, 4), 0x170);
  psx_timers_write(kCounter(1, 8), 0x0003);
  psx_timers_write(kCounter(2, 4), 0x2D8);
  psx_timers_write(kCounter(2, 8), 0x0040);
  psx_timers_step(12857);
  psx_timers_step(7);
}

// A scaled clock with a fraction pending and the gate open.
inline void pose_clock() {
  psx_sched_set_clock_multiplier(3);
  psx_sched_charge_fast(1);
  psx_sched_set_gate_open(1);
}

inline std::vector<uint8_t> gpu_record() {
  std::vector<uint8_t> r(gpu_state_size());
  gpu_state_save(r.data());
  return r;
}

inline std::vector<uint8_t> expansion_record() {
  std::vector<uint8_t> r(psx_mem_expansion_state_size());
  psx_mem_expansion_state_save(r.data());
  return r;
}

// The 48-byte save-state section: five packed arrays of three.
inline std::vector<uint8_t> timers_record() {
  uint16_t counts[3], targets[3];
  uint32_t modes[3], toggles[3], rests[3];
  psx_timers_save_state(counts, modes, targets, toggles, rests);
  std::vector<uint8_t> r;
  auto put = [&r](const auto& array) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(array);
    r.insert(r.end(), bytes, bytes + sizeof array);
  };
  put(counts);
  put(modes);
  put(targets);
  put(toggles);
  put(rests);
  return r;
}

inline std::vector<uint8_t> clock_record() {
  ClockRecord record;
  psx_sched_clock_state_save(&record);
  std::vector<uint8_t> r(sizeof record);
  std::memcpy(r.data(), &record, sizeof record);
  return r;
}

// The DMA with a list walk, a timer and a paced transfer under way.
inline std::vector<uint8_t> dma_record() {
  dma_fuzz_busy_state();
  std::vector<uint8_t> r(dma_state_size());
  dma_save_state(r.data());
  return r;
}

// The MDEC with a frame half read and a command collecting.
inline std::vector<uint8_t> mdec_record() {
  mdec_fuzz_busy_state();
  std::vector<uint8_t> r(mdec_state_size());
  mdec_save_state(r.data());
  return r;
}

inline std::vector<uint8_t> timers_section() {
  std::vector<uint8_t> r(psx_timers_state_size());
  psx_timers_state_save(r.data());
  return r;
}

inline std::vector<uint8_t> clock_section() {
  std::vector<uint8_t> r(psx_sched_clock_record_size());
  psx_sched_clock_record_save(r.data());
  return r;
}

class StateRecordMachine : public MachineTest {
 protected:
  void TearDown() override {
    psx_sched_set_gate_open(0);
    psx_sched_set_clock_multiplier(1);
    MachineTest::TearDown();
  }
};

}  // namespace state_record_fixture
