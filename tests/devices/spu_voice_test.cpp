// ADPCM decoding, the envelope step rule and the Gaussian interpolation of a
// voice, on the voice code itself; a voice's run through a chunk against its
// sample-by-sample step.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "devices/spu/spu_voice.h"

namespace {

SpuVoice decode_one(uint8_t header, uint8_t nibble, int16_t h1, int16_t h2) {
  SpuVoice v{};
  v.history[0] = h1;
  v.history[1] = h2;
  uint8_t block[16] = {header, 0, nibble};
  spu_adpcm_decode(v, block);
  return v;
}

TEST(SpuAdpcm, EveryShiftOfFilterZero) {
  for (uint32_t shift = 0; shift < 16; ++shift) {
    for (uint32_t nibble = 0; nibble < 16; ++nibble) {
      const int32_t expected = int16_t(uint16_t(nibble << 12)) >> (shift > 12 ? 12 : shift);
      EXPECT_EQ(decode_one(uint8_t(shift), uint8_t(nibble), 1000, -1000).samples[0], expected)
          << "shift " << shift << " nibble " << nibble;
    }
  }
}

TEST(SpuAdpcm, EveryFilterWithItsHistory) {
  struct Case {
    uint8_t header, nibble;
    int16_t h1, h2, expected;
  } cases[] = {
      {0x0C, 7, 100, 50, 7},          // filter 0: no history
      {0x1C, 7, 100, 50, 101},        // 60 * 100 + 32 >> 6 = 94
      {0x2C, 7, 100, 50, 146},        // 115 * 100 - 52 * 50 + 32 >> 6 = 139
      {0x3C, 7, 100, 50, 117},        // 98 * 100 - 55 * 50 + 32 >> 6 = 110
      {0x4C, 7, 100, 50, 151},        // 122 * 100 - 60 * 50 + 32 >> 6 = 144
      {0x5C, 7, 100, 50, 7},          // filter 5 decodes as filter 0
      {0xFC, 7, 100, 50, 7},          // and so does 15
      {0x10, 8, -1000, 0, -32768},    // -32768 - 937 clamps
      {0x40, 7, 32767, 0, 32767},     // 28672 + 62462 clamps
      {0x3C, 0, -3, 3, -7},           // 98 * -3 - 55 * 3 + 32 = -427 >> 6 = -7 (floor)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_one(c.header, c.nibble, c.h1, c.h2).samples[0], c.expected) << std::hex << int(c.header);
  }
}

TEST(SpuAdpcm, HistoryRunsThroughTheBlockLowNibbleFirst) {
  SpuVoice v{};
  uint8_t block[16] = {0x1C, 0, 0x21};  // nibbles 1 then 2, then zeros
  spu_adpcm_decode(v, block);
  EXPECT_EQ(v.samples[0], 1);
  EXPECT_EQ(v.samples[1], 2 + ((60 * 1 + 32) >> 6));
  EXPECT_EQ(v.history[0], v.samples[27]);
  EXPECT_EQ(v.history[1], v.samples[26]);
}

// Whole blocks of random nibbles under every header, from histories at and
// near the limits, against the rule written out one sample at a time: the
// clamp may fall on any sample and feeds the samples after it.
TEST(SpuAdpcm, WholeBlocksMatchTheRuleSampleBySample) {
  constexpr int32_t f0[5] = {0, 60, 115, 98, 122}, f1[5] = {0, 0, -52, -55, -60};
  const int16_t histories[][2] = {{0, 0}, {32767, 32767}, {-32768, -32768}, {32767, -32768}, {-32768, 32767}, {1200, -900}};
  std::mt19937 random(18);
  uint32_t clamped_blocks = 0;
  for (uint32_t header = 0; header < 256; ++header) {
    for (const auto& history : histories) {
      for (uint32_t round = 0; round < 4; ++round) {
        uint8_t block[16] = {uint8_t(header), 0};
        for (uint32_t i = 2; i < 16; ++i) block[i] = uint8_t(random());
        SpuVoice v{};
        v.history[0] = history[0];
        v.history[1] = history[1];
        spu_adpcm_decode(v, block);

        const int32_t shift = (header & 0xF) > 11 ? 12 : header & 0xF;
        const uint32_t filter = header > 0x4F ? 0 : header >> 4;
        int32_t h1 = history[0], h2 = history[1];
        bool clamped = false;
        for (int32_t i = 0; i < kBlockSamples; ++i) {
          const uint32_t nibble = (block[2 + i / 2] >> (i % 2 * 4)) & 0xF;
          int32_t value = (int16_t(uint16_t(nibble << 12)) >> shift) + ((f0[filter] * h1 + f1[filter] * h2 + 32) >> 6);
          if (value > 32767 || value < -32768) clamped = true;
          value = value > 32767 ? 32767 : (value < -32768 ? -32768 : value);
          ASSERT_EQ(v.samples[i], value) << "header " << header << " sample " << i;
          h2 = h1;
          h1 = value;
        }
        EXPECT_EQ(v.history[0], h1);
        EXPECT_EQ(v.history[1], h2);
        clamped_blocks += clamped;
      }
    }
  }
  EXPECT_GT(clamped_blocks, 100u) << "the cases reach the clamp";
}

// Twenty voices with random blocks, loop flags, addresses, histories and
// pitches have the blocks they can fetch in a chunk decoded ahead (eight side
// by side, in groups of unequal lengths). The blocks' data is then wiped, so
// each fetch can only match a fetch that decoded the block itself before by
// taking its block decoded ahead.
TEST(SpuAdpcm, BlocksDecodedAheadMatchTheBlocksDecodedAtFetch) {
  spu_init();
  std::mt19937 random(77);
  constexpr uint32_t kRegion = 0x1000, kBlocks = 64, kChunk = 2048;
  for (uint32_t b = 0; b < kBlocks; ++b) {
    uint8_t* block = spu_ram + kRegion + 16 * b;
    block[0] = uint8_t(random());
    block[1] = uint8_t(random() & 0x07);
    for (uint32_t i = 2; i < 16; ++i) block[i] = uint8_t(random());
  }
  constexpr uint32_t kVoices = 20;
  std::vector<std::vector<std::array<int16_t, kBlockSamples>>> expected(kVoices);
  for (uint32_t v = 0; v < kVoices; ++v) {
    SpuVoice& voice = spu.voices[v];
    voice = SpuVoice{};
    voice.active = 1;
    voice.current_address = kRegion + 16 * (random() % kBlocks);
    voice.repeat_address = kRegion + 16 * (random() % kBlocks);
    voice.block_flags = uint8_t(random() & 0x07);
    voice.history[0] = int16_t(random());
    voice.history[1] = int16_t(random());
    voice.sample_index = int32_t(random() % (kBlockSamples + 1));
    voice.pitch_counter = random() & 0xFFF;
    const uint32_t pitch = random() & 0x3FFF;
    spu.regs[v * 8 + kVoicePitch] = uint16_t(pitch);
    // A fetch each time the position has passed another block by the start of a sample.
    const uint32_t last = uint32_t(voice.sample_index) + ((voice.pitch_counter + (kChunk - 1) * pitch) >> 12);
    SpuVoice decoding = voice;
    for (uint32_t fetch = 0; fetch < last / kBlockSamples; ++fetch) {
      // An extra voice's index: its fetch never takes a block decoded ahead.
      spu_voice_fetch(kSpuVoices, decoding);
      expected[v].emplace_back();
      std::memcpy(expected[v].back().data(), decoding.samples, sizeof(decoding.samples));
    }
  }
  spu_ahead_decode(kChunk, (uint64_t(1) << kVoices) - 1);
  for (uint32_t b = 0; b < kBlocks; ++b) std::memset(spu_ram + kRegion + 16 * b + 2, 0, 14);
  for (uint32_t v = 0; v < kVoices; ++v) {
    SpuVoice& voice = spu.voices[v];
    for (size_t fetch = 0; fetch < expected[v].size(); ++fetch) {
      spu_voice_fetch(v, voice);
      ASSERT_EQ(std::memcmp(voice.samples, expected[v][fetch].data(), sizeof(voice.samples)), 0)
          << "voice " << v << " fetch " << fetch;
      ASSERT_EQ(voice.history[0], voice.samples[kBlockSamples - 1]);
      ASSERT_EQ(voice.history[1], voice.samples[kBlockSamples - 2]);
    }
  }
  spu_ahead_clear();
}

// Calls of the step rule until it steps (at most `limit`); 0 when it never did.
struct Tick {
  int32_t calls;
  int32_t step;
};
Tick ticks_until_step(uint32_t rate, bool decrease, bool exponential, int32_t level, uint32_t frozen = 0x7F,
                      int32_t limit = 70000) {
  int32_t counter = 0, step = 0;
  for (int32_t i = 1; i <= limit; ++i)
    if (envelope_tick(rate, decrease, exponential, level, counter, step, frozen)) return {i, step};
  return {0, 0};
}

TEST(SpuEnvelope, StepRule) {
  struct Case {
    uint32_t rate;
    bool decrease, exponential;
    int32_t level;
    uint32_t frozen;
    Tick expected;
  } cases[] = {
      {0, false, false, 0, 0x7F, {1, 7 << 11}},           // fastest rise
      {43, false, false, 0, 0x7F, {1, 8}},                // s = 10, t = 3: base 4 << 1
      {47, true, false, 0, 0x7F, {1, -5}},                // rate 44..47: step = base
      {48, false, false, 0, 0x7F, {2, 7}},                // increment 0x4000
      {60, true, false, 0, 0x7F, {16, -8}},               // increment 0x8000 >> 4
      {0, true, true, 0x4000, 0x7F, {1, -8192}},          // exponential decrease scales by level
      {20, false, true, 0x6000, 0x7F, {1, 112}},          // exponential rise above 0x6000, rate < 40
      {41, false, true, 0x6000, 0x7F, {2, 6}},            // rate 40..43: halved step, increment 0x4000
      {52, false, true, 0x6000, 0x7F, {16, 7}},           // rate >= 44: increment / 4
      {52, false, true, 0x5FFF, 0x7F, {4, 7}},            // below 0x6000 the plain increment
      {126, false, false, 0, 0x7F, {32768, 5}},           // increment 0 becomes 1
      {124, true, false, 0x100, 0x7F, {32768, -8}},       // outside release, 124 moves
  };
  for (const Case& c : cases) {
    const Tick t = ticks_until_step(c.rate, c.decrease, c.exponential, c.level, c.frozen);
    EXPECT_EQ(t.calls, c.expected.calls) << "rate " << c.rate;
    EXPECT_EQ(t.step, c.expected.step) << "rate " << c.rate;
  }
  EXPECT_EQ(ticks_until_step(127, false, false, 0, 0x7F, 100000).calls, 0) << "rate 127 never moves";
  EXPECT_EQ(ticks_until_step(124, true, false, 0x100, 124, 100000).calls, 0) << "release rate 124 never moves";
}

TEST(SpuEnvelope, AttackSaturatesAndHandsOverToDecayInTheSameSample) {
  SpuVoice v{};
  v.envelope_level = 0x7FF0;
  envelope_step(v, 0x0000, 0);  // attack rate 0: +0x3800 carries into bit 15
  EXPECT_EQ(v.envelope_level, 0x7FFF);
  EXPECT_EQ(v.envelope_phase, kAttack);
  envelope_step(v, 0x00F0 | 0x0A, 0);  // decay shift 15 is slow; sustain level 10
  EXPECT_EQ(v.envelope_phase, kDecay);
  EXPECT_EQ(v.envelope_counter, 0x8000 >> 4) << "the decay step ran in the sample that left attack";
}

TEST(SpuEnvelope, ReleaseToZeroEndsTheVoice) {
  SpuVoice v{};
  v.active = 1;
  v.envelope_phase = kRelease;
  v.envelope_level = 0x100;
  envelope_step(v, 0, 0x0000);  // release shift 0: step -8 << 11
  EXPECT_EQ(v.envelope_level, 0);
  EXPECT_EQ(v.active, 0);
}

TEST(SpuGauss, TableHasTheConsoleValues) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kSpuGauss[i], -1) << i;
  EXPECT_EQ(kSpuGauss[0x100], 4871);
  EXPECT_EQ(kSpuGauss[0x1FF], 22963);
  for (int i = 0; i < 256; ++i) {
    const int sum = kSpuGauss[0xFF - i] + kSpuGauss[0x1FF - i] + kSpuGauss[0x100 + i] + kSpuGauss[i];
    EXPECT_GE(sum, 32639) << i;
    EXPECT_LE(sum, 32641) << i;
  }
}

