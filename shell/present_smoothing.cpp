/*
 * Holds two independent in-place filters, each with its own stored picture. The smoothing waits
 * until a picture has repeated and then shows the next new one as an average, so frames A A B B
 * come out as A, A, the average of A and B, then B. A game drawing a new picture each frame never
 * repeats and passes unchanged. The blend averages every frame with its predecessor, whether or
 * not it repeated.
 */
#include "shell/present_smoothing.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/print.h"

namespace {

constexpr uint64_t kHashSeed = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
constexpr unsigned kSamples = 4096;
constexpr int kCutDifference = 320;
constexpr int kCutAverage = 360;
constexpr unsigned kBlendCapacity = 0x50000;

struct Smoothing {
  std::vector<uint32_t> stored;
  unsigned w = 0, h = 0;
  uint64_t hash = 0;
  bool valid = false;
  bool repeated = false;
  bool announced = false;
};
Smoothing smoothing;

struct Blend {
  std::vector<uint32_t> previous;
  unsigned count = 0;
};
Blend blend;

// Rounding down can give somewhat more than 4096 samples: 320 x 240 is 76800 pixels, stride 18,
// 4267 samples.
unsigned sample_stride(unsigned n) { return n < kSamples ? 1 : n / kSamples; }

// The channel-wise average, truncated, opaque.
uint32_t average(uint32_t a, uint32_t b) { return 0xFF000000u | (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)); }

// Ranges from 0 to 765, the sum over three colour channels; alpha is ignored.
int channel_difference(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8) d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
  return d;
}

void store(const uint32_t* pixels, unsigned w, unsigned h, uint64_t hash) {
  smoothing.stored.assign(pixels, pixels + size_t(w) * h);
  smoothing.w = w;
  smoothing.h = h;
  smoothing.hash = hash;
}

// Whether most sampled pixels changed a lot: a new scene, shown as it is.
bool scene_cut(const uint32_t* pixels, unsigned n) {
  const unsigned stride = sample_stride(n);
  uint64_t samples = 0, large = 0, total = 0;
  for (unsigned i = 0; i < n; i += stride) {
    const int d = channel_difference(pixels[i], smoothing.stored[i]);
    ++samples;
    if (d > kCutDifference) ++large;
    total += uint64_t(d);
  }
  // Both tests must pass. Of four samples, three large ones are not enough (12 > 12 fails); four
  // at 400 pass both, with 16 > 12 and 1600 > 1440.
  return large * 4 > samples * 3 && total > uint64_t(kCutAverage) * samples;
}

}  // namespace

uint64_t shell_smooth_hash(const uint32_t* pixels, unsigned w, unsigned h) {
  const unsigned n = w * h;
  const unsigned stride = sample_stride(n);
  uint64_t hash = kHashSeed;
  for (unsigned i = 0; i < n; i += stride) {
    hash ^= pixels[i];
    hash *= kHashPrime;
  }
  return (uint64_t(n) ^ hash) * kHashPrime;
}

bool shell_smooth_60fps_switch() {
  static const bool on = [] {
    return platform_env_number_parse(platform_env_text("PSX_SMOOTH_60FPS"), 0, INT_MIN, INT_MAX) != 0;
  }();
  return on;
}

bool shell_frame_blend_switch() {
  static const bool on = [] {
    return platform_env_switch_parse(EnvSwitchStyle::on_if_one, platform_env_text("PSX_FRAME_BLEND"));
  }();
  return on;
}

// Only the flags are cleared; the next frame then takes the first-frame path and overwrites the
// stored picture. The blend's history is untouched.
void shell_reset_smoothing() {
  smoothing.valid = false;
  smoothing.repeated = false;
}

void shell_smooth_60fps(uint32_t* pixels, unsigned w, unsigned h, bool enable) {
  const unsigned n = w * h;
  if (!enable || !shell_smooth_60fps_switch() || n == 0) {
    smoothing.valid = false;
    return;
  }
  const uint64_t hash = shell_smooth_hash(pixels, w, h);
  if (!smoothing.valid || w != smoothing.w || h != smoothing.h) {
    store(pixels, w, h, hash);
    smoothing.valid = true;
    smoothing.repeated = false;
    return;
  }
  // The hash covers only samples, so a match is confirmed pixel by pixel, while a mismatch skips
  // the full comparison.
  if (hash == smoothing.hash && std::equal(pixels, pixels + n, smoothing.stored.begin())) {
    smoothing.repeated = true;
    return;
  }
  // Two different pictures in a row mean full rate: the new one is shown as it is and becomes the
  // one to compare with.
  if (!smoothing.repeated) {
    store(pixels, w, h, hash);
    return;
  }
  // The previous frame repeated: a half-rate game has drawn its next picture.
  smoothing.repeated = false;
  smoothing.hash = hash;
  if (scene_cut(pixels, n)) {
    store(pixels, w, h, hash);
    return;
  }
  if (!smoothing.announced) {
    platform_print_stdout("varnlode: 60 FPS smoothing active (guest timing preserved)\n");
    smoothing.announced = true;
  }
  // The stored copy must be the raw picture, not the average, or the game's repeat of it would not
  // compare equal and the pattern would be lost.
  for (unsigned i = 0; i < n; ++i) {
    const uint32_t old = smoothing.stored[i];
    smoothing.stored[i] = pixels[i];
    pixels[i] = average(pixels[i], old);
  }
}

void shell_frame_blend(uint32_t* pixels, unsigned count) {
  if (count > kBlendCapacity) return;
  // The first frame, or one with a new pixel count, has no matching predecessor, so it is shown
  // unchanged and starts the history.
  if (count != blend.count) {
    blend.previous.assign(pixels, pixels + count);
    blend.count = count;
    return;
  }
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t old = blend.previous[i];
    blend.previous[i] = pixels[i];
    pixels[i] = average(pixels[i], old);
  }
}
