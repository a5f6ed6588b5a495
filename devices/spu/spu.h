// SPU: registers at 0x1F801C00-0x1F801DFF (voice volume readback at
// 0x1F801E00-0x1F801E5F), sound RAM and its transfers, the lazy mixer and its
// output ring, the CD audio input, the extra voices for mods, the save
// record, the event log and the debug records. Emulation thread only.
#pragma once

#include <cstdint>

#include "devices/spu/frame_loudness.h"

// ---- Registers, sound RAM and transfers ----

void spu_init();
uint32_t spu_read_register(uint32_t address);
void spu_write_register(uint32_t address, uint32_t value);
uint16_t spu_control();
// One word of a DMA channel 4 transfer; returns the next transfer address.
uint32_t spu_transfer_write_word(uint32_t word);
uint32_t spu_transfer_read_word();
uint8_t* spu_ram_base();
uint32_t spu_ram_size();
uint8_t* spu_ram_data();
int32_t spu_available();
// Copies up to length bytes from address; the number copied.
uint32_t spu_ram_copy(uint32_t address, uint8_t* destination, uint32_t length);

// ---- Mixer and output ring ----

constexpr uint32_t kSpuOutputRingFrames = 16384;
// Mixes every sample due at the current guest cycle.
void spu_catch_up();
void spu_reverb(int32_t input_left, int32_t input_right, int32_t enabled);
// Non-zero from the gate: mix, but do not queue.
void spu_set_output_gate(int32_t (*predicate)());
int32_t spu_output_available();
// Frames are a left sample in the low half and a right in the high half.
int32_t spu_output_pop(uint32_t* buffer, int32_t n);
void spu_output_drop(int32_t n);
void spu_output_reset();
uint64_t spu_output_overflow_count();

// ---- CD audio input ----

constexpr uint32_t kCdAudioRingFrames = 352800;
// n interleaved stereo frames (left, right).
void spu_cd_audio_push(const int16_t* frames, int32_t n);
void spu_cd_audio_reset();
uint32_t spu_cd_audio_state_size();
void spu_cd_audio_save(uint8_t* destination);
bool spu_cd_audio_load(const uint8_t* source, uint32_t size);

// ---- Extra voices and sample banks ----

struct SpuModVoiceSetup {
  uint16_t volume_left, volume_right, pitch, start_address;
  uint16_t adsr_low, adsr_high, adsr_level, repeat_address;
};
int32_t spu_assign_voice_bank(uint32_t voice, uint32_t bank);
int32_t spu_mod_voice_start(uint32_t index, uint32_t bank, const SpuModVoiceSetup* setup, uint32_t mode);
void spu_mod_voice_stop(uint32_t mask);
int32_t spu_mod_voice_set_volume(uint32_t index, uint16_t left, uint16_t right);
uint32_t spu_mod_voice_active_mask();

// ---- Save record ----

uint32_t spu_state_size();
int32_t spu_state_size_valid(uint32_t size);
void spu_save_state(uint8_t* destination);
bool spu_load_state(const uint8_t* source, uint32_t size);
// CRC-32 of the register bytes, of the guest voice blocks and of the rest.
void spu_state_checksums(uint32_t out[3]);

// ---- Event log and debug records ----

enum SpuEventKind : uint8_t {
  kSpuEventKeyOn = 1,
  kSpuEventKeyOff = 2,
  kSpuEventEnd = 3,
  kSpuEventLoop = 4,
  kSpuEventIrq = 5,
};
struct SpuEvent {
  uint64_t sequence;
  uint32_t frame;
  uint8_t kind;
  uint8_t voice;
  uint16_t pitch;
  uint32_t address;
  uint16_t adsr_low, adsr_high;
  uint16_t volume_left, volume_right;
};
constexpr uint32_t kSpuEventLogSize = 1u << 20;
uint64_t spu_event_total();
// The newest min(n, total, log size) events, oldest first.
uint64_t spu_events_copy(SpuEvent* destination, uint64_t n);
void spu_events_reset();

struct SpuStatusSnapshot {
  uint16_t spucnt;
  uint16_t main_volume_left, main_volume_right;
  uint32_t kon, koff, pmon, non, eon, endx;
  uint32_t active_mask;
  uint8_t irq_flag;
  uint8_t reverb_enabled;
  uint32_t irq_address;
  uint32_t reverb_base;
  int32_t reverb_address;
  uint32_t capture_position;
  int16_t noise_level;
  uint32_t sweep_left_mask, sweep_right_mask;
  uint8_t main_sweep;
};
struct SpuCountersRecord {
  uint16_t spucnt;
  uint32_t active_mask;
  int16_t main_volume_left, main_volume_right;
  int16_t cd_volume_left, cd_volume_right;
  uint32_t key_on_count;
  uint64_t samples_mixed, nonzero_samples;
  uint32_t last_peak, highest_peak;
  int32_t cd_count;
  uint64_t cd_received, cd_dropped, cd_underruns;
};
struct SpuVoiceSnapshot {
  int32_t active;
  uint16_t volume_left, volume_right, pitch, start_address, adsr_low, adsr_high, repeat_register;
  uint32_t current_address, repeat_address;
  uint8_t block_flags;
  uint8_t sample_index;
  uint16_t pitch_counter;
  int16_t envelope_level;
  uint8_t envelope_phase;
  int16_t current_left, current_right;
};
void spu_status_snapshot(SpuStatusSnapshot* record);
void spu_counters_snapshot(SpuCountersRecord* record);
void spu_voice_snapshot(uint32_t voice, SpuVoiceSnapshot* record);

// ---- Float shadow mix ----

int32_t spu_shadow_enabled();
void spu_set_shadow_default(int32_t on);
// The frames the mixer captured for the shadow mix in its last chunk.
struct SpuShadowFrame;
const SpuShadowFrame* spu_shadow_capture_buffer();
uint32_t spu_shadow_capture_count();
struct SpuShadowStatus {
  uint32_t active, engaged;
  uint64_t disengagements;
  float last_correlation, last_ratio, gain;
  char reason[160];  // the last reason for reverting to the canon mix
};
void spu_shadow_stats_copy(SpuShadowStatus* out);
