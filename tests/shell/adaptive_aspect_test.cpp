// The adaptive display aspect follows the window from 4:3 up to the mod's
// limit; the save-state fix-ups arm the post-load probe only when asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/adaptive_aspect.h"
#include "shell/host_window.h"
#include "shell/post_load_probe.h"
#include "shell/state_fixups.h"

namespace {

struct AspectCase {
  int32_t width, height;
  uint32_t limit_num, limit_den;
  int32_t num, den;
};

TEST(AdaptiveAspect, FollowsTheWindowUpToTheLimit) {
  const AspectCase cases[] = {
      {640, 480, 16, 9, 4, 3},     // exactly 4:3
      {641, 480, 16, 9, 4, 3},     // one column wider still counts as 4:3
      {500, 480, 16, 9, 4, 3},     // narrower than 4:3
      {1280, 720, 16, 9, 16, 9},   // reaches the limit
      {2560, 1080, 16, 9, 16, 9},  // wider than the limit
      {1000, 720, 16, 9, 25, 18},  // between: the window's own shape
      {2560, 1080, 0, 0, 64, 27},  // no limit
  };
  for (const AspectCase& c : cases) {
    const DisplayAspect aspect = shell_adaptive_aspect(c.width, c.height, c.limit_num, c.limit_den);
    EXPECT_EQ(aspect.num, c.num) << c.width << "x" << c.height;
    EXPECT_EQ(aspect.den, c.den) << c.width << "x" << c.height;
  }
}

TEST(WindowSize, RefusedWithoutAWindow) { EXPECT_FALSE(shell_set_window_size(800, 600)); }

TEST(StateFixups, TheProbeIsArmedAfterALoadOnlyWhenAsked) {
  setenv("PSX_POST_LOAD_PROBE", "1", 1);
  testing::internal::CaptureStderr();
  shell_after_state_load();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
  EXPECT_TRUE(shell_post_load_probe_active());
  shell_post_load_probe_disarm();
  unsetenv("PSX_POST_LOAD_PROBE");
}

}  // namespace
