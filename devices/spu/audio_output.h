// Host audio output: the pump from the SPU's output ring into the audio
// bridge (or straight into the stream in the legacy mode), the master volume,
// and the one SDL audio stream that SDL's audio thread pulls from.
#pragma once

#include <cstdint>

#include "devices/spu/audio_bridge.h"

struct AudioStreamSpec {
  int32_t rate;
  int32_t format;  // SDL's format value; 0x8010 is signed 16-bit little endian
  uint8_t channels;
  uint16_t buffer_frames;  // a hint, echoed back
  void (*pull)(void* user, uint8_t* buffer, int32_t length);
  void* user;
};

// ---- Stream wrapper (each does nothing or answers 0 while no stream is open) ----

uint32_t audio_stream_open(const AudioStreamSpec* spec, AudioStreamSpec* obtained);
int32_t audio_stream_resume(uint32_t device);
void audio_stream_close();
void audio_stream_clear();
int32_t audio_stream_queued_bytes();
int32_t audio_stream_put(uint32_t device, const void* data, int32_t bytes);
void audio_stream_lock(uint32_t device);
void audio_stream_unlock(uint32_t device);
// The open stream's device, 0 while none is open.
uint32_t audio_stream_device();

// ---- Pump ----

enum AudioMode : int32_t { kAudioNormal = 0, kAudioMuted = 1, kAudioFastForward = 2 };
// Written by the per-frame host step.
extern int32_t audio_mode;
constexpr int32_t kAudioFadeFrames = 1764;

void audio_pump(int32_t discard);
// A batch on its way out: the fade-in, then the master volume, each in single
// precision truncated toward zero.
void audio_pump_shape(int16_t* samples, int32_t frames);
void audio_sample_event_hook();
int32_t audio_output_gate();
// Sound resumes: the next frames fade in over `frames`.
void audio_pump_start_fade(int32_t frames);
// A save state was loaded or restored: the next pump empties the output ring.
void audio_pump_request_reset();
uint64_t audio_pump_discarded();
// Pushes of the legacy path that found the stream empty.
uint64_t audio_pump_legacy_underruns();

// Sets the bridge up (or takes it down) under the stream's lock, so the audio
// thread never pulls from a bridge being built or freed. 0 on success, else
// audio_bridge_init's code.
int32_t audio_bridge_setup(const AudioBridgeConfig* config);
void audio_bridge_teardown();
// A copy of the bridge's statistics and fill, taken under the stream's lock.
void audio_bridge_snapshot(AudioBridgeStats* stats, double* fill_ms);
// Runs on SDL's audio thread with the stream locked.
void audio_pull_callback(void* user, uint8_t* buffer, int32_t length);

int32_t audio_master_volume();
void audio_set_master_volume(int32_t percent);
void audio_add_master_volume(int32_t delta);
