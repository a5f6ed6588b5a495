// The SPU's state and the helpers its parts share. Internal to devices/spu.
#pragma once

#include <cstdint>

#include "devices/spu/spu.h"

constexpr uint32_t kSpuVoices = 24;
constexpr uint32_t kSpuAllVoices = 48;
constexpr uint32_t kSpuRamBytes = 0x80000;
constexpr uint32_t kSpuRamMask = 0x7FFFF;
constexpr uint32_t kSpuBanks = 32;
constexpr uint32_t kSpuChunkFrames = 2048;
constexpr uint32_t kSpuCaptureMask = 0x3FF;
constexpr int32_t kBlockSamples = 28;

// Register indexes (halfwords from 0x1F801C00).
enum SpuReg : uint32_t {
  kRegMainLeft = 0xC0, kRegMainRight = 0xC1, kRegReverbOutLeft = 0xC2, kRegReverbOutRight = 0xC3,
  kRegKonLow = 0xC4, kRegKonHigh = 0xC5, kRegKoffLow = 0xC6, kRegKoffHigh = 0xC7,
  kRegPmonLow = 0xC8, kRegPmonHigh = 0xC9, kRegNonLow = 0xCA, kRegNonHigh = 0xCB,
  kRegEonLow = 0xCC, kRegEonHigh = 0xCD, kRegEndxLow = 0xCE, kRegEndxHigh = 0xCF,
  kRegReverbBase = 0xD1, kRegIrqAddress = 0xD2, kRegTransferAddress = 0xD3, kRegTransferData = 0xD4,
  kRegControl = 0xD5, kRegTransferControl = 0xD6, kRegStatus = 0xD7, kRegCdLeft = 0xD8, kRegCdRight = 0xD9,
  kRegCurrentMainLeft = 0xDC, kRegCurrentMainRight = 0xDD, kRegReverb = 0xE0,
};
// Voice register offsets (halfwords within a voice's 8).
enum SpuVoiceReg : uint32_t {
  kVoiceVolLeft = 0, kVoiceVolRight = 1, kVoicePitch = 2, kVoiceStart = 3,
  kVoiceAdsrLow = 4, kVoiceAdsrHigh = 5, kVoiceAdsrLevel = 6, kVoiceRepeat = 7,
};

constexpr uint16_t kCntEnable = 1u << 15;
constexpr uint16_t kCntReverb = 1u << 7;
constexpr uint16_t kCntIrq = 1u << 6;
constexpr uint16_t kCntCdReverb = 1u << 2;
constexpr uint16_t kCntCd = 1u << 0;

enum EnvelopePhase : uint8_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3 };

struct SpuVoice {
  int32_t active;
  uint32_t current_address;
  uint32_t repeat_address;
  uint32_t active_bank;
  uint32_t requested_bank;
  int16_t samples[kBlockSamples];
  int16_t previous_tail[3];
  int32_t sample_index;
  uint32_t pitch_counter;
  int16_t history[2];  // newest first
  uint8_t block_flags;
  int16_t envelope_level;
  int32_t envelope_counter;
  uint8_t envelope_phase;
};

// A swept volume: the current value and its rate accumulator.
struct SpuVolume {
  int16_t current;
  int32_t counter;
};

struct SpuVoiceVolume {
  SpuVolume left, right;
};

struct SpuReverbState {
  uint32_t address;
  uint8_t phase;
  int32_t saved_left, saved_right;
  int32_t out_left, out_right;
};

struct SpuClock {
  uint64_t last;
  uint8_t initialised;
  uint8_t guard;
};

struct SpuOutputRing {
  uint32_t frames[kSpuOutputRingFrames];
  uint32_t read;
  uint32_t count;
  uint64_t dropped;
};

struct CdAudioRing {
  uint32_t frames[kCdAudioRingFrames];
  uint32_t read;
  uint32_t write;
  int32_t count;
  uint64_t received;
  uint64_t dropped;
  uint64_t underruns;
};

struct SpuStats {
  uint64_t samples_mixed;
  uint64_t nonzero_samples;
  uint32_t last_peak;
  uint32_t highest_peak;
};

