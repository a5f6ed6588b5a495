// The software renderer's image preparation: the 60 FPS smoothing's sampled
// hash and its decisions, and PSX_FRAME_BLEND's averaging.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "shell/present_smoothing.h"

namespace {

using Image = std::vector<uint32_t>;

Image filled(size_t n, uint32_t colour) { return Image(n, colour); }

TEST(SmoothHash, SamplesAbout4096Pixels) {
  Image small = filled(4095, 0xFF000000);
  const uint64_t small_hash = shell_smooth_hash(small.data(), 4095, 1);
  small[1] = 0xFF010203;
  EXPECT_NE(shell_smooth_hash(small.data(), 4095, 1), small_hash);  // every pixel counts

  Image large = filled(4096 * 3, 0xFF000000);
  const uint64_t large_hash = shell_smooth_hash(large.data(), 4096, 3);
  large[1] = large[2] = 0xFF010203;
  EXPECT_EQ(shell_smooth_hash(large.data(), 4096, 3), large_hash);  // every third pixel
  large[3] = 0xFF010203;
  EXPECT_NE(shell_smooth_hash(large.data(), 4096, 3), large_hash);
}

class Smoothing : public testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("PSX_SMOOTH_60FPS", "1", 1); }
  void SetUp() override {
    ASSERT_TRUE(shell_smooth_60fps_switch());
    shell_reset_smoothing();
  }
  // The image shown for a frame the game drew as `drawn`.
  Image show(const Image& drawn) {
    Image shown = drawn;
    shell_smooth_60fps(shown.data(), 64, 64, true);
    return shown;
  }
};

TEST_F(Smoothing, AHalfRatePictureIsShownFirstAsTheAverage) {
  const Image a = filled(64 * 64, 0xFF204060), b = filled(64 * 64, 0xFF406080);
  testing::internal::CaptureStdout();
  EXPECT_EQ(show(a), a);
  EXPECT_EQ(show(a), a);  // repeated
  EXPECT_EQ(show(b), filled(64 * 64, 0xFF305070));
  EXPECT_EQ(show(b), b);
  EXPECT_EQ(show(b), b);  // repeated again
  EXPECT_EQ(show(a), filled(64 * 64, 0xFF305070));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "varnlode: 60 FPS smoothing active (guest timing preserved)\n");
}

TEST_F(Smoothing, AFullRateGameAndASceneCutAreShownAsDrawn) {
  const Image a = filled(64 * 64, 0xFF204060), b = filled(64 * 64, 0xFF223F61);
  EXPECT_EQ(show(a), a);
  EXPECT_EQ(show(b), b);  // no repeat before it: drawn at full rate
  EXPECT_EQ(show(a), a);
  const Image cut = filled(64 * 64, 0xFFFFFFFF);
  EXPECT_EQ(show(cut), cut);
  EXPECT_EQ(show(cut), cut);
  EXPECT_EQ(show(a), a);  // from white to dark blue: a new scene
}

TEST_F(Smoothing, NotEnabledForAFrameDropsTheStoredPicture) {
  const Image a = filled(64 * 64, 0xFF204060), b = filled(64 * 64, 0xFF406080);
  show(a);
  show(a);
  Image shown = a;
  shell_smooth_60fps(shown.data(), 64, 64, false);
  EXPECT_EQ(show(b), b);  // the first picture after the drop
}

TEST(FrameBlend, EveryFrameIsTheAverageWithTheOneBefore) {
  Image first = filled(16, 0xFF000000), second = filled(16, 0xFFFEFEFE), third = filled(16, 0xFFFEFEFE);
  shell_frame_blend(first.data(), 16);
  EXPECT_EQ(first, filled(16, 0xFF000000));
  shell_frame_blend(second.data(), 16);
  EXPECT_EQ(second, filled(16, 0xFF7F7F7F));
  shell_frame_blend(third.data(), 16);
  EXPECT_EQ(third, filled(16, 0xFFFEFEFE));
  // Another size starts afresh; an image above 0x50000 pixels is left alone.
  Image other = filled(8, 0xFF102030);
  shell_frame_blend(other.data(), 8);
  EXPECT_EQ(other, filled(8, 0xFF102030));
}

}  // namespace
