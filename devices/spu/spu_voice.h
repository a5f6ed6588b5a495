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

// What one step adds: `step` to the level when the counter rolls over, and
// `increment` to the counter. `frozen` is the rate that never moves: 127, or
// 124 in release.
struct EnvelopeMove {
  int32_t step;
  int32_t increment;
};
[[gnu::always_inline]] inline EnvelopeMove envelope_move(uint32_t rate, bool decrease, bool exponential, int32_t level,
                                                         uint32_t frozen) {
  const EnvelopeRate& r = kEnvelopeRates.by[decrease][rate];
  int32_t step = r.step;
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
  return {step, increment};
}

// The step rule for a 7-bit rate. Returns true when the counter rolled over
// and `step` is to be applied to the level.
[[gnu::always_inline]] inline bool envelope_tick(uint32_t rate, bool decrease, bool exponential, int32_t level, int32_t& counter,
                          int32_t& step, uint32_t frozen = 0x7F) {
  const EnvelopeMove move = envelope_move(rate, decrease, exponential, level, frozen);
  step = move.step;
  counter += move.increment;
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

// The rate and direction an ADSR phase steps with.
struct EnvelopeSetting {
  uint32_t rate;
  bool decrease;
  bool exponential;
  uint32_t frozen;
};
[[gnu::always_inline]] inline EnvelopeSetting envelope_setting(uint8_t phase, uint16_t adsr_low, uint16_t adsr_high) {
  switch (phase) {
    case kAttack:
      return {(adsr_low >> 8) & 0x7Fu, false, bool(adsr_low & 0x8000), 0x7F};
    case kDecay:
      return {((adsr_low >> 4) & 0xFu) * 4, true, true, 0x7F};
    case kSustain:
      return {(adsr_high >> 6) & 0x7Fu, bool(adsr_high & 0x4000), bool(adsr_high & 0x8000), 0x7F};
    default:
      return {(adsr_high & 0x1Fu) * 4, true, bool(adsr_high & 0x20), 124};
  }
}

[[gnu::always_inline]] inline bool envelope_tick(const EnvelopeSetting& s, int32_t level, int32_t& counter,
                                                 int32_t& step) {
  return envelope_tick(s.rate, s.decrease, s.exponential, level, counter, step, s.frozen);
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
        if (envelope_tick(envelope_setting(kAttack, adsr_low, adsr_high), level, counter, step)) {
          const uint16_t sum = uint16_t(level + step);
          level = (sum & 0x8000) && !(level & 0x8000) ? 0x7FFF : int16_t(sum);
        }
        break;
      }
      phase = kDecay;
      [[fallthrough]];
    case kDecay:
      if (envelope_tick(envelope_setting(kDecay, adsr_low, adsr_high), level, counter, step)) {
        level += step;
        if (level < 0) level = 0;
        if (level < ((adsr_low & 0xF) + 1) * 0x800) phase = kSustain;
      }
      break;
    case kSustain: {
      const EnvelopeSetting setting = envelope_setting(kSustain, adsr_low, adsr_high);
      if (envelope_tick(setting, level, counter, step)) {
        const int16_t next = int16_t(uint16_t(level + step));
        level = next < 0 ? (setting.decrease ? 0 : 0x7FFF) : next;
      }
      break;
    }
    default:
      if (envelope_tick(envelope_setting(kRelease, adsr_low, adsr_high), level, counter, step)) {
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

// How many coming ADSR steps only add `increment` to the counter, leaving the
// level, the phase and the voice's activity alone: 0 when the next step may
// do more, all of them when the envelope is frozen.
[[gnu::always_inline]] inline uint32_t envelope_quiet_steps(const SpuVoice& voice, uint16_t adsr_low,
                                                            uint16_t adsr_high, int32_t& increment) {
  const int32_t level = voice.envelope_level, counter = voice.envelope_counter;
  const uint8_t phase = voice.envelope_phase;
  if (phase == kAttack ? level == 0x7FFF : (phase >= kRelease && level == 0)) return 0;
  if (counter < 0 || counter >= 0x8000) return 0;
  const EnvelopeSetting s = envelope_setting(phase, adsr_low, adsr_high);
  increment = envelope_move(s.rate, s.decrease, s.exponential, level, s.frozen).increment;
  if (increment == 0) return UINT32_MAX;
  return uint32_t((0x7FFF - counter) / increment);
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
// Decodes ahead the blocks the voices of the mask (guest voices reading sound
// RAM) can fetch in the next c samples, for a chunk run voice by voice: the
// sound RAM they read must not change before the clear.
void spu_ahead_decode(uint32_t c, uint64_t voice_mask);
void spu_ahead_clear();
// The voice's next block decoded ahead, if it is the one at `address`, with
// the last three samples of the block before in front of it; else null, and
// the voice's blocks decoded ahead are dropped.
const int16_t* spu_ahead_take(uint32_t index, uint32_t address);
// Fetches the voice's next block (loop, end, repeat address, ENDX). Returns
// the block when it was decoded ahead, where the last three samples of the
// block before precede it; null when it was decoded into the voice alone.
const int16_t* spu_voice_fetch(uint32_t index, SpuVoice& voice);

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

// Runs an active voice through the first n samples of a chunk, its values to
// out, the noise voice's from noise_levels; returns how many samples it played
// before it stopped (n when it did not). Block fetches stamp the events they
// record with their sample.
uint32_t spu_voice_run(uint32_t index, SpuVoice& voice, const uint16_t* regs, bool noise, const int16_t* noise_levels,
                       int16_t* out, uint32_t n);
