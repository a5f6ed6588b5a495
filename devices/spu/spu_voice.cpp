// Block fetch and ADPCM decoding of a voice: once per 28 samples, so out of line.
#include <emmintrin.h>

#include <cstring>

#include "devices/spu/spu_adpcm.h"
#include "devices/spu/spu_voice.h"

namespace {

// Loop end without repeat, silent data.
constexpr uint8_t kSilenceBlock[16] = {0, 0x01};

// The prediction through a block, in place over the block's scaled nibbles
// times 64 plus the rounding 32, with the filter's weights as constants and
// no clamp: within one block no sum can leave 32 bits, and one vector test
// afterwards finds whether any value left 16 bits. Returns false when one
// did, and the block is to be decoded with the clamp. Out of line, so the
// inputs are read from memory rather than picked out of vector registers.
template <int32_t kF0, int32_t kF1>
[[gnu::noinline]] bool predict_unclamped(int32_t* values, int32_t newest, int32_t older) {
#pragma GCC unroll 14
  for (int32_t i = 0; i < kBlockSamples; i += 2) {
    older = (kF0 * newest + kF1 * older + values[i]) >> 6;
    values[i] = older;
    newest = (kF0 * older + kF1 * newest + values[i + 1]) >> 6;
    values[i + 1] = newest;
  }
  // A value fits in 16 bits when adding 0x8000 leaves its top half clear.
  const __m128i bias = _mm_set1_epi32(0x8000);
  const __m128i* lanes = reinterpret_cast<const __m128i*>(values);
  __m128i outside = _mm_setzero_si128();
  for (int32_t v = 0; v < kBlockSamples / 4; ++v) outside = _mm_or_si128(outside, _mm_add_epi32(lanes[v], bias));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(outside, 16), _mm_setzero_si128())) == 0xFFFF;
}

bool predict_unclamped(uint32_t filter, int32_t* values, int32_t newest, int32_t older) {
  switch (filter) {
    case 1: return predict_unclamped<kAdpcmFilter0[1], kAdpcmFilter1[1]>(values, newest, older);
    case 2: return predict_unclamped<kAdpcmFilter0[2], kAdpcmFilter1[2]>(values, newest, older);
    case 3: return predict_unclamped<kAdpcmFilter0[3], kAdpcmFilter1[3]>(values, newest, older);
    default: return predict_unclamped<kAdpcmFilter0[4], kAdpcmFilter1[4]>(values, newest, older);
  }
}

// The prediction with every value clamped before it feeds the next.
void predict_clamped(const int16_t* scaled, int32_t f0, int32_t f1, int32_t newest, int32_t older, int16_t* out) {
  for (int32_t i = 0; i < kBlockSamples; ++i) {
    int32_t value = scaled[i] + ((f0 * newest + f1 * older + 32) >> 6);
    value = value < -0x8000 ? -0x8000 : (value > 0x7FFF ? 0x7FFF : value);
    out[i] = int16_t(value);
    older = newest;
    newest = value;
  }
}

}  // namespace

void spu_adpcm_decode(SpuVoice& voice, const uint8_t* block) {
  const uint32_t filter = adpcm_filter(block[0]);
  __m128i scaled[4];
  adpcm_scaled_nibbles(block, scaled);
  const __m128i zero = _mm_setzero_si128();
  __m128i* out = reinterpret_cast<__m128i*>(voice.samples);
  if (filter == 0) {
    // No prediction, and a scaled nibble always fits.
    _mm_storeu_si128(out, scaled[0]);
    _mm_storeu_si128(out + 1, scaled[1]);
    _mm_storeu_si128(out + 2, scaled[2]);
    _mm_storel_epi64(out + 3, scaled[3]);
  } else {
    // Each scaled value into the top half of a 32-bit lane, down to 64 times it.
    alignas(16) int32_t values[kBlockSamples];
    __m128i* wide = reinterpret_cast<__m128i*>(values);
    const __m128i rounding = _mm_set1_epi32(32);
    const auto widen = [&](__m128i top) { return _mm_add_epi32(_mm_srai_epi32(top, 10), rounding); };
    for (int32_t v = 0; v < 3; ++v) {
      wide[2 * v] = widen(_mm_unpacklo_epi16(zero, scaled[v]));
      wide[2 * v + 1] = widen(_mm_unpackhi_epi16(zero, scaled[v]));
    }
    wide[6] = widen(_mm_unpacklo_epi16(zero, scaled[3]));
    if (predict_unclamped(filter, values, voice.history[0], voice.history[1])) {
      _mm_storeu_si128(out, _mm_packs_epi32(wide[0], wide[1]));
      _mm_storeu_si128(out + 1, _mm_packs_epi32(wide[2], wide[3]));
      _mm_storeu_si128(out + 2, _mm_packs_epi32(wide[4], wide[5]));
      _mm_storel_epi64(out + 3, _mm_packs_epi32(wide[6], wide[6]));
    } else {
      alignas(16) int16_t narrow[32];
      for (int32_t v = 0; v < 4; ++v) _mm_store_si128(reinterpret_cast<__m128i*>(narrow) + v, scaled[v]);
      predict_clamped(narrow, kAdpcmFilter0[filter], kAdpcmFilter1[filter], voice.history[0], voice.history[1], voice.samples);
    }
  }
  voice.history[0] = voice.samples[kBlockSamples - 1];
  voice.history[1] = voice.samples[kBlockSamples - 2];
}

const int16_t* spu_voice_fetch(uint32_t index, SpuVoice& voice) {
  uint32_t address;
  if (voice.block_flags & 0x01) {
    address = voice.repeat_address;
    voice.current_address = address;
    if (voice.block_flags & 0x02) {
      spu_event_record(kSpuEventLoop, index, address);
    } else {
      spu_event_record(kSpuEventEnd, index, address);
      voice.envelope_phase = kRelease;
      voice.envelope_level = 0;
      voice.envelope_counter = 0;
    }
  } else {
    address = voice.current_address;
  }
  address &= kSpuRamMask;
  if (address > 0x7FFF0) address = 0;

  const uint8_t* block;
  if (voice.active_bank == 0) {
    spu_irq_check(address, 16);
    block = &spu_ram[address];
  } else {
    block = spu_bank_block(voice.active_bank, address);
    if (!block) block = kSilenceBlock;
  }

  voice.previous_tail[0] = voice.samples[25];
  voice.previous_tail[1] = voice.samples[26];
  voice.previous_tail[2] = voice.samples[27];
  const int16_t* decoded = voice.active_bank == 0 ? spu_ahead_take(index, address) : nullptr;
  if (decoded) {
    std::memcpy(voice.samples, decoded, sizeof(voice.samples));
    voice.history[0] = decoded[kBlockSamples - 1];
    voice.history[1] = decoded[kBlockSamples - 2];
  } else {
    spu_adpcm_decode(voice, block);
  }

  const uint8_t flags = block[1];
  if (flags & 0x04) {
    voice.repeat_address = address;
    if (index < kSpuVoices) spu.regs[index * 8 + kVoiceRepeat] = uint16_t(address >> 3);
  }
  voice.block_flags = flags;
  voice.sample_index = 0;
  voice.current_address = (address + 16) & kSpuRamMask;
  if (index < kSpuVoices && (flags & 0x01)) spu.endx |= 1u << index;
  return decoded;
}

