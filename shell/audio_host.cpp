/*
 * Opens the SDL stream and feeds it in one of two ways: a pull callback backed by the audio
 * bridge, or, on the legacy path, a queue without a callback. The atomics carry the granted rate
 * and the bridge's state to the statistics call, which reports from whichever path is active.
 */
#include "shell/audio_host.h"

#include <SDL3/SDL.h>

#include <atomic>

#include "devices/spu/audio_output.h"
#include "devices/spu/spu.h"
#include "diag/audio_telemetry.h"
#include "platform/platform.h"

namespace {

// Stereo 16-bit at the SPU's 44100 Hz.
constexpr double kLegacyBytesPerSecond = 176400.0;
constexpr int32_t kFormatS16 = 0x8010;

std::atomic<int32_t> host_rate{44100};
std::atomic<bool> bridge_up{false};
std::atomic<double> bridge_target_ms{0};

}  // namespace

bool shell_audio_legacy_enabled() {
  // The static keeps the first answer, so opening and statistics agree on the path even if the
  // environment changes later.
  static const bool legacy = [] {
    return platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text("VARNLODE_AUDIO_LEGACY"));
  }();
  return legacy;
}

bool shell_open_audio_output(const AudioHostRequest& request) {
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return false;
  const bool legacy = shell_audio_legacy_enabled();
  AudioStreamSpec want{request.rate, kFormatS16, 2, 1024, legacy ? nullptr : audio_pull_callback, nullptr};
  AudioStreamSpec granted{};
  const uint32_t device = audio_stream_open(&want, &granted);
  if (device == 0) return false;
  if (!legacy) {
    AudioBridgeConfig config;
    audio_bridge_default_config(&config);
    config.channels = 2;
    config.input_rate = 44100.0;
    config.output_rate = granted.rate;
    config.target_ms = request.target_ms;
    // A refused bridge leaves the pull callback answering silence.
    bridge_up.store(audio_bridge_setup(&config) == 0, std::memory_order_relaxed);
    bridge_target_ms.store(request.target_ms, std::memory_order_relaxed);
  }
  host_rate.store(granted.rate, std::memory_order_relaxed);
  diag_audio_set_tap_rate(2, granted.rate);
  // Resumed last, so the bridge is configured before playback starts pulling.
  audio_stream_resume(device);
  return true;
}

void shell_arm_audio_pump() {
  // The gate is installed before the first pump, so that pump already runs under it.
  spu_set_output_gate(audio_output_gate);
  if (audio_mode != kAudioMuted) audio_pump(audio_mode == kAudioFastForward);
}

void shell_close_audio_output() {
  audio_stream_clear();
  audio_stream_close();
  // The bridge goes down after the stream is closed, so no callback is still using it. The
  // exchange makes a repeated close skip the teardown.
  if (bridge_up.exchange(false, std::memory_order_relaxed)) audio_bridge_teardown();
}

int shell_audio_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflow_drops,
                      double* correction, int* legacy, int* rate) {
  *legacy = shell_audio_legacy_enabled() ? 1 : 0;
  *rate = host_rate.load(std::memory_order_relaxed);
  // A bridge that was refused at opening also falls through to the stream's figures.
  if (!*legacy && bridge_up.load(std::memory_order_relaxed)) {
    AudioBridgeStats stats{};
    audio_bridge_snapshot(&stats, fill_ms);
    *target_ms = bridge_target_ms.load(std::memory_order_relaxed);
    *underruns = stats.underrun_frames;
    *overflow_drops = stats.overflow_drops;
    *correction = stats.correction;
    return 1;
  }
  // Queued bytes become milliseconds at the fixed 44100 Hz stereo rate: 17640 bytes are 100 ms.
  // With no device open the fill is 0.
  const bool open = audio_stream_device() != 0;
  *fill_ms = open ? audio_stream_queued_bytes() / kLegacyBytesPerSecond * 1000.0 : 0;
  *target_ms = 0;
  *overflow_drops = 0;
  *correction = 0;
  *underruns = audio_pump_legacy_underruns();
  return open ? 1 : 0;
}
