// One voice through a chunk. Between envelope steps that move the level and
// block fetches only the sample position changes, so those stretches run in
// a tight loop with the voice's words held in registers.
#include <emmintrin.h>

#include <cstring>

#include "devices/spu/spu_voice.h"

namespace {

// The block's samples behind the last three of the one before, so the four
// samples around any index are one 8-byte load.
struct SampleWindow {
  int16_t s[3 + kBlockSamples];

  void fill(const SpuVoice& voice) {
    std::memcpy(s, voice.previous_tail, sizeof(voice.previous_tail));
    std::memcpy(s + 3, voice.samples, sizeof(voice.samples));
  }
};

// The four weights of fraction i against samples k - 3 .. k, two pairs at a time.
[[gnu::always_inline]] inline int32_t interpolate(const int16_t* four, uint32_t i) {
  const __m128i pairs = _mm_madd_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(four)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kSpuGaussQuads[i])));
  const int32_t sum = _mm_cvtsi128_si32(pairs) + _mm_cvtsi128_si32(_mm_srli_si128(pairs, 4));
  return int16_t(uint16_t(uint32_t(sum >> 15)));
}

// A stretch of m samples at a constant envelope level, all inside the
// window: sample u reads four samples from `from` + (counter >> 12) with the
// weights of bits 4-11 of the counter, counter = fraction + u * pitch. Four
// samples at a time: two pairs of sums from each multiply-add, the pairs
// joined, and the level applied to each sum's low half (the sample the
// console keeps), saturated.
void scale_stretch(const int16_t* from, uint32_t fraction, uint32_t pitch, uint32_t m, int32_t level, int16_t* out) {
  uint32_t counter = fraction;
  const auto four = [&] {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + (counter >> 12)));
  };
  const auto weights = [&] {
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kSpuGaussQuads[(counter >> 4) & 0xFF]));
    counter += pitch;
    return w;
  };
  const __m128i level_low = _mm_set1_epi32(uint16_t(level));
  uint32_t t = 0;
  for (; t + 4 <= m; t += 4) {
    const __m128i s0 = four(), w0 = weights(), s1 = four(), w1 = weights();
    const __m128i s2 = four(), w2 = weights(), s3 = four(), w3 = weights();
    const __m128 p01 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi64(s0, s1), _mm_unpacklo_epi64(w0, w1)));
    const __m128 p23 = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi64(s2, s3), _mm_unpacklo_epi64(w2, w3)));
    const __m128i sums = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0))),
                                       _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1))));
    const __m128i scaled = _mm_srai_epi32(_mm_madd_epi16(_mm_srai_epi32(sums, 15), level_low), 15);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + t), _mm_packs_epi32(scaled, scaled));
  }
  for (; t < m; ++t, counter += pitch)
    out[t] = int16_t(clamp16(interpolate(from + (counter >> 12), (counter >> 4) & 0xFF) * level >> 15));
}

template <bool kNoise>
uint32_t run(uint32_t index, SpuVoice& voice, const uint16_t* regs, const int16_t* noise_levels, int16_t* out,
             uint32_t n) {
  const uint16_t adsr_low = regs[kVoiceAdsrLow], adsr_high = regs[kVoiceAdsrHigh];
  const uint32_t pitch = regs[kVoicePitch] & 0x3FFF;
  // x / pitch as (x * reciprocal) >> 32, exact for x below 2^17 and a pitch
  // below 2^15: one division per run rather than one per stretch.
  const uint64_t reciprocal = pitch ? 0xFFFFFFFFu / pitch + 1 : 0;
  // The current block behind the last three samples of the one before: a
  // block decoded ahead already sits so, else the voice's words are copied.
  SampleWindow window;
  const int16_t* from = nullptr;
  uint32_t j = 0;
  while (j < n) {
    if (voice.sample_index >= kBlockSamples) {
      spu_event_sample = j;
      const int16_t* decoded = spu_voice_fetch(index, voice);
      from = decoded ? decoded - 3 : nullptr;
    }
    int32_t increment = 0;
    const uint32_t quiet = envelope_quiet_steps(voice, adsr_low, adsr_high, increment);
    if (quiet == 0) {
      out[j] = int16_t(voice_process(index, voice, regs, kNoise, noise_levels[j]));
      ++j;
      if (!voice.active) return j;
      continue;
    }
    if (!kNoise && !from) {
      window.fill(voice);
      from = window.s;
    }
    const uint32_t start = j, end = quiet < n - j ? j + quiet : n;
    const int32_t level = voice.envelope_level;
    int32_t k = voice.sample_index;
    uint32_t fraction = voice.pitch_counter;
    const auto advance = [&] {
      const uint32_t counter = fraction + pitch;
      k += int32_t(counter >> 12);
      fraction = counter & 0xFFF;
    };
    if constexpr (kNoise) {
      do {
        out[j] = int16_t(clamp16(noise_levels[j] * level >> 15));
        ++j;
        advance();
      } while (k < kBlockSamples && j < end);
    } else {
      // The first sample reads at the index whatever the counter carries;
      // after one step every position follows from the counter alone, and
      // the stretch ends at the first one past the block.
      // A silent envelope plays zeros whatever the samples are.
      out[j] = level ? int16_t(clamp16(interpolate(from + k, (fraction >> 4) & 0xFF) * level >> 15)) : 0;
      ++j;
      advance();
      if (k < kBlockSamples && j < end) {
        const uint32_t limit = uint32_t(kBlockSamples - k) << 12;
        const uint32_t inside = pitch ? uint32_t(((limit - 1 - fraction) * reciprocal) >> 32) + 1 : UINT32_MAX;
        const uint32_t m = inside < end - j ? inside : end - j;
        if (level)
          scale_stretch(from + k, fraction, pitch, m, level, out + j);
        else
          std::memset(out + j, 0, sizeof(int16_t) * m);
        j += m;
        const uint32_t counter = fraction + m * pitch;
        k += int32_t(counter >> 12);
        fraction = counter & 0xFFF;
      }
    }
    // The index stops at the block's end; the steps past it stay in the counter.
    if (k > kBlockSamples) {
      fraction += uint32_t(k - kBlockSamples) << 12;
      k = kBlockSamples;
    }
    voice.sample_index = k;
    voice.pitch_counter = fraction;
    voice.envelope_counter += int32_t(j - start) * increment;
  }
  return n;
}

}  // namespace

uint32_t spu_voice_run(uint32_t index, SpuVoice& voice, const uint16_t* regs, bool noise, const int16_t* noise_levels,
                       int16_t* out, uint32_t n) {
  return noise ? run<true>(index, voice, regs, noise_levels, out, n) : run<false>(index, voice, regs, noise_levels, out, n);
}