// Everything a save record covers or a reset clears, apart from the rings.
struct SpuCore {
  uint16_t regs[256];
  SpuVoice voices[kSpuAllVoices];
  SpuVoiceVolume volumes[kSpuAllVoices];
  SpuVolume main_left, main_right;
  uint32_t transfer_address;
  uint8_t irq_flag;
  uint32_t endx;
  uint32_t kon_latch, koff_latch;
  uint32_t key_on_count;
  uint16_t noise_level;
  int32_t noise_countdown;
  SpuReverbState reverb;
  uint32_t capture_position;
  uint16_t mod_regs[kSpuVoices][8];  // each extra voice's setup, in register order
  uint8_t mod_mode[kSpuVoices];
  uint32_t all_voices;  // the 48-voice flag
};

extern SpuCore spu;
extern SpuClock spu_clock;
extern SpuOutputRing spu_output;
extern CdAudioRing spu_cd_ring;
extern SpuStats spu_stats;
extern uint8_t spu_ram[kSpuRamBytes];
extern const int16_t kSpuGauss[512];
// Per fraction i: the weights of the samples k - 3 .. k, in that order.
extern const int16_t kSpuGaussQuads[256][4];

// A voice's eight register words: the mirror for guest voices, the setup for extra ones.
inline uint16_t* spu_voice_regs(uint32_t voice) {
  return voice < kSpuVoices ? &spu.regs[voice * 8] : spu.mod_regs[voice - kSpuVoices];
}

inline int32_t clamp16(int32_t x) { return x < -32768 ? -32768 : (x > 32767 ? 32767 : x); }

// The volume a side plays at: the swept value in sweep mode, else the register × 2.
inline int32_t volume_value(uint16_t reg, const SpuVolume& v) {
  return (reg & 0x8000) ? v.current : int16_t(uint16_t(reg << 1));
}

// A volume register write: fixed mode sets the value; either mode restarts the sweep.
inline void volume_write(uint16_t reg, SpuVolume& v) {
  if (!(reg & 0x8000)) v.current = int16_t(uint16_t(reg << 1));
  v.counter = 0;
}

// The interrupt check of [address, address + bytes) in 8-byte units.
void spu_irq_check_slow(uint32_t address, uint32_t bytes);
inline void spu_irq_check(uint32_t address, uint32_t bytes) {
  if (spu.regs[kRegControl] & kCntIrq) spu_irq_check_slow(address, bytes);
}

void spu_event_record(uint8_t kind, uint32_t voice, uint32_t address);
// While the mixer runs one voice through a whole chunk, the events its block
// fetches record wait, stamped with the chunk's sample; the flush writes them
// in sample order, voices in order within a sample, as a sample-by-sample
// mix would have.
void spu_events_defer_begin();
extern uint32_t spu_event_sample;
void spu_events_defer_flush();

// Whether a reverb step under the current registers may read or write sound
// RAM below `end`.
bool spu_reverb_reaches_below(uint32_t end);

// Whether the mixer may write a chunk's capture buffers at once when nothing
// can see the stores one by one (a test seam: the tests compare both ways).
extern bool spu_capture_by_chunk;

// Whether the mixer may run whole chunks voice by voice when nothing a voice
// does can be seen by another part of the sample (a test seam: the tests
// compare both orders).
extern bool spu_mix_by_voice;

// The 16-byte block of a sample bank at offset, or null (silence).
const uint8_t* spu_bank_block(uint32_t bank, uint32_t offset);

// Float shadow capture, one frame per sample of the mixer's chunk, and its mix.
struct SpuShadowVoice {
  int16_t p[4];
  float fraction;
  uint16_t level;
  int16_t volume_left, volume_right;
  uint8_t valid;
};
struct SpuShadowFrame {
  SpuShadowVoice voices[kSpuAllVoices];
  int16_t main_left, main_right;
  uint32_t enabled;
};
extern SpuShadowFrame spu_shadow_frames[kSpuChunkFrames];
extern uint32_t spu_shadow_frame_count;
void spu_shadow_reset();
void spu_shadow(int16_t* buffer, int32_t n);


