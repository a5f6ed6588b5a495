// The float shadow mix: the voices again in floating point with Catmull-Rom
// interpolation, put in place of the canon mix only while a running check
// finds that its loudness envelope follows the canon one.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "devices/spu/spu_state.h"
#include "platform/platform.h"
#include "platform/print.h"

// Each chunk, spu_shadow mixes the captured voice frames, scales them by a gain and feeds them
// with the canon samples to a checker. The checker smooths both into envelopes, and when a window
// is full evaluate_window compares their shape and level, which tunes the gain and engages or
// disengages the shadow. The buffer is overwritten only while engaged. spu_shadow_reset has to run
// before the first mix, since a zeroed gain would mute the shadow.
SpuShadowFrame spu_shadow_frames[kSpuChunkFrames];
uint32_t spu_shadow_frame_count;

namespace {

// One entry per 64 frames makes a window of 65536 frames, about 1.5 s at 44.1 kHz.
constexpr int kHistory = 1024;
constexpr int kFramesPerEntry = 64;

struct SpuShadowChecker {
  float canon_env[2], shadow_env[2];
  int frame_counter;
  float canon_history[kHistory][2], shadow_history[kHistory][2];
  int fill;
  float gain;
  int calibrated;
  float ratios[3];
  int ratio_count;
  int engaged;
  int failures;
  int streak;
  int required_streak;
  uint64_t disengagements;
  char reason[sizeof SpuShadowStatus::reason];
  float last_correlation, last_ratio;
  int low_correlation;
};

struct Shadow {
  int32_t decided = -1;
  int32_t fallback = 0;
  SpuShadowChecker checker;
  SpuShadowStatus status;
  float out[kSpuChunkFrames][2];
};
Shadow sh;

// Pearson correlation of canon[start..end) with shadow shifted back by lag on
// one channel; false when either side is flat.
bool pearson(const SpuShadowChecker& k, int ch, int start, int lag, double& out) {
  // start must be at least lag, or i - lag would run off the front of the history.
  double mc = 0, ms = 0;
  const int n = kHistory - start;
  for (int i = start; i < kHistory; ++i) mc += k.canon_history[i][ch], ms += k.shadow_history[i - lag][ch];
  mc /= n, ms /= n;
  double cov = 0, vc = 0, vs = 0;
  for (int i = start; i < kHistory; ++i) {
    const double a = k.canon_history[i][ch] - mc, b = k.shadow_history[i - lag][ch] - ms;
    cov += a * b, vc += a * a, vs += b * b;
  }
  if (vc / n <= 1e-12 || vs / n <= 1e-12) return false;
  out = cov / std::sqrt(vc * vs);
  return true;
}

double window_correlation(const SpuShadowChecker& k) {
  double mean[2] = {0, 0};
  for (int i = 0; i < kHistory; ++i) mean[0] += k.canon_history[i][0], mean[1] += k.canon_history[i][1];
  mean[0] /= kHistory, mean[1] /= kHistory;
  double deviation = 0;
  for (int i = 0; i < kHistory; ++i)
    for (int ch = 0; ch < 2; ++ch) deviation += (k.canon_history[i][ch] - mean[ch]) * (k.canon_history[i][ch] - mean[ch]);
  // Correlation means nothing for a steady canon envelope, so it passes as 1.0 and the level ratio
  // alone judges the window.
  if (deviation / kHistory <= 1e-10) return 1.0;
  double best = 0;
  bool any = false;
  // The best lag wins, so a shadow up to 54 entries (3456 frames) ahead of the canon mix can still
  // match.
  for (int lag = 0; lag <= 54; lag += 2) {
    double sum = 0;
    int counted = 0;
    for (int ch = 0; ch < 2; ++ch) {
      double r;
      if (pearson(k, ch, 56, lag, r)) sum += r, ++counted;
    }
    if (!counted) continue;
    const double c = sum / counted;
    if (!any || c > best) best = c;
    any = true;
  }
  return any ? best : 0.0;
}

void evaluate_window(SpuShadowChecker& k) {
  double canon = 0, shadow = 0;
  for (int i = 0; i < kHistory; ++i)
    for (int ch = 0; ch < 2; ++ch) canon += k.canon_history[i][ch], shadow += k.shadow_history[i][ch];
  canon /= 2 * kHistory;
  shadow /= 2 * kHistory;
  // A nearly silent window is no evidence either way: streak and failures stay as they are.
  if (canon < 0.002) return;
  const double ratio = shadow / canon;
  const double corr = window_correlation(k);
  const bool in_range = ratio >= 0.55 && ratio <= 1.6;
  k.last_correlation = float(corr);
  k.last_ratio = float(ratio);
  k.low_correlation = corr < 0.5 && in_range;

  // Calibration: when the latest three ratios lie within 10% of their mean, the gain is divided by
  // it. Ratios 0.5, 0.52 and 0.48 turn a gain of 1 into 2. Windows used here don't count towards
  // engaging, and after six without agreement the gain is left alone.
  if (!k.calibrated && corr >= 0.7 && ratio >= 0.2 && ratio <= 5.0 && (ratio < 0.85 || ratio > 1.15) &&
      k.ratio_count < 6) {
    k.ratios[k.ratio_count % 3] = float(ratio);
    ++k.ratio_count;
    if (k.ratio_count >= 3) {
      const double mean = (double(k.ratios[0]) + k.ratios[1] + k.ratios[2]) / 3;
      bool close = true;
      for (float r : k.ratios) close &= std::fabs(r - mean) <= 0.1 * mean;
      if (close) {
        const double g = k.gain / mean;
        k.gain = float(g < 0.25 ? 0.25 : (g > 4.0 ? 4.0 : g));
        k.calibrated = 1;
        k.failures = 0;
      }
    }
    return;
  }
  const bool good = corr >= 0.5 && in_range;
  // A good window takes back one failure, so disengaging needs a net three. The run of good
  // windows needed to engage then doubles: 1, 2, 4, 8, and 16 at most.
  if (k.engaged) {
    if (good) {
      if (k.failures > 0) --k.failures;
    } else if (++k.failures > 2) {
      k.engaged = 0;
      k.streak = 0;
      k.failures = 0;
      k.required_streak = k.required_streak * 2 > 16 ? 16 : k.required_streak * 2;
      ++k.disengagements;
      std::snprintf(k.reason, sizeof k.reason,
                    "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", corr,
                    ratio);
    }
  } else if (!good) {
    k.streak = 0;
  } else if (++k.streak >= k.required_streak) {
    k.engaged = 1;
    k.failures = 0;
  }
}

void check_frame(SpuShadowChecker& k, const float canon[2], const float shadow[2]) {
  for (int ch = 0; ch < 2; ++ch) {
    // One-pole smoothing of the absolute sample, with a time constant of about 133 frames.
    k.canon_env[ch] += (std::fabs(canon[ch]) - k.canon_env[ch]) * 0.0075f;
    k.shadow_env[ch] += (std::fabs(shadow[ch]) - k.shadow_env[ch]) * 0.0075f;
  }
  if (++k.frame_counter < kFramesPerEntry) return;
  k.frame_counter = 0;
  for (int ch = 0; ch < 2; ++ch) {
    k.canon_history[k.fill][ch] = k.canon_env[ch];
    k.shadow_history[k.fill][ch] = k.shadow_env[ch];
  }
  if (++k.fill < kHistory) return;
  // Refilling from 0 keeps a full window in time order, which the lag search relies on.
  k.fill = 0;
  evaluate_window(k);
}

void mix_frame(const SpuShadowFrame& f, float& left, float& right) {
  left = right = 0;
  if (!f.enabled) return;
  for (const SpuShadowVoice& c : f.voices) {
    if (!c.valid) continue;
    // The curve runs from p1 at t = 0 to p2 at t = 1; p0 and p3 only shape its slopes.
    const float p0 = c.p[0], p1 = c.p[1], p2 = c.p[2], p3 = c.p[3], t = c.fraction;
    float v = (((1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3) * t + (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)) * t +
               (0.5f * p2 - 0.5f * p0)) * t + p1;
    v *= float(c.level) / 32768.0f;
    left += v * float(c.volume_left) / 16384.0f;
    right += v * float(c.volume_right) / 16384.0f;
  }
  // To the checker's scale: a 16-bit sample / 32768.
  left *= float(f.main_left) / 16384.0f / 32768.0f;
  right *= float(f.main_right) / 16384.0f / 32768.0f;
}

}  // namespace

