// XA-ADPCM decoding of generated sound groups against a reference written
// sample by sample from the format's formulas, the resampler and the volume
// matrix.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cdrom/controller/xa_adpcm.h"

namespace {

constexpr uint32_t kRawBytes = 2352;

// Builds the 18 sound groups of 128 bytes that start at byte 24 and end at 24 + 2304 = 2328. The
// rest stays zero. A fixed seed gives the same sector on every run, so a failing frame can be
// found again.
std::vector<uint8_t> generated_sector(uint32_t seed) {
  std::vector<uint8_t> raw(kRawBytes, 0);
  std::mt19937 rng(seed);
  for (uint32_t g = 0; g < 18; ++g) {
    uint8_t* group = raw.data() + 24 + 128 * g;
    // The low nibble is the range and bits 4 and 5 choose the filter.
    for (int i = 4; i < 12; ++i) group[i] = uint8_t(rng() & 0x3F);  // filters 0..3, every range
    // Replaces the parameter of block 1 in each group: range 14 would give a shift of 12 - 14 =
    // -2, which the decoder has to treat as 0.
    group[5] = 0x0E;                                                   // a range above 12: shift 0
    for (int i = 16; i < 128; ++i) group[i] = uint8_t(rng());
  }
  return raw;
}

// Sample j of block b in group g: parameter byte 4 + b; data byte
// 16 + (b >> 1) + 4 j, low nibble for even blocks, high for odd ones.
struct Reference {
  // The last two decoded samples, newest first. They carry over from block to block, so one
  // Reference has to follow one channel in playing order.
  int32_t s1 = 0, s2 = 0;
  int16_t next(const uint8_t* group, int b, int j) {
    static const int k0[4] = {0, 60, 115, 98};
    static const int k1[4] = {0, 0, -52, -55};
    const int p = group[4 + b];
    int shift = 12 - (p & 15);
    if (shift < 0) shift = 0;
    const int filter = (p >> 4) & 3;
    const int byte = group[16 + (b >> 1) + 4 * j];
    int nibble = (b % 2 == 0) ? (byte & 0xF) : (byte >> 4);
    // Sign-extends four bits: 7 stays 7, 8 becomes -8 and 15 becomes -1.
    if (nibble > 7) nibble -= 16;
    // The prediction is in 64ths, and the added 32 rounds it. With nibble 1, shift 4, filter 1 and
    // s1 = 100 the result is 16 + ((6000 + 32) >> 6) = 16 + 94 = 110.
    int64_t s = int64_t(nibble) * (int64_t(1) << shift) + ((int64_t(s1) * k0[filter] + int64_t(s2) * k1[filter] + 32) >> 6);
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    // The history takes the clamped sample, so later predictions start from what was output.
    s2 = s1;
    s1 = int32_t(s);
    return int16_t(s);
  }
};

TEST(CdromXa, StereoSectorDecodesLikeTheReference) {
  const auto raw = generated_sector(1);
  std::vector<int16_t> frames(2 * kXaMaxDecodedFrames);
  int32_t history[4] = {};
  // 18 groups of 4 block pairs with 28 samples each make 2016 frames.
  ASSERT_EQ(xa_decode_groups(raw.data(), true, history, frames.data()), 2016u);
  Reference left, right;
  uint32_t f = 0;
  for (int g = 0; g < 18; ++g) {
    const uint8_t* group = raw.data() + 24 + 128 * g;
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < 28; ++j, ++f) {
        // Even blocks belong to the left channel and odd ones to the right, each with its own
        // history.
        ASSERT_EQ(frames[2 * f], left.next(group, 2 * k, j)) << "frame " << f;
        ASSERT_EQ(frames[2 * f + 1], right.next(group, 2 * k + 1, j)) << "frame " << f;
      }
    }
  }
  EXPECT_EQ(history[0], left.s1);
  EXPECT_EQ(history[3], right.s2);
}

TEST(CdromXa, MonoSectorDecodesBlocksInOrderAndCarriesTheHistory) {
  const auto first = generated_sector(2), second = generated_sector(3);
  std::vector<int16_t> frames(2 * kXaMaxDecodedFrames);
  int32_t history[4] = {};
  Reference ref;
  // Neither the history nor the reference is reset between the two sectors, so the second decodes
  // correctly only if the first handed its last samples on.
  for (const auto* raw : {&first, &second}) {
    // Mono uses all 8 blocks for one channel: 18 * 8 * 28 = 4032 frames, each written to both
    // sides.
    ASSERT_EQ(xa_decode_groups(raw->data(), false, history, frames.data()), 4032u);
    uint32_t f = 0;
    for (int g = 0; g < 18; ++g) {
      for (int b = 0; b < 8; ++b) {
        for (int j = 0; j < 28; ++j, ++f) {
          const int16_t want = ref.next(raw->data() + 24 + 128 * g, b, j);
          ASSERT_EQ(frames[2 * f], want) << "frame " << f;
          ASSERT_EQ(frames[2 * f + 1], want);
        }
      }
    }
  }
  EXPECT_EQ(history[2], history[0]) << "mono copies the left history to the right";
}

TEST(CdromXa, ResamplingGivesTheFrameCountsOfEachRate) {
  std::vector<int16_t> in(2 * kXaMaxDecodedFrames, 100), out(2 * kXaMaxOutputFrames);
  // The output is 44100 Hz, so 2016 * 44100 / 37800 = 2352. Halving the input rate doubles the
  // count.
  EXPECT_EQ(xa_resample(in.data(), 2016, 37800, out.data()), 2352u);
  EXPECT_EQ(xa_resample(in.data(), 4032, 37800, out.data()), 4704u);
  EXPECT_EQ(xa_resample(in.data(), 2016, 18900, out.data()), 4704u);
  EXPECT_EQ(xa_resample(in.data(), 4032, 18900, out.data()), 9408u);
}

TEST(CdromXa, ResamplingInterpolatesLinearlyTowardTheNextFrame) {
  const int16_t in[] = {0, 0, 1000, -1000, 2000, -2000};
  int16_t out[2 * 8] = {};
  // Three frames at 18900 Hz last 3 * 44100 / 18900 = 7 output frames.
  ASSERT_EQ(xa_resample(in, 3, 18900, out), 7u);
  // Phases 0, 18900, 37800, then 12600 into the next pair, and so on.
  EXPECT_EQ(out[2], 1000 * 18900 / 44100);
  EXPECT_EQ(out[3], -1000 * 18900 / 44100);
  // Output frame 3 is at 3 * 18900 = 56700, which is 12600 past input frame 1. It gives 1000 + 285
  // = 1285.
  EXPECT_EQ(out[6], 1000 + 1000 * 12600 / 44100);
  EXPECT_EQ(out[12], 2000) << "the last frame interpolates toward itself";
}

TEST(CdromXa, VolumeMatrixSwapsChannelsAndSaturates) {
  int16_t frames[] = {1000, -2000, 30000, 30000};
  // 0x80 is full volume. With the straight paths at 0 and the crossed ones at full, the channels
  // change places.
  const uint8_t swap[4] = {0x00, 0x80, 0x80, 0x00};
  cd_apply_volume(frames, 1, swap);
  EXPECT_EQ(frames[0], -2000);
  EXPECT_EQ(frames[1], 1000);
  // All four paths are at full volume, so each side sums to 60000 and has to stop at 32767 instead
  // of wrapping.
  const uint8_t mix[4] = {0x80, 0x80, 0x80, 0x80};
  cd_apply_volume(frames + 2, 1, mix);
  EXPECT_EQ(frames[2], 32767);
  EXPECT_EQ(frames[3], 32767);
}

}  // namespace
