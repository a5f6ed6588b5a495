// One voice's work per output sample: the envelope step rule shared with the
// volume sweeps, ADSR, Gaussian interpolation and pitch. Inline: the mixer's
// voice loop calls these for every voice and sample.
#pragma once

#include <cstdint>

#include "devices/spu/spu_state.h"

// A rate's linear step and counter increment, before the exponential
// adjustments: one table per direction, indexed by the 7-bit rate.
struct EnvelopeRate {
  int32_t step;
  int32_t increment;
};

// Base step 7 - t up, -8 + t down; below rate 44 shifted up by 11 - s with
// increment 0x8000, else the base with 0x8000 up to rate 47 and
// 0x8000 >> (s - 11) above.
constexpr EnvelopeRate envelope_rate(uint32_t rate, bool decrease) {
  const int32_t s = int32_t(rate >> 2), t = int32_t(rate & 3);
  const int32_t base = decrease ? -8 + t : 7 - t;
  if (rate < 44) return {base * (1 << (11 - s)), 0x8000};
  return {base, rate < 48 ? 0x8000 : 0x8000 >> (s - 11)};
}

struct EnvelopeRates {
  EnvelopeRate by[2][128];  // [decrease][rate]
};
constexpr EnvelopeRates make_envelope_rates() {
  EnvelopeRates t{};
  for (uint32_t r = 0; r < 128; ++r) {
    t.by[0][r] = envelope_rate(r, false);
    t.by[1][r] = envelope_rate(r, true);
  }
  return t;
}
inline constexpr EnvelopeRates kEnvelopeRates = make_envelope_rates();

// The step rule for a 7-bit rate. Returns true when the counter rolled over
// and `step` is to be applied to the level. `frozen` is the rate that never
// moves: 127, or 124 in release.
[[gnu::always_inline]] inline bool envelope_tick(uint32_t rate, bool decrease, bool exponential, int32_t level, int32_t& counter,
                          int32_t& step, uint32_t frozen = 0x7F) {
  const EnvelopeRate& r = kEnvelopeRates.by[decrease][rate];
  step = r.step;
  int32_t increment = r.increment;
  if (exponential) {
    if (decrease) {
      step = step * level >> 15;
    } else if (level >= 0x6000) {
      if (rate < 40) {
        step >>= 2;
      } else if (rate < 44) {
        step >>= 1;
        increment = 0x4000;
      } else {
        increment >>= 2;
      }
    }
  }
  if (increment == 0 && rate != frozen) increment = 1;
  counter += increment;
  if (!(counter & 0x8000)) return false;
  counter = 0;
  return true;
}

// One step of a volume register in sweep mode (bit 15 set).
inline void volume_sweep(uint16_t reg, SpuVolume& v) {
  const bool negative = reg & 0x1000;
  int32_t level = negative ? -int32_t(v.current) : int32_t(v.current);
  level = level < 0 ? 0 : (level > 0x7FFF ? 0x7FFF : level);
  int32_t step;
  if (!envelope_tick(reg & 0x7F, reg & 0x2000, reg & 0x4000, level, v.counter, step)) return;
  level += step;
  level = level < 0 ? 0 : (level > 0x7FFF ? 0x7FFF : level);
  v.current = int16_t(negative ? -level : level);
}

inline void volume_sweep_if_on(uint16_t reg, SpuVolume& v) {
  if (reg & 0x8000) volume_sweep(reg, v);
}