int32_t spu_shadow_enabled() {
  // The environment is read once and the answer kept; when the variable is set it overrides the
  // fallback.
  if (sh.decided < 0) {
    const char* value = platform_env_text("PSX_AUDIO_SHADOW");
    sh.decided = value ? (value[0] && std::strchr("OTYoty1", value[0]) ? 1 : 0) : sh.fallback;
  }
  return sh.decided;
}

void spu_set_shadow_default(int32_t on) {
  sh.fallback = on != 0;
  // Forgets the cached answer, so the next query weighs the environment and the new fallback
  // again.
  sh.decided = -1;
}

void spu_shadow_reset() {
  std::memset(&sh.checker, 0, sizeof sh.checker);
  sh.checker.gain = 1.0f;
  // Must not be 0, which doubling would never raise.
  sh.checker.required_streak = 1;
  sh.status = SpuShadowStatus{};
  sh.status.active = uint32_t(spu_shadow_enabled());
  spu_shadow_frame_count = 0;
}

void spu_shadow(int16_t* buffer, int32_t n) {
  if (!spu_shadow_enabled() || n <= 0 || spu_shadow_frame_count == 0) return;
  SpuShadowChecker& k = sh.checker;
  const uint32_t m = uint32_t(n) < spu_shadow_frame_count ? uint32_t(n) : spu_shadow_frame_count;
  // Taken before the loop because a window may complete inside it; the state after the last frame
  // then decides for the whole chunk.
  const int was_engaged = k.engaged;
  for (uint32_t j = 0; j < m; ++j) {
    float l, r;
    mix_frame(spu_shadow_frames[j], l, r);
    sh.out[j][0] = k.gain * l;
    sh.out[j][1] = k.gain * r;
    const float canon[2] = {float(buffer[2 * j]) / 32768.0f, float(buffer[2 * j + 1]) / 32768.0f};
    check_frame(k, canon, sh.out[j]);
  }
  sh.status.engaged = uint32_t(k.engaged);
  sh.status.disengagements = k.disengagements;
  sh.status.last_correlation = k.last_correlation;
  sh.status.last_ratio = k.last_ratio;
  sh.status.gain = k.gain;
  if (!k.engaged && was_engaged && k.reason[0]) {
    std::memcpy(sh.status.reason, k.reason, sizeof k.reason);
    platform_print_stderr("[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", k.reason);
    // Cleared so that each disengagement is reported once; the status keeps its copy.
    k.reason[0] = 0;
  }
  if (!k.engaged) return;
  for (uint32_t j = 0; j < m; ++j)
    for (int ch = 0; ch < 2; ++ch) {
      // Clamped before the cast, as converting an out-of-range float to int16_t is undefined.
      const float v = sh.out[j][ch] * 32768.0f;
      buffer[2 * j + ch] = int16_t(v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v));
    }
}

const SpuShadowFrame* spu_shadow_capture_buffer() { return spu_shadow_frames; }

uint32_t spu_shadow_capture_count() { return spu_shadow_frame_count; }

void spu_shadow_stats_copy(SpuShadowStatus* out) {
  if (out) *out = sh.status;
}
