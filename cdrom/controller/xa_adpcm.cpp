/*
 * Turns XA-ADPCM sectors into sound in three separate stages: decoding expands the 4-bit samples
 * into interleaved 16-bit stereo frames, resampling stretches those frames to 44100 Hz, and the
 * volume step mixes left and right in place. Nothing is kept here between calls. The predictor's
 * memory lives in the caller's history array, which must come back unchanged for the next sector
 * of the same stream, or the sound breaks at the seam.
 */
#include "cdrom/controller/xa_adpcm.h"

namespace {

constexpr int32_t kK0[4] = {0, 60, 115, 98};
constexpr int32_t kK1[4] = {0, 0, -52, -55};
constexpr uint32_t kGroups = 18;
constexpr uint32_t kGroupBytes = 128;
constexpr uint32_t kSamplesPerBlock = 28;

int16_t saturate(int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// One block of 28 samples: block b of a group uses parameter byte 4 + b and
// the low (even b) or high (odd b) nibbles of data bytes 16 + b / 2 + 4 j.
void decode_block(const uint8_t* group, uint32_t b, int32_t* s1, int32_t* s2, int16_t* out, uint32_t stride) {
  const uint8_t p = group[4 + b];
  // A shift field of 0 scales the nibble by 4096 and 12 scales it by 1; 13 to 15 would give a
  // negative shift count, so they count as 0.
  const int32_t shift = 12 - (p & 15) > 0 ? 12 - (p & 15) : 0;
  const uint32_t filter = (p >> 4) & 3;
  for (uint32_t j = 0; j < kSamplesPerBlock; ++j) {
    const uint8_t d = group[16 + b / 2 + 4 * j];
    const int32_t nibble = (b & 1) ? d >> 4 : d & 15;
    const int32_t n = nibble >= 8 ? nibble - 16 : nibble;
    // The +32 rounds the prediction before the division by 64. With filter 1, shift 4, nibble 1
    // and s1 = 100: 16 + (6032 >> 6) = 110. The saturated value is also what the next prediction
    // uses.
    const int32_t s = saturate(n * (1 << shift) + ((*s1 * kK0[filter] + *s2 * kK1[filter] + 32) >> 6));
    *s2 = *s1;
    *s1 = s;
    out[j * stride] = int16_t(s);
  }
}

}  // namespace

uint32_t xa_decode_groups(const uint8_t* raw, bool stereo, int32_t history[4], int16_t* frames) {
  uint32_t count = 0;
  for (uint32_t g = 0; g < kGroups; ++g) {
    const uint8_t* group = raw + 24 + g * kGroupBytes;
    if (stereo) {
      for (uint32_t k = 0; k < 4; ++k) {
        int16_t* f = frames + 2 * count;
        decode_block(group, 2 * k, &history[0], &history[1], f, 2);
        decode_block(group, 2 * k + 1, &history[2], &history[3], f + 1, 2);
        count += kSamplesPerBlock;
      }
    } else {
      for (uint32_t b = 0; b < 8; ++b) {
        int16_t* f = frames + 2 * count;
        decode_block(group, b, &history[0], &history[1], f, 2);
        for (uint32_t j = 0; j < kSamplesPerBlock; ++j) f[2 * j + 1] = f[2 * j];
        count += kSamplesPerBlock;
      }
    }
  }
  // Leaves both channels with the same history, so a stereo sector after a mono one predicts its
  // right side from the sound just played.
  if (!stereo) {
    history[2] = history[0];
    history[3] = history[1];
  }
  return count;
}

uint32_t xa_resample(const int16_t* in, uint32_t n, uint32_t rate, int16_t* out) {
  uint32_t produced = 0;
  uint32_t p = 0;
  uint32_t phase = 0;
  while (p < n && produced < kXaMaxOutputFrames) {
    // The last input frame has no successor and is interpolated with itself.
    const uint32_t next = p + 1 < n ? p + 1 : p;
    for (uint32_t c = 0; c < 2; ++c) {
      const int32_t a = in[2 * p + c];
      const int32_t diff = in[2 * next + c] - a;
      // The product wraps at 32 bits, as the drive's arithmetic does.
      const int32_t product = int32_t(uint32_t(diff) * phase);
      out[2 * produced + c] = int16_t(a + product / int32_t(kCdOutputRate));
    }
    ++produced;
    // At 37800 the phase runs 0, 37800, then 75600 - 44100 = 31500 with p moved to 1, so some
    // input frames serve two output frames.
    phase += rate;
    while (phase >= kCdOutputRate) {
      phase -= kCdOutputRate;
      ++p;
    }
  }
  return produced;
}

void cd_apply_volume(int16_t* frames, uint32_t n, const uint8_t volume[4]) {
  const int32_t ll = volume[0], lr = volume[1], rl = volume[2], rr = volume[3];
  if (ll == 0x80 && rr == 0x80 && lr == 0 && rl == 0) return;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t left = frames[2 * i], right = frames[2 * i + 1];
    // Volumes reach 255, almost twice unity, and two channels are summed, hence the saturation.
    frames[2 * i] = saturate(((ll * left) >> 7) + ((rl * right) >> 7));
    frames[2 * i + 1] = saturate(((lr * left) >> 7) + ((rr * right) >> 7));
  }
}