// The ADSR step of one sample, by phase; a release that reaches 0 ends the
// voice. Works on copies of the voice's words, written back once, so the
// register words read alongside need not be read again.
[[gnu::always_inline]] inline void envelope_step(SpuVoice& voice, uint16_t adsr_low, uint16_t adsr_high) {
  int32_t level = voice.envelope_level;
  int32_t counter = voice.envelope_counter;
  uint8_t phase = voice.envelope_phase;
  int32_t step;
  switch (phase) {
    case kAttack:
      if (level != 0x7FFF) {
        if (envelope_tick((adsr_low >> 8) & 0x7F, false, adsr_low & 0x8000, level, counter, step)) {
          const uint16_t sum = uint16_t(level + step);
          level = (sum & 0x8000) && !(level & 0x8000) ? 0x7FFF : int16_t(sum);
        }
        break;
      }
      phase = kDecay;
      [[fallthrough]];
    case kDecay:
      if (envelope_tick(((adsr_low >> 4) & 0xF) * 4, true, true, level, counter, step)) {
        level += step;
        if (level < 0) level = 0;
        if (level < ((adsr_low & 0xF) + 1) * 0x800) phase = kSustain;
      }
      break;
    case kSustain: {
      const bool decrease = adsr_high & 0x4000;
      if (envelope_tick((adsr_high >> 6) & 0x7F, decrease, adsr_high & 0x8000, level, counter, step)) {
        const int16_t next = int16_t(uint16_t(level + step));
        level = next < 0 ? (decrease ? 0 : 0x7FFF) : next;
      }
      break;
    }
    default:
      if (envelope_tick((adsr_high & 0x1F) * 4, true, adsr_high & 0x20, level, counter, step, 124)) {
        level += step;
        if (level < 0) level = 0;
      }
      if (level == 0) voice.active = 0;
      break;
  }
  voice.envelope_level = int16_t(level);
  voice.envelope_counter = counter;
  voice.envelope_phase = phase;
}

// Gaussian interpolation at the voice's sample index with the pitch fraction.
[[gnu::always_inline]] inline int32_t voice_interpolate(const SpuVoice& voice) {
  const int32_t k = voice.sample_index;
  const int16_t* s = voice.samples;
  int32_t a, b, c, d;
  if (k >= 3) {
    a = s[k - 3], b = s[k - 2], c = s[k - 1], d = s[k];
  } else {
    const int16_t w[6] = {voice.previous_tail[0], voice.previous_tail[1], voice.previous_tail[2], s[0], s[1], s[2]};
    a = w[k], b = w[k + 1], c = w[k + 2], d = w[k + 3];
  }
  const uint32_t i = (voice.pitch_counter >> 4) & 0xFF;
  const int32_t sum =
      kSpuGauss[0xFF - i] * a + kSpuGauss[0x1FF - i] * b + kSpuGauss[0x100 + i] * c + kSpuGauss[i] * d;
  return int16_t(uint16_t(uint32_t(sum >> 15)));
}

// Decodes one 16-byte ADPCM block into the voice's samples, advancing its history.
void spu_adpcm_decode(SpuVoice& voice, const uint8_t* block);
// Fetches the voice's next block (loop, end, repeat address, ENDX).
void spu_voice_fetch(uint32_t index, SpuVoice& voice);

// The voice's value for this sample, then its envelope and pitch step.
[[gnu::always_inline]] inline int32_t voice_process(uint32_t index, SpuVoice& voice, const uint16_t* regs, bool noise,
                                                   int16_t noise_level) {
  const uint16_t adsr_low = regs[kVoiceAdsrLow], adsr_high = regs[kVoiceAdsrHigh];
  const uint32_t pitch = regs[kVoicePitch] & 0x3FFF;
  if (voice.sample_index >= kBlockSamples) spu_voice_fetch(index, voice);
  const int32_t sample = noise ? noise_level : voice_interpolate(voice);
  const int32_t out = clamp16(sample * voice.envelope_level >> 15);
  envelope_step(voice, adsr_low, adsr_high);
  uint32_t counter = voice.pitch_counter + pitch;
  const int32_t index_now = voice.sample_index;
  uint32_t whole = counter >> 12;
  const uint32_t room = uint32_t(kBlockSamples - index_now);
  if (whole > room) whole = room;
  voice.sample_index = index_now + int32_t(whole);
  voice.pitch_counter = counter - (whole << 12);
  return out;
}
