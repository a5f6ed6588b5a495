// The audio pump: the SPU's output ring into the bridge (or the stream in the
// legacy mode), with fade-in and master volume; the pull callback on the
// audio thread; the sample-event hook and the output gate.
#include <atomic>
#include <cstring>

#include "core/hooks/diagnostics.h"
#include "core/hooks/netplay.h"
#include "core/hooks/savestate.h"
#include "devices/spu/audio_output.h"
#include "devices/spu/spu.h"
#include "platform/platform.h"

// Moves finished SPU audio to the host on the emulation side and serves the audio thread on the
// other. audio_pump first looks at how the sink is doing, then brings the SPU up to date, pops one
// batch, shapes it and pushes it to the bridge, or puts it straight into the stream in legacy
// mode. audio_pull_callback later draws from the same bridge. The two sides share pump.bridge,
// which setup, teardown, snapshot and push touch under the stream's lock.
int32_t audio_mode = kAudioNormal;

namespace {

constexpr int32_t kPumpFrames = 2048;
constexpr int32_t kLegacyQueueLimit = 35281;  // more than 200 ms of 44100 Hz stereo s16

struct Pump {
  // Below 0 means the environment switch hasn't been read; legacy_mode reads it once and keeps the
  // answer.
  int32_t legacy = -1;
  std::atomic<int32_t> bridge_ready{0};  // read by the audio thread
  AudioBridge bridge{};
  int32_t legacy_pushed = 0;
  uint64_t legacy_underruns = 0;
  uint64_t underrun_baseline = 0;
  int32_t rebaseline = 0;
  int32_t reset_pending = 0;
  uint64_t discarded = 0;
  int32_t fade = 0;
  int32_t master_volume = 100;
  // One word per stereo frame, two 16-bit samples each.
  uint32_t buffer[kPumpFrames];
};
Pump pump;

bool legacy_mode() {
  if (pump.legacy < 0) {
    pump.legacy = platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text("VARNLODE_AUDIO_LEGACY"));
  }
  return pump.legacy == 1;
}

// The cast truncates toward zero. The factor has to stay within 0 to 1 for the result to fit.
int16_t scale(int16_t sample, float factor) { return int16_t(float(sample) * factor); }

int32_t clamp_percent(int32_t percent) { return percent < 0 ? 0 : (percent > 100 ? 100 : percent); }

}  // namespace

void audio_pump(int32_t discard) {
  const bool legacy = legacy_mode();
  const uint32_t device = audio_stream_device();
  // Stays false when the batch has nowhere to go; it is still popped further down, so the output
  // ring doesn't back up.
  bool deliver = false;
  int64_t figure = 0;
  if (!discard) {
    if (legacy && device) {
      const int32_t queued = audio_stream_queued_bytes();
      figure = queued;
      // An empty queue counts as an underrun only after a first push, since the stream is
      // naturally empty before it.
      if (queued == 0 && pump.legacy_pushed) {
        ++pump.legacy_underruns;
        diagnostics_hooks.diag_audio_event(kAudioEventUnderrun, 0, 0);
        deliver = true;
      } else if (queued >= kLegacyQueueLimit) {
        diagnostics_hooks.diag_audio_event(kAudioEventSkip, queued, 0);
      } else {
        deliver = true;
      }
    } else if (!legacy && device && pump.bridge_ready.load(std::memory_order_relaxed)) {
      AudioBridgeStats stats;
      double fill;
      audio_bridge_snapshot(&stats, &fill);
      // After a reset the gap in the sound causes underruns of its own; the new baseline swallows
      // them instead of reporting them.
      if (pump.rebaseline) {
        pump.underrun_baseline = stats.underrun_frames;
        pump.rebaseline = 0;
      } else if (stats.underrun_frames > pump.underrun_baseline) {
        // Reports only what is new: a total of 500 over a baseline of 480 gives 20.
        diagnostics_hooks.diag_audio_event(kAudioEventUnderrun,
                                           int64_t(stats.underrun_frames - pump.underrun_baseline), 1);
        pump.underrun_baseline = stats.underrun_frames;
      }
      figure = int64_t(fill);
      deliver = true;
    }
  }

  // Has to run before the ring is measured or reset, so that audio due up to now is already in it.
  spu_catch_up();
  if (pump.reset_pending) {
    spu_output_reset();
    pump.reset_pending = 0;
    // Legacy mode also drops what the stream has queued. The bridge keeps its frames and only the
    // underrun baseline is renewed.
    if (legacy && device) {
      audio_stream_clear();
    } else {
      pump.rebaseline = 1;
    }
    return;
  }
  int32_t avail = spu_output_available();
  if (avail == 0) return;
  if (avail > kPumpFrames) {
    // The buffer holds 2048 frames: of 3000 available, 952 are dropped before the pop. They enter
    // the discarded total only in discard mode.
    spu_output_drop(avail - kPumpFrames);
    if (discard) pump.discarded += uint64_t(avail - kPumpFrames);
    avail = kPumpFrames;
  }
  diagnostics_hooks.diag_audio_event(kAudioEventRender, avail, figure);
  const int32_t n = spu_output_pop(pump.buffer, avail);
  if (discard) {
    pump.discarded += uint64_t(n);
    diagnostics_hooks.diag_audio_event(kAudioEventSinkDrop, n, 0);
    return;
  }
  if (!deliver || !device) return;
  int16_t samples[2 * kPumpFrames];
  std::memcpy(samples, pump.buffer, sizeof(uint32_t) * size_t(n));
  audio_pump_shape(samples, n);
  if (legacy) {
    // Legacy audio is tapped here, before the stream; bridge audio is tapped in
    // audio_pull_callback, after resampling.
    diagnostics_hooks.diag_audio_tap_feed(2, samples, uint32_t(n));
    audio_stream_put(device, samples, n * 4);
    pump.legacy_pushed = 1;
    return;
  }
  // Shaping is already done, so the audio thread is held up only for the copy into the ring.
  audio_stream_lock(device);
  audio_bridge_push(&pump.bridge, samples, uint32_t(n));
  audio_stream_unlock(device);
}

