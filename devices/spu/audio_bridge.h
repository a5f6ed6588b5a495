// The audio bridge: a float ring between the SPU's 44100 Hz bursts and the
// host device's pull, a windowed-sinc polyphase resampler, and a control loop
// that steers the ratio to keep the fill near a target. It takes no lock: the
// caller serialises push and pull.
#pragma once

#include <cstdint>

struct AudioBridgeConfig {
  int32_t channels;
  double input_rate;
  double output_rate;
  int32_t taps;
  int32_t phases;
  double target_ms;
  double buffer_ms;
  double kp;
  double ki;
  double max_deviation;
  double error_filter_ms;
  double slew_percent_per_second;
  double dead_band_ms;
};

struct AudioBridgeStats {
  uint64_t frames_pushed;
  uint64_t frames_pulled;
  uint64_t underrun_frames;
  uint64_t overflow_drops;
  double buffered_ms;
  double correction;
};

struct AudioBridge {
  AudioBridgeConfig config;
  int32_t half_taps;
  float* table;  // phases × taps
  float* ring;   // capacity × channels, interleaved
  uint64_t capacity;
  uint64_t written;
  double read_position;
  double step;
  double filtered_error;
  double integral;
  double correction;
  double gain;
  int32_t started;
  float last[2];
  AudioBridgeStats stats;
};

void audio_bridge_default_config(AudioBridgeConfig* config);
// 0, or the first failed check: 1 missing, 2 channels, 3 taps, 4 phases,
// 5 rates, 6 table allocation, 7 ring allocation.
int32_t audio_bridge_init(AudioBridge* bridge, const AudioBridgeConfig* config);
void audio_bridge_free(AudioBridge* bridge);
void audio_bridge_push(AudioBridge* bridge, const int16_t* frames, uint32_t n);
void audio_bridge_pull(AudioBridge* bridge, int16_t* out, uint32_t n);
double audio_bridge_fill_ms(const AudioBridge* bridge);
void audio_bridge_stats(const AudioBridge* bridge, AudioBridgeStats* out);
