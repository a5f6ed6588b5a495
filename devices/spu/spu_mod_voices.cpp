// The 24 extra voices for mods and the sample banks guest voices can play
// from. The banks' data comes from the mod runtime.
#include "core/hooks/mods.h"
#include "devices/spu/spu_state.h"

namespace {

// Runs the extra voices, which occupy spu.voices from kSpuVoices upward while callers number them
// from 0. A start stores the setup in spu.mod_regs, builds a fresh voice and switches
// spu.all_voices on; a stop only begins the release. Sample data is asked of mods_hooks each time,
// and a start needs a bank above 0 that has data.
bool bank_holds_data(uint32_t bank) {
  uint32_t length = 0;
  return bank > 0 && bank < kSpuBanks && mods_hooks.mod_sample_bank(bank, &length) && length > 0;
}

}  // namespace

const uint8_t* spu_bank_block(uint32_t bank, uint32_t offset) {
  if (bank >= kSpuBanks) return nullptr;
  uint32_t length = 0;
  const uint8_t* data = mods_hooks.mod_sample_bank(bank, &length);
  // The sum is 64-bit so a large offset cannot wrap: 0xFFFFFFF8 + 16 would be 8 in 32 bits and
  // pass.
  if (!data || uint64_t(offset) + 16 > length) return nullptr;
  return data + offset;
}

int32_t spu_assign_voice_bank(uint32_t voice, uint32_t bank) {
  if (voice >= kSpuVoices || bank >= kSpuBanks || (bank != 0 && !bank_holds_data(bank))) return 0;
  // active_bank stays as it is; key_on copies the request into it when the voice next starts.
  spu.voices[voice].requested_bank = bank;
  return 1;
}

int32_t spu_mod_voice_start(uint32_t index, uint32_t bank, const SpuModVoiceSetup* setup, uint32_t mode) {
  if (index >= kSpuVoices || !bank_holds_data(bank) || !setup || mode > 3) return 0;
  const uint32_t v = kSpuVoices + index;
  spu.all_voices = 1;
  spu.mod_mode[index] = uint8_t(mode);
  uint16_t* regs = spu.mod_regs[index];
  const uint16_t words[8] = {setup->volume_left, setup->volume_right, setup->pitch,    setup->start_address,
                             setup->adsr_low,    setup->adsr_high,    setup->adsr_level, setup->repeat_address};
  for (int i = 0; i < 8; ++i) regs[i] = words[i];
  SpuVoice& voice = spu.voices[v];
  voice = SpuVoice{};
  voice.active = 1;
  voice.active_bank = bank;
  // Clearing the low bit aligns to 16 bytes: 0x1001 becomes 0x1000, which is byte address 0x8000.
  voice.current_address = (regs[kVoiceStart] & 0xFFFEu) * 8;
  voice.repeat_address = (regs[kVoiceRepeat] & 0xFFFEu) * 8;
  voice.sample_index = kBlockSamples;
  // Volumes live outside SpuVoice, so the reset above does not touch them.
  volume_write(regs[kVoiceVolLeft], spu.volumes[v].left);
  volume_write(regs[kVoiceVolRight], spu.volumes[v].right);
  ++spu.key_on_count;
  spu_event_record(kSpuEventKeyOn, v, voice.current_address);
  return 1;
}

void spu_mod_voice_stop(uint32_t mask) {
  for (uint32_t i = 0; i < kSpuVoices; ++i) {
    SpuVoice& voice = spu.voices[kSpuVoices + i];
    if (!((mask >> i) & 1) || !voice.active) continue;
    spu_event_record(kSpuEventKeyOff, kSpuVoices + i, voice.current_address);
    voice.envelope_phase = kRelease;
    voice.envelope_counter = 0;
  }
}

int32_t spu_mod_voice_set_volume(uint32_t index, uint16_t left, uint16_t right) {
  if (index >= kSpuVoices) return 0;
  spu.mod_regs[index][kVoiceVolLeft] = left;
  spu.mod_regs[index][kVoiceVolRight] = right;
  volume_write(left, spu.volumes[kSpuVoices + index].left);
  volume_write(right, spu.volumes[kSpuVoices + index].right);
  return 1;
}

uint32_t spu_mod_voice_active_mask() {
  uint32_t mask = 0;
  // A voice in release still counts, since the stop leaves active set. Voices 0 and 5 give 0x21.
  for (uint32_t i = 0; i < kSpuVoices; ++i) mask |= uint32_t(spu.voices[kSpuVoices + i].active != 0) << i;
  return mask;
}
