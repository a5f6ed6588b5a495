// The audio bridge's filter table, ring and control loop.
#include "devices/spu/audio_bridge.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

// Turns 16-bit frames pushed at one rate into frames pulled at another, while holding the buffered
// time near a target. Init builds a table of filter rows, one per fractional read position, and a
// ring; push writes whole frames, and pull first adjusts the step from the fill and then filters
// each output frame out of the ring. The written count and the read position are absolute frame
// numbers, reduced modulo the capacity only on access. Init must come first, and free before
// another init.
void audio_bridge_default_config(AudioBridgeConfig* config) {
  if (!config) return;
  *config = AudioBridgeConfig{2, 48000.0, 48000.0, 32, 512, 180.0, 280.0, 0.02, 0.0, 0.005, 75.0, 0.75, 1.0};
}

int32_t audio_bridge_init(AudioBridge* bridge, const AudioBridgeConfig* config) {
  if (!bridge || !config) return 1;
  const AudioBridgeConfig& c = *config;
  if (c.channels != 1 && c.channels != 2) return 2;
  if (c.taps < 4 || c.taps % 2) return 3;
  if (c.phases < 16) return 4;
  // Written as a negated test so that NaN is refused too.
  if (!(c.input_rate > 0) || !(c.output_rate > 0)) return 5;
  // Clears the old pointers without freeing them. The checks above return before this and leave
  // the bridge untouched.
  std::memset(bridge, 0, sizeof *bridge);
  bridge->config = c;
  const int32_t half = c.taps / 2;
  bridge->half_taps = half;

  float* table = static_cast<float*>(std::calloc(size_t(c.phases) * size_t(c.taps), sizeof(float)));
  if (!table) return 6;
  const double pi = std::numbers::pi;
  // The cutoff is a fraction of half the input rate, lowered when the output is slower so that
  // tones it can't carry don't fold back. From 48000 to 44100 it is 0.92 * 0.91875 = 0.845.
  const double fc = c.output_rate < c.input_rate ? 0.92 * c.output_rate / c.input_rate : 0.92;
  for (int32_t p = 0; p < c.phases; ++p) {
    float* row = table + size_t(p) * size_t(c.taps);
    double sum = 0;
    for (int32_t j = 0; j < c.taps; ++j) {
      // Distance of tap j from the read point. With 32 taps and phase 0, tap 15 sits on it, with
      // 15 taps before and 16 after.
      const double x = j - half + 1 - double(p) / c.phases;
      const double u = x / half;
      // A Blackman window: 1 at the centre, 0 at the edges.
      const double w = std::fabs(u) < 1 ? 0.42 - 0.5 * std::cos(pi * (u + 1)) + 0.08 * std::cos(2 * pi * (u + 1)) : 0;
      const double arg = pi * x * fc;
      const double sinc = std::fabs(x * fc) < 1e-9 ? 1.0 : std::sin(arg) / arg;
      row[j] = float(w * sinc * fc);
      sum += row[j];
    }
    // Makes each row sum to 1, so the level doesn't waver as the read position passes from phase
    // to phase.
    if (sum > 1e-12) {
      const float scale = float(1.0 / sum);
      for (int32_t j = 0; j < c.taps; ++j) row[j] *= scale;
    }
  }

  const double span_ms = c.target_ms + 40 > c.buffer_ms ? c.target_ms + 40 : c.buffer_ms;
  // With the default settings 280 ms at 48000 Hz gives 13440 frames, plus 32 taps and 2, so 13474.
  const uint64_t capacity = uint64_t(std::floor(span_ms * c.input_rate / 1000)) + uint64_t(c.taps) + 2;
  float* ring = static_cast<float*>(std::calloc(capacity * uint64_t(c.channels), sizeof(float)));
  if (!ring) {
    std::free(table);
    return 7;
  }
  bridge->table = table;
  bridge->ring = ring;
  bridge->capacity = capacity;
  // The first position whose earliest tap is frame 0.
  bridge->read_position = half - 1;
  bridge->step = c.input_rate / c.output_rate;
  return 0;
}

// Clears the pointers, so a second call does nothing and pull answers with silence; the config
// stays because pull still needs the channel count.
void audio_bridge_free(AudioBridge* bridge) {
  if (!bridge) return;
  std::free(bridge->table);
  std::free(bridge->ring);
  bridge->table = nullptr;
  bridge->ring = nullptr;
  bridge->capacity = 0;
}

void audio_bridge_push(AudioBridge* bridge, const int16_t* frames, uint32_t n) {
  if (!bridge || !bridge->ring || !frames) return;
  AudioBridge& b = *bridge;
  const int32_t ch = b.config.channels;
  for (uint32_t i = 0; i < n; ++i) {
    if (double(b.written) - b.read_position >= double(b.capacity - 1)) {
      // A full ring gives up its oldest unread frame. A whole step keeps the fraction, and with it
      // the filter phase.
      b.read_position += 1;
      ++b.stats.overflow_drops;
    }
    float* slot = b.ring + (b.written % b.capacity) * uint64_t(ch);
    for (int32_t c = 0; c < ch; ++c) slot[c] = float(frames[size_t(i) * size_t(ch) + size_t(c)]) * (1.0f / 32768.0f);
    ++b.written;
  }
  b.stats.frames_pushed += n;
}