TEST(SpuGauss, InterpolationWeighsFourSamplesByThePitchFraction) {
  SpuVoice v{};
  v.sample_index = 10;
  // An impulse at k - 2 with fraction 0 is weighed by g[0x1FF]; at k - 1 by g[0x100].
  v.samples[8] = 16384;
  EXPECT_EQ(voice_interpolate(v), 22963 * 16384 >> 15);
  v.samples[8] = 0;
  v.samples[9] = 16384;
  EXPECT_EQ(voice_interpolate(v), 4871 * 16384 >> 15);
  // Fraction 0x80 moves the weights along the table.
  v.pitch_counter = 0x800;
  EXPECT_EQ(voice_interpolate(v), kSpuGauss[0x180] * 16384 >> 15);
}

TEST(SpuGauss, TheFirstSamplesOfABlockReachBackIntoThePreviousTail) {
  SpuVoice v{};
  v.previous_tail[0] = 1000;  // sample 25 of the previous block
  v.previous_tail[1] = 2000;
  v.previous_tail[2] = 3000;
  v.samples[0] = 4000;
  v.sample_index = 0;
  const int32_t expected =
      (kSpuGauss[0xFF] * 1000 + kSpuGauss[0x1FF] * 2000 + kSpuGauss[0x100] * 3000 + kSpuGauss[0] * 4000) >> 15;
  EXPECT_EQ(voice_interpolate(v), expected);
}

