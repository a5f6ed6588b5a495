// The float shadow mix: its switch, its capture, and its check engaging on a
// mix that follows the canon one.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "spu_fixture.h"

namespace {

class SpuShadowTest : public SpuTest {
 protected:
  void TearDown() override {
    unsetenv("PSX_AUDIO_SHADOW");
    spu_set_shadow_default(0);
  }

  // A looping sine block on voice 0 at full volume, mixed for n samples.
  static std::vector<uint32_t> play_sine(uint64_t n) {
    spu_init();
    spu_catch_up();
    const uint8_t nibbles[28] = {0, 2, 3, 4, 5, 6, 7, 7, 7, 6, 5, 4, 3, 2, 0, 14, 13, 12, 11, 10, 9, 9, 9, 10, 11, 12, 13, 14};
    std::vector<uint8_t> b(16);
    b[0] = 0x00;
    b[1] = 0x07;
    for (int i = 0; i < 14; ++i) b[2 + i] = uint8_t(nibbles[2 * i] | nibbles[2 * i + 1] << 4);
    upload(0x1000, b);
    voice_reg(0, kVoiceVolLeft, 0x3FFF);
    voice_reg(0, kVoiceVolRight, 0x3FFF);
    voice_reg(0, kVoicePitch, 0x0800);
    voice_reg(0, kVoiceStart, 0x1000 / 8);
    voice_reg(0, kVoiceAdsrLow, 0x00FF);
    voice_reg(0, kVoiceAdsrHigh, 0x1FC0);
    reg(kRegMainLeft, 0x3FFF);
    reg(kRegMainRight, 0x3FFF);
    reg(kRegControl, kCntEnable);
    reg(kRegKonLow, 1);
    std::vector<uint32_t> out;
    for (uint64_t done = 0; done < n; done += 8192) {
      samples(8192);
      const std::vector<uint32_t> part = pop_all();
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }
};

TEST_F(SpuShadowTest, EnvironmentDecidesOverTheDefault) {
  struct Case {
    const char* value;
    int32_t fallback, expected;
  } cases[] = {{"0", 1, 0}, {"yes", 0, 1}, {"T", 0, 1}, {"1", 0, 1}, {"no", 1, 0}, {nullptr, 1, 1}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    if (c.value) {
      setenv("PSX_AUDIO_SHADOW", c.value, 1);
    } else {
      unsetenv("PSX_AUDIO_SHADOW");
    }
    spu_set_shadow_default(c.fallback);
    EXPECT_EQ(spu_shadow_enabled(), c.expected) << (c.value ? c.value : "(unset)") << " " << c.fallback;
  }
}

// The first window (65536 frames) finds the shadow following the canon mix:
// from then on the output is the shadow's, as loud as the canon mix but not
// equal to it (cubic instead of Gaussian interpolation, and the Gaussian
// filter's delay of about two input samples).
TEST_F(SpuShadowTest, EngagesAfterAWindowThatFollowsTheCanonMix) {
  constexpr uint64_t kFrames = 65536 + 8192 * 2;
  const std::vector<uint32_t> canon = play_sine(kFrames);
  setenv("PSX_AUDIO_SHADOW", "1", 1);
  spu_set_shadow_default(0);
  const std::vector<uint32_t> shadow = play_sine(kFrames);
  ASSERT_EQ(canon.size(), shadow.size());
  for (size_t i = 0; i < 65536 - 2048; ++i) ASSERT_EQ(shadow[i], canon[i]) << "disengaged: canon " << i;
  size_t differ = 0;
  double canon_sq = 0, shadow_sq = 0;
  for (size_t i = 65536 + 2048; i < canon.size(); ++i) {
    const double a = int16_t(canon[i]), b = int16_t(shadow[i]);
    differ += a != b;
    canon_sq += a * a;
    shadow_sq += b * b;
    ASSERT_EQ(int16_t(shadow[i]), int16_t(shadow[i] >> 16)) << i;
  }
  EXPECT_GT(differ, 10000u) << "engaged: the shadow mix is heard";
  EXPECT_NEAR(shadow_sq / canon_sq, 1.0, 0.05);
  SpuShadowStatus status;
  std::memset(&status, 0xCC, sizeof status);
  spu_shadow_stats_copy(&status);
  EXPECT_EQ(status.active, 1u);
  EXPECT_EQ(status.engaged, 1u);
  EXPECT_EQ(status.disengagements, 0u);
  EXPECT_EQ(status.gain, 1.0f) << "a ratio near 1 never calibrates";
  EXPECT_GE(status.last_correlation, 0.5f);
  EXPECT_GE(status.last_ratio, 0.55f);
  EXPECT_LE(status.last_ratio, 1.6f);
  EXPECT_EQ(status.reason[0], 0);
  spu_shadow_stats_copy(nullptr);
}

TEST_F(SpuShadowTest, CaptureHoldsTheLastChunksVoices) {
  play_sine(8192);
  EXPECT_EQ(spu_shadow_capture_count(), 0u) << "switched off: nothing captured";
  setenv("PSX_AUDIO_SHADOW", "1", 1);
  spu_set_shadow_default(0);
  play_sine(8192);
  const uint32_t count = spu_shadow_capture_count();
  ASSERT_GT(count, 0u);
  ASSERT_LE(count, uint32_t(kSpuChunkFrames));
  const SpuShadowFrame* frames = spu_shadow_capture_buffer();
  ASSERT_NE(frames, nullptr);
  for (uint32_t j = 0; j < count; ++j) {
    ASSERT_EQ(frames[j].enabled, 1u) << j;
    ASSERT_EQ(frames[j].voices[0].valid, 1) << j;
    ASSERT_EQ(frames[j].voices[1].valid, 0) << j;
    ASSERT_GE(frames[j].voices[0].fraction, 0.0f) << j;
    ASSERT_LT(frames[j].voices[0].fraction, 1.0f) << j;
  }
}

// The checker on chunks whose level alternates between full and half: a
// shadow equal to the canon mix engages after the first window (65536
// frames); one at an eighth of its level is out of range, and the third such
// window reverts to the canon mix with one DEGRADED line.
TEST_F(SpuShadowTest, AShadowThatStopsFollowingRevertsOnce) {
  static constexpr int16_t kCanon = 8192;
  setenv("PSX_AUDIO_SHADOW", "1", 1);
  spu_set_shadow_default(0);
  spu_init();
  // The last chunk's output: canon kCanon / 2, shadow shadow_sample / 2.
  auto run_window = [](int16_t shadow_sample) {
    std::vector<int16_t> out;
    for (uint32_t chunk = 0; chunk < 65536 / kSpuChunkFrames; ++chunk) {
      const int halve = chunk & 1;
      const int16_t p = int16_t(shadow_sample >> halve);
      for (uint32_t j = 0; j < kSpuChunkFrames; ++j) {
        SpuShadowFrame& f = spu_shadow_frames[j];
        f = SpuShadowFrame{};
        f.voices[0] = {{p, p, p, p}, 0.0f, 32768, 16384, 16384, 1};
        f.main_left = f.main_right = 16384;
        f.enabled = 1;
      }
      spu_shadow_frame_count = kSpuChunkFrames;
      out.assign(2 * kSpuChunkFrames, int16_t(kCanon >> halve));
      spu_shadow(out.data(), int32_t(kSpuChunkFrames));
    }
    return out;
  };
  SpuShadowStatus status;
  testing::internal::CaptureStderr();
  run_window(kCanon);
  spu_shadow_stats_copy(&status);
  EXPECT_EQ(status.engaged, 1u);
  EXPECT_NEAR(status.last_correlation, 1.0f, 1e-4);
  EXPECT_EQ(status.last_ratio, 1.0f);
  EXPECT_EQ(status.gain, 1.0f) << "an equal mix never calibrates";
  for (int window = 1; window <= 2; ++window) {
    const std::vector<int16_t> out = run_window(kCanon / 8);
    spu_shadow_stats_copy(&status);
    EXPECT_EQ(status.engaged, 1u) << "bad window " << window;
    EXPECT_EQ(out[0], kCanon / 16) << "engaged: the shadow is heard";
  }
  const std::vector<int16_t> out = run_window(kCanon / 8);
  const std::string err = testing::internal::GetCapturedStderr();
  spu_shadow_stats_copy(&status);
  EXPECT_EQ(status.engaged, 0u);
  EXPECT_EQ(status.disengagements, 1u);
  EXPECT_LT(status.last_ratio, 0.2f);
  EXPECT_EQ(out[0], kCanon / 2) << "reverted: the canon mix is heard";
  const std::string line =
      "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 shadow/canon correlation 1.00, level ratio ";
  EXPECT_EQ(err.rfind(line, 0), 0u) << err;
  EXPECT_EQ(err.find("DEGRADED", line.size()), std::string::npos) << "one line: " << err;
  EXPECT_NE(err.find("(driver variant or unsupported feature)\n"), std::string::npos) << err;
  EXPECT_EQ(std::string(status.reason).rfind("shadow/canon correlation 1.00, level ratio ", 0), 0u) << status.reason;
}

TEST_F(SpuShadowTest, SilenceNeverEngages) {
  setenv("PSX_AUDIO_SHADOW", "1", 1);
  spu_set_shadow_default(0);
  spu_init();
  spu_catch_up();
  reg(kRegControl, kCntEnable);
  samples(65536 * 2);
  for (uint32_t f : pop_all()) ASSERT_EQ(f, 0u);
}

}  // namespace