double audio_bridge_fill_ms(const AudioBridge* bridge) {
  const double fill = double(bridge->written) - bridge->read_position;
  // The read position starts ahead of the first write, so the difference can be negative and
  // counts as empty.
  return (fill > 0 ? fill : 0) * 1000 / bridge->config.input_rate;
}

void audio_bridge_pull(AudioBridge* bridge, int16_t* out, uint32_t n) {
  if (!bridge || !out) return;
  AudioBridge& b = *bridge;
  const AudioBridgeConfig& c = b.config;
  const int32_t ch = c.channels;
  if (!b.ring) {
    std::memset(out, 0, sizeof(int16_t) * size_t(n) * size_t(ch));
    return;
  }
  const double fill = audio_bridge_fill_ms(&b);
  b.stats.buffered_ms = fill;
  // Output waits until the target fill is reached once; a later underrun doesn't bring the wait
  // back.
  if (fill >= c.target_ms) b.started = 1;

  double dt = n * 1000.0 / c.output_rate;
  dt = dt < 0.1 ? 0.1 : (dt > 100 ? 100 : dt);
  const bool in_band = c.target_ms - c.dead_band_ms < fill && fill < c.target_ms + c.dead_band_ms;
  const double err = in_band ? 0 : (fill - c.target_ms) / c.target_ms;
  // A low-pass on the error: with a 75 ms filter and a 10 ms pull it moves 10/85 of the way.
  b.filtered_error += (err - b.filtered_error) * dt / (c.error_filter_ms + dt);
  const double p = c.kp * b.filtered_error + b.integral;
  const double m = c.max_deviation;
  // The integral stands still while the output is past its limit, unless the error is pulling it
  // back; otherwise it would wind up and overshoot.
  if ((p >= -m && p <= m) || (p > m && b.filtered_error < 0) || (p < -m && b.filtered_error > 0)) {
    const double next = b.integral + b.filtered_error * c.ki * dt / 1000;
    b.integral = next < -m ? -m : (next > m ? m : next);
  }
  const double wanted = p < -m ? -m : (p > m ? m : p);
  const double slew = c.slew_percent_per_second / 100 * dt / 1000;
  const double delta = wanted - b.correction;
  // Limits how fast the pitch may move: 0.75 percent per second allows 0.000075 in a 10 ms pull.
  b.correction += delta < -slew ? -slew : (delta > slew ? slew : delta);
  b.stats.correction = b.correction;
  // Too much buffered gives a positive correction, a longer step and a faster drain.
  b.step = (1 + b.correction) * c.input_rate / c.output_rate;

  const double gain_step = 1.0 / (0.003 * c.output_rate);
  const int32_t half = b.half_taps;
  for (uint32_t f = 0; f < n; ++f) {
    const double base_d = std::floor(b.read_position);
    const int64_t base = int64_t(base_d);
    double target_gain;
    // The filter reads frames base - half + 1 to base + half, and both ends must exist. Otherwise
    // the read position stays put and the last sample fades out over 3 ms instead of clicking.
    if (!b.started || int64_t(b.written) <= base + half || base - half < -1) {
      if (b.started) ++b.stats.underrun_frames;
      target_gain = 0;
    } else {
      int32_t phase = int32_t(std::floor(c.phases * (b.read_position - base_d)));
      // Guards against rounding that would select a row past the table.
      if (phase > c.phases - 1) phase = c.phases - 1;
      const float* row = b.table + size_t(phase) * size_t(c.taps);
      const uint64_t first = uint64_t(base - half + 1);
      for (int32_t k = 0; k < ch; ++k) {
        float sum = 0;
        for (int32_t t = 0; t < c.taps; ++t) sum += row[t] * b.ring[((first + uint64_t(t)) % b.capacity) * uint64_t(ch) + uint64_t(k)];
        b.last[k] = sum;
      }
      b.read_position += b.step;
      target_gain = 1;
    }
    if (b.gain < target_gain) {
      b.gain = b.gain + gain_step > target_gain ? target_gain : b.gain + gain_step;
    } else if (b.gain > target_gain) {
      b.gain = b.gain - gain_step < target_gain ? target_gain : b.gain - gain_step;
    }
    for (int32_t k = 0; k < ch; ++k) {
      double v = double(b.last[k]) * b.gain * 32768.0;
      v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
      out[size_t(f) * size_t(ch) + size_t(k)] = int16_t(std::lrint(v));
    }
  }
  b.stats.frames_pulled += n;
}

void audio_bridge_stats(const AudioBridge* bridge, AudioBridgeStats* out) {
  if (bridge && out) *out = bridge->stats;
}
