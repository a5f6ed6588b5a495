// Audio telemetry: four taps count the stereo frames that flow through the
// audio path and their loudness, counters follow the pump's renders, skips,
// underruns and the output's mutes, and an event ring stamps each with the
// SPU sample clock (tap 0's frame count).
#pragma once

#include <cstdint>

#include "core/hooks/diagnostics.h"

// Tap 0 the SPU mix, 1 the CD input, 2 what the host receives, 3 the dry
// voice mix.
constexpr int kAudioTapCount = 4;
constexpr int32_t kAudioDefaultRate = 44100;

struct AudioEvent {
  uint64_t sequence;
  uint64_t sample_clock;
  uint32_t frame;
  uint16_t kind;
  uint16_t zero;
  int32_t a;
  uint32_t b;
};

constexpr uint32_t kAudioEventCapacity = 0x80000;

struct AudioStatsSnapshot {
  uint64_t frames[kAudioTapCount];
  uint64_t nonzero[kAudioTapCount];
  uint64_t audible[kAudioTapCount];
  int32_t peak[kAudioTapCount];
  uint64_t render_calls;
  uint64_t skips;
  uint64_t underruns;
  uint32_t queue_high;
  int32_t queue_low;  // 0 while no render was seen
  uint64_t mutes;
  uint64_t unmutes;
  uint64_t event_total;
};

void diag_audio_set_tap_rate(int32_t tap, int32_t rate);
int32_t diag_audio_tap_rate(int32_t tap);
// Clears counts, counters and events; the rates stay.
void diag_audio_reset();
void diag_audio_set_frame(uint32_t frame);
void diag_audio_tap_feed(int32_t tap, const int16_t* frames, uint32_t n);
void diag_audio_event(uint16_t kind, int64_t a, int64_t b);
void diag_audio_stats_get(AudioStatsSnapshot* out);
uint64_t diag_audio_tap_frames(int32_t tap);
uint64_t diag_audio_event_total();
uint32_t diag_audio_events_copy(AudioEvent* out, uint32_t n);
const char* diag_audio_event_name(uint16_t kind);
