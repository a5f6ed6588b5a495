// The capture buffers written a chunk at a time leave exactly what the
// stores one sample at a time leave: sound RAM, output, save record, event
// log and the guest cycles at which the SPU interrupt rises.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "spu_fixture.h"

namespace {

struct Case {
  const char* name;
  bool irq_on;
  uint32_t irq_address;  // bytes
  uint32_t voice_start;  // bytes; 0: no voice plays
  uint16_t reverb_base;  // 8-byte units
  bool reverb_on;
  uint32_t capture_from = 0;  // the capture position at the start, as a loaded record may hold
};

bool read_status_irq() { return (spu_read_register(0x1F801C00 + 2 * kRegStatus) >> 6) & 1; }

struct Capture {
  std::vector<uint32_t> output;
  std::vector<uint8_t> ram, record;
  std::vector<SpuEvent> events;
  std::vector<uint64_t> irq_cycles;
  std::vector<uint8_t> buffers;  // the capture buffers after each step
};

// CD audio with voice 1 and voice 3 playing from `voice_start`, mixed in
// steps of uneven length: the capture position runs past the ring's end,
// and one step is longer than the ring. The interrupt is acknowledged after
// each step it rose in, so it can rise again. The steps' capture stores run
// from bytes 0, 2, 76, 676, 28, 46, 46, 58 and 56 of each buffer, from the
// capture position at the start.
Capture play(const Case& k, bool by_chunk) {
  spu_capture_by_chunk = by_chunk;
  psx_sched_zero();
  psx_irq_reset();
  psx_memory_map.i_stat = 0;
  spu_init();
  spu_catch_up();
  spu.capture_position = k.capture_from;
  const auto reg = [](uint32_t index, uint16_t v) { spu_write_register(0x1F801C00 + 2 * index, v); };
  std::mt19937 rng(7);
  if (k.voice_start) {
    reg(kRegTransferAddress, uint16_t(k.voice_start / 8));
    for (int b = 0; b < 16; ++b) {
      reg(kRegTransferData, uint16_t(0x12 | (b == 15 ? 0x03 : 0) << 8));
      for (int i = 0; i < 7; ++i) reg(kRegTransferData, uint16_t(rng()));
    }
    for (uint32_t v : {1u, 3u}) {
      reg(v * 8 + kVoiceVolLeft, 0x3000);
      reg(v * 8 + kVoiceVolRight, 0x2000);
      reg(v * 8 + kVoicePitch, v == 1 ? 0x0800 : 0x1400);
      reg(v * 8 + kVoiceStart, uint16_t(k.voice_start / 8));
      reg(v * 8 + kVoiceRepeat, uint16_t(k.voice_start / 8));
      reg(v * 8 + kVoiceAdsrLow, 0x00FF);
      reg(v * 8 + kVoiceAdsrHigh, 0x1FC0);
    }
  }
  for (uint32_t r = kRegReverb; r < kRegReverb + 32; ++r) reg(r, uint16_t(rng() & 0x00FF));
  reg(kRegReverbBase, k.reverb_base);
  reg(kRegReverbOutLeft, 0x2000);
  reg(kRegReverbOutRight, 0x2000);
  reg(kRegEonLow, 0x000A);
  reg(kRegMainLeft, 0x3FFF);
  reg(kRegMainRight, 0x3FFF);
  reg(kRegCdLeft, 0x4000);
  reg(kRegCdRight, 0x4000);
  reg(kRegIrqAddress, uint16_t(k.irq_address / 8));
  std::vector<int16_t> cd(2 * 6000);
  for (int16_t& s : cd) s = int16_t(rng());
  spu_cd_audio_push(cd.data(), 6000);
  const uint16_t cnt = uint16_t(kCntEnable | kCntCd | kCntCdReverb | (k.reverb_on ? kCntReverb : 0));
  const uint16_t irq = k.irq_on ? kCntIrq : 0;
  reg(kRegControl, cnt | irq);
  if (k.voice_start) reg(kRegKonLow, 0x000A);
  Capture run;
  for (uint32_t step : {1u, 37u, 300u, 700u, 9u, 2048u, 6u, 511u, 130u}) {
    psx_scheduler.cycle += uint64_t(step) * 768;
    spu_catch_up();
    if (read_status_irq()) {
      run.irq_cycles.push_back(psx_sched_now());
      reg(kRegControl, cnt);
      reg(kRegControl, cnt | irq);
    }
    run.buffers.insert(run.buffers.end(), spu_ram_base(), spu_ram_base() + 0x1000);
  }
  run.output.resize(size_t(spu_output_available()));
  spu_output_pop(run.output.data(), int32_t(run.output.size()));
  run.ram.assign(spu_ram_base(), spu_ram_base() + spu_ram_size());
  run.record.resize(spu_state_size());
  spu_save_state(run.record.data());
  run.events.resize(size_t(spu_event_total()));
  run.events.resize(size_t(spu_events_copy(run.events.data(), run.events.size())));
  spu_capture_by_chunk = true;
  return run;
}

TEST(SpuCapture, ByChunkEqualsSampleBySample) {
  const Case cases[] = {
      {"interrupt off", false, 0x0100, 0, 0xC000, true},
      {"interrupt in CD left", true, 0x0100, 0, 0xC000, true},
      {"interrupt in voice 3", true, 0x0FF8, 0, 0xC000, true},
      {"interrupt at a step's last store alone", true, 0x0038, 0, 0xC000, true},
      {"interrupt at a step's first store alone", true, 0x0028, 0, 0xC000, true},
      {"interrupt off, address in the buffers", false, 0x0808, 0, 0xC000, true},
      {"interrupt past the buffers", true, 0x4000, 0, 0xC000, true},
      {"voices reading the buffers", false, 0, 0x0400, 0xC000, true},
      {"voices apart, interrupt in CD right", true, 0x0500, 0x2000, 0xC000, true},
      {"voices apart, interrupt past", true, 0x4000, 0x2000, 0xC000, true},
      {"reverb over the buffers", false, 0, 0x2000, 0x0080, true},
      {"reverb over the buffers, not writing", true, 0x4000, 0, 0x0080, false},
      {"odd position", false, 0, 0, 0xC000, true, 0x3FD},
      {"odd position, interrupt past", true, 0x4000, 0x2000, 0xC000, true, 0x0F1},
  };
  for (const Case& k : cases) {
    const Capture a = play(k, false), b = play(k, true);
    ASSERT_EQ(a.output.size(), b.output.size()) << k.name;
    EXPECT_EQ(a.output, b.output) << k.name;
    EXPECT_EQ(a.ram, b.ram) << k.name;
    EXPECT_EQ(a.record, b.record) << k.name;
    EXPECT_EQ(a.irq_cycles, b.irq_cycles) << k.name;
    EXPECT_EQ(a.buffers, b.buffers) << k.name;
    ASSERT_EQ(a.events.size(), b.events.size()) << k.name;
    for (size_t i = 0; i < a.events.size(); ++i)
      ASSERT_EQ(std::memcmp(&a.events[i], &b.events[i], sizeof(SpuEvent)), 0) << k.name << " event " << i;
    // The capture buffers hold the chunk's CD input either way.
    EXPECT_FALSE(std::all_of(b.ram.begin(), b.ram.begin() + 0x800, [](uint8_t x) { return x == 0; })) << k.name;
    const bool irq_in_buffers = k.irq_on && k.irq_address < 0x1000;
    if (irq_in_buffers) EXPECT_GE(b.irq_cycles.size(), 2u) << k.name;
  }
}

}  // namespace
