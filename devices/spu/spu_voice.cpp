// Block fetch and ADPCM decoding of a voice: once per 28 samples, so out of line.
#include <emmintrin.h>

#include <cstring>

#include "devices/spu/spu_voice.h"

namespace {

constexpr int32_t kFilter0[5] = {0, 60, 115, 98, 122};
constexpr int32_t kFilter1[5] = {0, 0, -52, -55, -60};
// Loop end without repeat, silent data.
constexpr uint8_t kSilenceBlock[16] = {0, 0x01};

}  // namespace

void spu_adpcm_decode(SpuVoice& voice, const uint8_t* block) {
  const uint8_t header = block[0];
  const int32_t shift = (header & 0xF) > 11 ? 12 : header & 0xF;
  const uint32_t filter = header > 0x4F ? 0 : header >> 4;
  // The scaled nibbles depend on nothing before them: all of them at once,
  // low nibble first, each in the top of a 16-bit lane shifted right.
  const __m128i data = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), 2);
  const __m128i low_nibbles = _mm_and_si128(data, _mm_set1_epi8(0x0F));
  const __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(data, 4), _mm_set1_epi8(0x0F));
  const __m128i first = _mm_unpacklo_epi8(low_nibbles, high_nibbles);
  const __m128i second = _mm_unpackhi_epi8(low_nibbles, high_nibbles);
  const __m128i zero = _mm_setzero_si128();
  const __m128i count = _mm_cvtsi32_si128(shift);
  const auto place = [&](__m128i bytes) { return _mm_sra_epi16(_mm_slli_epi16(bytes, 4), count); };
  alignas(16) int16_t scaled[32];
  __m128i* lanes = reinterpret_cast<__m128i*>(scaled);
  _mm_store_si128(lanes, place(_mm_unpacklo_epi8(zero, first)));
  _mm_store_si128(lanes + 1, place(_mm_unpackhi_epi8(zero, first)));
  _mm_store_si128(lanes + 2, place(_mm_unpacklo_epi8(zero, second)));
  _mm_store_si128(lanes + 3, place(_mm_unpackhi_epi8(zero, second)));
  int16_t* out = voice.samples;
  if (filter == 0) {
    // No prediction, and a scaled nibble always fits.
    std::memcpy(out, scaled, sizeof(voice.samples));
    voice.history[0] = scaled[kBlockSamples - 1];
    voice.history[1] = scaled[kBlockSamples - 2];
    return;
  }
  const int32_t f0 = kFilter0[filter], f1 = kFilter1[filter];
  int32_t h1 = voice.history[0], h2 = voice.history[1];
  for (int32_t i = 0; i < kBlockSamples; ++i) {
    int32_t value = scaled[i] + ((f0 * h1 + f1 * h2 + 32) >> 6);
    // Rarely out of range: a branch costs less than two compares every time.
    if (uint32_t(value + 0x8000) > 0xFFFF) [[unlikely]] value = value < 0 ? -0x8000 : 0x7FFF;
    out[i] = int16_t(value);
    h2 = h1;
    h1 = value;
  }
  voice.history[0] = int16_t(h1);
  voice.history[1] = int16_t(h2);
}

void spu_voice_fetch(uint32_t index, SpuVoice& voice) {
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
  spu_adpcm_decode(voice, block);

  const uint8_t flags = block[1];
  if (flags & 0x04) {
    voice.repeat_address = address;
    if (index < kSpuVoices) spu.regs[index * 8 + kVoiceRepeat] = uint16_t(address >> 3);
  }
  voice.block_flags = flags;
  voice.sample_index = 0;
  voice.current_address = (address + 16) & kSpuRamMask;
  if (index < kSpuVoices && (flags & 0x01)) spu.endx |= 1u << index;
}

