// The host side of sound: the SDL audio stream opened at start-up with the
// bridge that SDL's audio thread pulls through, the legacy switch, and the
// output figures the diagnostics report.
#pragma once

#include <cstdint>

struct AudioHostRequest {
  int32_t rate = 44100;     // the configured audio frequency
  double target_ms = 180;   // the bridge's fill target
};

// Opens the audio subsystem and the stream and resumes it; a failure leaves
// the program silent and is not an error. Answers whether a stream is open.
bool shell_open_audio_output(const AudioHostRequest& request);
// Clears and closes the stream and takes the bridge down; SDL's audio thread
// pulls no more once it returns.
void shell_close_audio_output();

// The SPU queues its output only while the gate lets it; the pump is primed
// once so the first frame starts from an empty ring.
void shell_arm_audio_pump();

// VARNLODE_AUDIO_LEGACY, read once.
bool shell_audio_legacy_enabled();
// 1 when an output exists; the figures of the bridge, or of the stream on
// the legacy path.
int shell_audio_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflow_drops,
                      double* correction, int* legacy, int* host_rate);
