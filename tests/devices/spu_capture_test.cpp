// The capture buffers written a chunk at a time, and a voice-by-voice chunk
// finished in passes, leave exactly what the stores one sample at a time
// leave: sound RAM, output, the dry sums, save record, event log and the
// guest cycles at which the SPU interrupt rises.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/hooks/diagnostics.h"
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
  uint16_t cd_bits = kCntCd | kCntCdReverb;
  uint16_t main_left = 0x3FFF;  // a sweep with bit 15
  uint16_t noise_clock = 0;  // control bits 8-13
};

bool read_status_irq() { return (spu_read_register(0x1F801C00 + 2 * kRegStatus) >> 6) & 1; }

struct Capture {
  SpuMixLeft mix;
  std::vector<uint64_t> irq_cycles;
  std::vector<uint8_t> buffers;  // the capture buffers after each step
  std::vector<int16_t> dry;  // the dry sums the mixer taps
};

std::vector<int16_t>* dry_tap;
void take_dry_tap(int32_t tap, const int16_t* frames, uint32_t n) {
  if (tap == 3) dry_tap->insert(dry_tap->end(), frames, frames + 2 * n);
}

// CD audio with voice 1 and voice 3 playing from `voice_start`, mixed in
// steps of uneven length: the capture position runs past the ring's end,
// and one step is longer than the ring. The interrupt is acknowledged after
// each step it rose in, so it can rise again. The steps' capture stores run
// from bytes 0, 2, 76, 676, 28, 46, 46, 58 and 56 of each buffer, from the
// capture position at the start.
Capture play(const Case& k, bool by_voice, bool by_chunk) {
  spu_mix_by_voice = by_voice;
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
  reg(kRegMainLeft, k.main_left);
  reg(kRegMainRight, 0x3FFF);
  reg(kRegCdLeft, 0x4000);
  reg(kRegCdRight, 0x4000);
  reg(kRegIrqAddress, uint16_t(k.irq_address / 8));
  std::vector<int16_t> cd(2 * 6000);
  for (int16_t& s : cd) s = int16_t(rng());
  spu_cd_audio_push(cd.data(), 6000);
  const uint16_t cnt = uint16_t(kCntEnable | k.cd_bits | k.noise_clock | (k.reverb_on ? kCntReverb : 0));
  const uint16_t irq = k.irq_on ? kCntIrq : 0;
  reg(kRegControl, cnt | irq);
  if (k.voice_start) reg(kRegKonLow, 0x000A);
  Capture run;
  const DiagnosticsHooks saved = diagnostics_hooks;
  dry_tap = &run.dry;
  diagnostics_hooks.diag_audio_tap_feed = take_dry_tap;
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
  diagnostics_hooks = saved;
  run.mix = spu_mix_left();
  spu_mix_by_voice = true;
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
      {"voices apart, CD not sent to reverb", false, 0, 0x2000, 0xC000, true, 0, kCntCd},
      {"voices apart, CD input off", false, 0, 0x2000, 0xC000, true, 0, 0},
      {"voices apart, main volume sweeping", false, 0, 0x2000, 0xC000, true, 0, kCntCd, 0xC045},
      {"voices apart, fastest noise clock", false, 0, 0x2000, 0xC000, true, 0, kCntCd, 0x3FFF, 0x3F00},
      {"voices apart, middle noise clock", false, 0, 0x2000, 0xC000, true, 0, kCntCd, 0x3FFF, 0x2500},
  };
  struct Road {
    const char* name;
    bool by_voice, by_chunk;
  } roads[] = {{"captures by chunk", false, true}, {"voice by voice", true, false}, {"both", true, true}};
  for (const Case& k : cases) {
    const Capture a = play(k, false, false);
    for (const Road& road : roads) {
      const Capture b = play(k, road.by_voice, road.by_chunk);
      const std::string name = std::string(k.name) + ", " + road.name;
      expect_same_mix(a.mix, b.mix, name);
      EXPECT_EQ(a.irq_cycles, b.irq_cycles) << name;
      EXPECT_EQ(a.buffers, b.buffers) << name;
      EXPECT_EQ(a.dry, b.dry) << name;
    }
    // The capture buffers hold the chunk's CD input, and an interrupt
    // address inside them is met again and again.
    EXPECT_EQ(a.dry.size(), 2 * a.mix.output.size()) << k.name;
    EXPECT_FALSE(std::all_of(a.mix.ram.begin(), a.mix.ram.begin() + 0x800, [](uint8_t x) { return x == 0; })) << k.name;
    if (k.irq_on && k.irq_address < 0x1000) {
      EXPECT_GE(a.irq_cycles.size(), 2u) << k.name;
    }
  }
}

}  // namespace