void audio_pump_shape(int16_t* samples, int32_t frames) {
  if (pump.fade > 0) {
    const int32_t f = pump.fade;
    const int32_t m = f < frames ? f : frames;
    for (int32_t k = 0; k < m; ++k) {
      // The fade carries over between batches. Starting from 1764, the first frame gets factor 0;
      // after a batch of 735 frames 1029 remain, and the next begins at 1 - 1029/1764 = 0.417.
      const float factor = 1.0f - float(f - k) / float(kAudioFadeFrames);
      samples[2 * k] = scale(samples[2 * k], factor);
      samples[2 * k + 1] = scale(samples[2 * k + 1], factor);
    }
    pump.fade = f - m;
  }
  if (pump.master_volume < 100) {
    const float factor = float(pump.master_volume) / 100.0f;
    for (int32_t i = 0; i < 2 * frames; ++i) samples[i] = scale(samples[i], factor);
  }
}

void audio_sample_event_hook() {
  // Muted mode skips the pump altogether, so the SPU isn't caught up from here and the ring isn't
  // drained; fast-forward pumps but discards.
  if (audio_mode == kAudioMuted) return;
  audio_pump(audio_mode == kAudioFastForward);
}

int32_t audio_output_gate() {
  return netplay_hooks.shell_netplay_resimulating() || savestate_hooks.savestate_selfcheck_window_active() ||
         audio_mode == kAudioMuted;
}

void audio_pump_start_fade(int32_t frames) { pump.fade = frames; }
// Only leaves a request. The ring is emptied by the next audio_pump, which the hook doesn't call
// while muted.
void audio_pump_request_reset() { pump.reset_pending = 1; }
uint64_t audio_pump_discarded() { return pump.discarded; }
uint64_t audio_pump_legacy_underruns() { return pump.legacy_underruns; }

int32_t audio_bridge_setup(const AudioBridgeConfig* config) {
  const uint32_t device = audio_stream_device();
  audio_stream_lock(device);
  pump.bridge_ready.store(0, std::memory_order_relaxed);
  // Init clears the struct without freeing, so the old table and ring must go first. If init then
  // fails, bridge_ready stays 0 and the callback plays silence.
  audio_bridge_free(&pump.bridge);
  const int32_t result = audio_bridge_init(&pump.bridge, config);
  pump.bridge_ready.store(result == 0, std::memory_order_relaxed);
  audio_stream_unlock(device);
  return result;
}

void audio_bridge_teardown() {
  const uint32_t device = audio_stream_device();
  audio_stream_lock(device);
  pump.bridge_ready.store(0, std::memory_order_relaxed);
  audio_bridge_free(&pump.bridge);
  audio_stream_unlock(device);
}

void audio_bridge_snapshot(AudioBridgeStats* stats, double* fill_ms) {
  const uint32_t device = audio_stream_device();
  audio_stream_lock(device);
  audio_bridge_stats(&pump.bridge, stats);
  *fill_ms = pump.bridge.ring ? audio_bridge_fill_ms(&pump.bridge) : 0;
  audio_stream_unlock(device);
}

// Runs with the lock already held, so it uses the bridge directly. Four bytes per frame means that
// both the stream and the bridge have to be set up for stereo.
void audio_pull_callback(void*, uint8_t* buffer, int32_t length) {
  const uint32_t frames = uint32_t(length / 4);
  if (!pump.bridge_ready.load(std::memory_order_relaxed)) {
    std::memset(buffer, 0, size_t(length));
    return;
  }
  int16_t* samples = reinterpret_cast<int16_t*>(buffer);
  audio_bridge_pull(&pump.bridge, samples, frames);
  // Silences the tail when the length isn't a multiple of four: 1027 bytes hold 256 frames and 3
  // bytes to clear.
  std::memset(buffer + 4 * frames, 0, size_t(length) - 4 * frames);
  diagnostics_hooks.diag_audio_tap_feed(2, samples, frames);
}

int32_t audio_master_volume() { return pump.master_volume; }
void audio_set_master_volume(int32_t percent) { pump.master_volume = clamp_percent(percent); }
// Clamps the sum, so 90 plus 20 gives 100 and a large negative step stops at 0.
void audio_add_master_volume(int32_t delta) { pump.master_volume = clamp_percent(pump.master_volume + delta); }
