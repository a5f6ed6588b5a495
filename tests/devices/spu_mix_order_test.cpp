// A chunk mixed voice by voice gives exactly what the sample-by-sample mix
// gives: output, sound RAM, save record and event log, on workloads with
// sweeps, noise, reverb, CD audio, loops and one-shot ends.
#include <cstring>
#include <random>
#include <vector>

#include "spu_fixture.h"

namespace {

using Mix = SpuMixLeft;

Mix collect();

// Voices play 64 blocks at `blocks`; the reverb works from `reverb_base` (in
// 8-byte units) to the end of sound RAM. A nonzero `repeat` is every voice's
// repeat address at key-on, else each has one of the blocks.
Mix play(uint32_t seed, bool by_voice, uint32_t blocks = 0x2000, uint16_t reverb_base = 0xC000, uint32_t repeat = 0) {
  spu_mix_by_voice = by_voice;
  psx_sched_zero();
  spu_init();
  spu_catch_up();
  std::mt19937 rng(seed);
  const auto u16 = [&] { return uint16_t(rng()); };
  const auto reg = [](uint32_t index, uint16_t v) { spu_write_register(0x1F801C00 + 2 * index, v); };
  // Sound: 64 blocks at 0x2000 with random headers and data; some loop, some end.
  reg(kRegTransferAddress, uint16_t(blocks / 8));
  for (int b = 0; b < 64; ++b) {
    const uint16_t flags = (b % 8 == 7) ? ((b % 16 == 15) ? 0x01 : 0x03) : (b % 8 == 0 ? 0x04 : 0);
    reg(kRegTransferData, uint16_t((u16() & 0x4F) | flags << 8));
    for (int i = 0; i < 7; ++i) reg(kRegTransferData, u16());
  }
  for (uint32_t v = 0; v < 24; ++v) {
    const uint16_t sweep = (rng() % 4 == 0) ? uint16_t(0x8000 | (u16() & 0x707F)) : uint16_t(u16() & 0x3FFF);
    reg(v * 8 + kVoiceVolLeft, sweep);
    reg(v * 8 + kVoiceVolRight, u16() & 0x7FFF);
    reg(v * 8 + kVoicePitch, uint16_t(rng() % 0x4000));
    reg(v * 8 + kVoiceStart, uint16_t((blocks + 16 * (rng() % 64)) / 8));
    reg(v * 8 + kVoiceAdsrLow, u16());
    reg(v * 8 + kVoiceAdsrHigh, u16());
    const uint32_t repeat_block = blocks + 16 * (rng() % 64);
    reg(v * 8 + kVoiceRepeat, uint16_t((repeat ? repeat : repeat_block) / 8));
  }
  reg(kRegNonLow, u16() & 0x0101);
  reg(kRegEonLow, u16());
  reg(kRegEonHigh, u16() & 0xFF);
  for (uint32_t r = kRegReverb; r < kRegReverb + 32; ++r) reg(r, u16() & 0x0FFF);
  reg(kRegReverbBase, reverb_base);
  reg(kRegReverbOutLeft, 0x3000);
  reg(kRegReverbOutRight, 0x3000);
  reg(kRegMainLeft, 0x8000 | 0x45);
  reg(kRegMainRight, 0x3FFF);
  reg(kRegCdLeft, 0x2000);
  reg(kRegCdRight, 0x2000);
  std::vector<int16_t> cd(2 * 3000);
  for (int16_t& s : cd) s = int16_t(u16());
  spu_cd_audio_push(cd.data(), 3000);
  reg(kRegControl, uint16_t(0x8000 | kCntReverb | kCntCd | kCntCdReverb | (u16() & 0x3F00)));
  reg(kRegKonLow, 0xFFFF);
  reg(kRegKonHigh, 0x00FF);
  for (uint32_t step : {1u, 700u, 2048u, 3000u, 5u, 2047u}) {
    psx_scheduler.cycle += uint64_t(step) * 768;
    spu_catch_up();
    reg(kRegKoffLow, u16() & 0x0F0F);  // a register access between chunks
  }
  return collect();
}

// What the mix left, the voice-by-voice seam set back.
Mix collect() {
  Mix run = spu_mix_left();
  spu_mix_by_voice = true;
  return run;
}

void expect_same(const Mix& a, const Mix& b, uint32_t seed) { expect_same_mix(a, b, "seed " + std::to_string(seed)); }

TEST(SpuMixOrder, VoiceByVoiceEqualsSampleBySample) {
  // Blocks apart from what the chunk writes; blocks inside the capture
  // buffers; blocks inside the reverb's work area; blocks apart whose repeat
  // address at key-on lies in the capture buffers or the reverb's work area,
  // taken by voices that meet a loop end before a loop start.
  struct Case {
    uint32_t seed, blocks;
    uint16_t reverb_base;
    uint32_t repeat;
  } cases[] = {{1, 0x2000, 0xC000, 0},       {2, 0x2000, 0xC000, 0},      {3, 0x2000, 0xC000, 0},
               {4, 0x2000, 0xC000, 0},       {5, 0x0C00, 0xC000, 0},      {6, 0x0C00, 0xC000, 0},
               {7, 0x2000, 0x0400, 0},       {8, 0x2000, 0x0400, 0},      {9, 0x2000, 0xC000, 0x0800},
               {10, 0x2000, 0xC000, 0x60010}, {11, 0x2000, 0xC000, 0x0010}};
  for (const Case& c : cases) {
    const uint32_t seed = c.seed;
    const Mix a = play(seed, false, c.blocks, c.reverb_base, c.repeat);
    const Mix b = play(seed, true, c.blocks, c.reverb_base, c.repeat);
    EXPECT_GT(a.events.size(), 24u);
    expect_same(a, b, seed);
  }
}

// One voice whose first block ends its loop, with the repeat address in the
// CD capture buffer, playing slower than the capture writes: it reads what
// the capture wrote earlier in the same chunk.
Mix loop_into_capture(bool by_voice) {
  spu_mix_by_voice = by_voice;
  psx_sched_zero();
  spu_init();
  spu_catch_up();
  const auto reg = [](uint32_t index, uint16_t v) { spu_write_register(0x1F801C00 + 2 * index, v); };
  reg(kRegTransferAddress, 0x2000 / 8);
  reg(kRegTransferData, 0x0312);  // filter 1, shift 2, loop end with repeat
  for (int i = 0; i < 7; ++i) reg(kRegTransferData, 0x7531);
  reg(kVoiceVolLeft, 0x3FFF);
  reg(kVoiceVolRight, 0x3FFF);
  reg(kVoicePitch, 0x1000);
  reg(kVoiceStart, 0x2000 / 8);
  reg(kVoiceAdsrLow, 0x00FF);
  reg(kVoiceAdsrHigh, 0x1FC0);
  reg(kVoiceRepeat, 0x0010 / 8);
  reg(kRegMainLeft, 0x3FFF);
  reg(kRegMainRight, 0x3FFF);
  std::vector<int16_t> cd(2 * 2048);
  std::mt19937 rng(18);
  for (int16_t& s : cd) s = int16_t(rng());
  spu_cd_audio_push(cd.data(), 2048);
  reg(kRegControl, 0x8000 | kCntCd);
  reg(kRegKonLow, 0x0001);
  psx_scheduler.cycle += 2048 * 768;
  spu_catch_up();
  return collect();
}

TEST(SpuMixOrder, StaleRepeatAddressReachedInTheChunkKeepsSampleOrder) {
  expect_same(loop_into_capture(false), loop_into_capture(true), 0);
}

}  // namespace
