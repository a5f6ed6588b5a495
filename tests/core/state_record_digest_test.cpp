// Pins the bytes of every state record: one fixed, busy machine state is
// written record by record and each record's SHA-256 must stay the one the
// record has always had. A layout change shows up here first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "gpu/gpu.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t kCounter(uint32_t n, uint32_t reg) { return 0x1F801100 + 0x10 * n + reg; }

void gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    gpu_gp0_set_next_source_addr(0x1F801810);
    gpu_gp0_write(w);
  }
}

// Environment, display set-up and a VRAM upload left half done.
void pose_gpu() {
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
void pose_expansion() {
  ASSERT_EQ(psx_mem_exp1_alloc(0x30, 16), 0x9F000000u);
  ASSERT_EQ(psx_mem_extra_alloc(0x18, 4), 0x80800000u);
  for (uint32_t i = 0; i < 0x30; ++i) psx_expansion.exp1[i] = uint8_t(i * 37 + 5);
  for (uint32_t i = 0; i < 0x18; ++i) psx_expansion.extra[i] = uint8_t(i * 91 + 2);
}

// Three counters on different sources, one toggling, stepped off their edges.
void pose_timers() {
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
void pose_clock() {
  psx_sched_set_clock_multiplier(3);
  psx_sched_charge_fast(1);
  psx_sched_set_gate_open(1);
}

std::vector<uint8_t> gpu_record() {
  std::vector<uint8_t> r(gpu_state_size());
  gpu_state_save(r.data());
  return r;
}

std::vector<uint8_t> expansion_record() {
  std::vector<uint8_t> r(psx_mem_expansion_state_size());
  psx_mem_expansion_state_save(r.data());
  return r;
}

// The 48-byte save-state section: five packed arrays of three.
std::vector<uint8_t> timers_record() {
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

std::vector<uint8_t> clock_record() {
  ClockRecord record;
  psx_sched_clock_state_save(&record);
  std::vector<uint8_t> r(sizeof record);
  std::memcpy(r.data(), &record, sizeof record);
  return r;
}

std::vector<uint8_t> timers_section() {
  std::vector<uint8_t> r(psx_timers_state_size());
  psx_timers_state_save(r.data());
  return r;
}

std::vector<uint8_t> clock_section() {
  std::vector<uint8_t> r(psx_sched_clock_record_size());
  psx_sched_clock_record_save(r.data());
  return r;
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[32];
  psx_sha256(bytes.data(), bytes.size(), digest);
  std::string hex;
  char pair[3];
  for (uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

class StateRecordDigest : public MachineTest {
 protected:
  void TearDown() override {
    psx_sched_set_gate_open(0);
    psx_sched_set_clock_multiplier(1);
    MachineTest::TearDown();
  }
};

TEST_F(StateRecordDigest, EveryRecordKeepsItsBytes) {
  pose_gpu();
  pose_expansion();
  pose_timers();
  pose_clock();
  const struct {
    const char* name;
    std::vector<uint8_t> (*write)();
    size_t size;
    const char* sha256;
  } records[] = {
      {"gpu", gpu_record, 288, "f91f193f47cbb1d4db3d1bb9751e9d5c388901c9452a32ef17a0af370b3ebda5"},
      {"expansion", expansion_record, 16 + 0x30 + 0x18,
       "cf69e837c5cf8e294d8fe95d81b29ac49e96ec6de4eda9539998cb7816189645"},
      {"timers", timers_record, 48, "6a45e7563e48da20b2599c3f2061f01597842709a4eb54add0e8b0ce4ccaa73d"},
      {"clock", clock_record, 12, "db1a9b1df2a70f722376ea38c4a2bbb6b82dbf9e7d7db8ac83ab7e2adefba668"},
      // The wire forms of the last two: the same bytes.
      {"timers section", timers_section, 48, "6a45e7563e48da20b2599c3f2061f01597842709a4eb54add0e8b0ce4ccaa73d"},
      {"clock section", clock_section, 12, "db1a9b1df2a70f722376ea38c4a2bbb6b82dbf9e7d7db8ac83ab7e2adefba668"},
  };
  for (const auto& r : records) {
    const std::vector<uint8_t> bytes = r.write();
    EXPECT_EQ(bytes.size(), r.size) << r.name;
    EXPECT_EQ(sha256_hex(bytes), r.sha256) << r.name;
  }
}

}  // namespace