// A voice run through a chunk in stretches gives what the sample-by-sample
// step gives: values, how many it played, the voice and the SPU's words
// (ENDX, repeat registers), on states the registers reach and on edges they
// rarely do: counters carrying whole samples, pitch 0, negative levels, a
// silent envelope, envelope counters out of range, phases past release, noise.
TEST(SpuVoiceRun, EqualsTheSampleStepOnEveryKindOfVoice) {
  std::mt19937 rng(11);
  static int16_t noise[kSpuChunkFrames], stepped[kSpuChunkFrames], run[kSpuChunkFrames];
  for (int trial = 0; trial < 3000; ++trial) {
    spu_init();
    for (uint32_t i = 0x1000; i < 0x3000; ++i) spu_ram[i] = uint8_t(rng());
    for (uint32_t b = 0x1000; b < 0x3000; b += 16) spu_ram[b + 1] &= 0x07;
    const uint32_t index = rng() % 24;
    SpuVoice& v = spu.voices[index];
    v.active = 1;
    v.current_address = 0x1000 + 16 * (rng() % 0x200);
    v.repeat_address = 0x1000 + 16 * (rng() % 0x200);
    for (int16_t& x : v.samples) x = int16_t(rng());
    for (int16_t& x : v.previous_tail) x = int16_t(rng());
    v.sample_index = int32_t(rng() % (kBlockSamples + 1));
    v.pitch_counter = rng() % (trial % 7 == 0 ? 0x10000 : 0x1000);
    v.history[0] = int16_t(rng());
    v.history[1] = int16_t(rng());
    v.block_flags = uint8_t(rng() & 7);
    v.envelope_level =
        int16_t(trial % 19 == 0 ? 0 : (trial % 11 == 0 ? 0x7FFF : (trial % 5 == 0 ? rng() : rng() & 0x7FFF)));
    v.envelope_counter = int32_t(trial % 13 == 0 ? rng() : rng() % 0x8000);
    v.envelope_phase = uint8_t(rng() % (trial % 17 == 0 ? 8 : 4));
    uint16_t* regs = spu_voice_regs(index);
    for (uint32_t r = 0; r < 8; ++r) regs[r] = uint16_t(rng());
    regs[kVoicePitch] = uint16_t(trial % 10 == 0 ? rng() & 0xC000 : (trial % 3 == 0 ? rng() % 0x1000 : rng()));
    if (trial % 4 == 0) regs[kVoiceAdsrHigh] |= 0x1FC0;  // a sustain that holds
    const bool is_noise = trial % 9 == 0;
    for (int16_t& x : noise) x = int16_t(rng());
    const uint32_t n = 1 + rng() % kSpuChunkFrames;

    const SpuCore start = spu;
    uint32_t stepped_count = 0;
    while (stepped_count < n) {
      stepped[stepped_count] = int16_t(voice_process(index, v, regs, is_noise, noise[stepped_count]));
      ++stepped_count;
      if (!v.active) break;
    }
    const SpuCore after_steps = spu;
    spu = start;
    const uint32_t run_count = spu_voice_run(index, spu.voices[index], spu_voice_regs(index), is_noise, noise, run, n);
    ASSERT_EQ(run_count, stepped_count) << "trial " << trial;
    ASSERT_EQ(std::memcmp(run, stepped, sizeof(int16_t) * run_count), 0) << "trial " << trial;
    ASSERT_EQ(std::memcmp(&spu, &after_steps, sizeof spu), 0) << "trial " << trial;
  }
}

}  // namespace
