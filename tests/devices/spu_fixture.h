// A reset SPU on a reset guest clock, with helpers that speak to it through
// its registers and move guest time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "devices/spu/spu_state.h"

class SpuTest : public testing::Test {
 protected:
  static constexpr uint32_t kSpu = 0x1F801C00;

  void SetUp() override {
    psx_sched_zero();
    psx_irq_reset();
    psx_memory_map.i_stat = 0;
    spu_init();
    spu_catch_up();  // starts the sample clock at cycle 0
  }

  static void reg(uint32_t index, uint16_t value) { spu_write_register(kSpu + 2 * index, value); }
  static uint16_t read(uint32_t index) { return uint16_t(spu_read_register(kSpu + 2 * index)); }
  static void voice_reg(uint32_t voice, uint32_t r, uint16_t value) { reg(voice * 8 + r, value); }

  // Moves guest time on by whole samples and mixes them.
  static void samples(uint64_t n) {
    psx_scheduler.cycle += n * 768;
    spu_catch_up();
  }

  // Uploads bytes through the data port at a byte address (a multiple of 8).
  static void upload(uint32_t address, const std::vector<uint8_t>& bytes) {
    reg(kRegTransferAddress, uint16_t(address / 8));
    for (size_t i = 0; i < bytes.size(); i += 2)
      reg(kRegTransferData, uint16_t(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0)));
  }

  // A block of 28 samples all of nibble `nibble`, shift and filter in the header.
  static std::vector<uint8_t> block(uint8_t header, uint8_t flags, uint8_t nibble) {
    std::vector<uint8_t> b(16, uint8_t(nibble | nibble << 4));
    b[0] = header;
    b[1] = flags;
    return b;
  }

  static std::vector<uint32_t> pop_all() {
    std::vector<uint32_t> out(static_cast<size_t>(spu_output_available()));
    spu_output_pop(out.data(), int32_t(out.size()));
    return out;
  }

  static SpuCountersRecord counters() {
    SpuCountersRecord r;
    spu_counters_snapshot(&r);
    return r;
  }
};

// What a mix left: output, sound RAM, save record and event log.
struct SpuMixLeft {
  std::vector<uint32_t> output;
  std::vector<uint8_t> ram, record;
  std::vector<SpuEvent> events;
};

inline SpuMixLeft spu_mix_left() {
  SpuMixLeft run;
  run.output.resize(size_t(spu_output_available()));
  spu_output_pop(run.output.data(), int32_t(run.output.size()));
  run.ram.assign(spu_ram_base(), spu_ram_base() + spu_ram_size());
  run.record.resize(spu_state_size());
  spu_save_state(run.record.data());
  run.events.resize(size_t(spu_event_total()));
  run.events.resize(size_t(spu_events_copy(run.events.data(), run.events.size())));
  return run;
}

inline void expect_same_mix(const SpuMixLeft& a, const SpuMixLeft& b, const std::string& label) {
  ASSERT_EQ(a.output.size(), b.output.size()) << label;
  EXPECT_EQ(a.output, b.output) << label;
  EXPECT_EQ(a.ram, b.ram) << label;
  EXPECT_EQ(a.record, b.record) << label;
  ASSERT_EQ(a.events.size(), b.events.size()) << label;
  for (size_t i = 0; i < a.events.size(); ++i)
    ASSERT_EQ(std::memcmp(&a.events[i], &b.events[i], sizeof(SpuEvent)), 0) << label << " event " << i;
}
