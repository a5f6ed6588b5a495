// Block fetch and ADPCM decoding of a voice: once per 28 samples, so out of line.
#include "devices/spu/spu_voice.h"

namespace {

constexpr int32_t kFilter0[5] = {0, 60, 115, 98, 122};
constexpr int32_t kFilter1[5] = {0, 0, -52, -55, -60};
// Loop end without repeat, silent data.
constexpr uint8_t kSilenceBlock[16] = {0, 0x01};

}  // namespace

void spu_adpcm_decode(SpuVoice& voice, const uint8_t* block) {
  const uint8_t header = block[0];
  // The nibble sits in the top of a 32-bit word: one shift places and scales it.
  const int32_t shift = 16 + ((header & 0xF) > 11 ? 12 : header & 0xF);
  const uint32_t filter = header > 0x4F ? 0 : header >> 4;
  const int32_t f0 = kFilter0[filter], f1 = kFilter1[filter];
  int32_t h1 = voice.history[0], h2 = voice.history[1];
  int16_t* out = voice.samples;
  const auto decode = [&](uint32_t nibble) {
    int32_t value = (int32_t(nibble << 28) >> shift) + ((f0 * h1 + f1 * h2 + 32) >> 6);
    value = value < -32768 ? -32768 : (value > 32767 ? 32767 : value);
    *out++ = int16_t(value);
    h2 = h1;
    h1 = value;
  };
  for (int32_t i = 2; i < 16; ++i) {
    decode(block[i] & 0xFu);
    decode(uint32_t(block[i]) >> 4);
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

