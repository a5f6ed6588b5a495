// The per-frame host step's switches: fast-forward speed and present mask,
// PSX_HOLD_PADS, and the host clock's sleeps.
#include <gtest/gtest.h>

#include <string>

#include "shell/fast_forward.h"
#include "shell/hold_pads.h"
#include "shell/host_clock.h"

namespace {

TEST(FastForward, SpeedFromTheEnvironmentValue) {
  const struct {
    const char* value;
    int32_t speed;
  } cases[] = {{"8", 8}, {"3", 3}, {"2", 2}, {"16", 16}, {"max", -1}, {"MAX", -1}, {"0", -1}, {"1", 4},
               {"17", 4}, {"abc", 4}, {"8x", 4}, {"", 4}, {nullptr, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(shell_fast_forward_speed_parse(c.value), c.speed) << (c.value ? c.value : "(unset)");
}

TEST(FastForward, ShowsEverySecondOrFourthFrame) {
  EXPECT_EQ(shell_fast_forward_present_mask(3), 1u);
  EXPECT_EQ(shell_fast_forward_present_mask(4), 1u);
  EXPECT_EQ(shell_fast_forward_present_mask(8), 3u);
  EXPECT_EQ(shell_fast_forward_present_mask(-1), 3u);
}

TEST(FastForward, LatchedToggleRunsUnpacedAtMaxAndShowsEveryFourthFrame) {
  setenv("PSX_FAST_FORWARD_SPEED", "max", 1);
  shell_toggle_fast_forward();
  ASSERT_TRUE(shell_fast_forward_latched());
  std::string shown;
  for (int i = 0; i < 8; ++i) {
    const FastForwardStep step = shell_fast_forward_step(false, 16.7);
    EXPECT_TRUE(step.active);
    EXPECT_FALSE(step.paced);
    shown += step.skip_present ? '.' : 'P';
  }
  EXPECT_EQ(shown, "...P...P");
  shell_toggle_fast_forward();
  EXPECT_FALSE(shell_fast_forward_step(false, 16.7).active);
  EXPECT_FALSE(shell_fast_forward_active());
  unsetenv("PSX_FAST_FORWARD_SPEED");
}

TEST(HoldPads, OneOrTwoHexadecimalWords) {
  HeldPads one = shell_hold_pads_parse("ffef");
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(one.port1, 0xFFEF);
  EXPECT_EQ(one.port2, 0xFFFF);
  HeldPads two = shell_hold_pads_parse("ffef,fffe");
  EXPECT_EQ(two.count, 2);
  EXPECT_EQ(two.port1, 0xFFEF);
  EXPECT_EQ(two.port2, 0xFFFE);
  EXPECT_EQ(shell_hold_pads_parse("zz").count, 0);
  EXPECT_EQ(shell_hold_pads_parse(nullptr).count, 0);
}

TEST(HostClock, NeverGoesBackAndSleepsAtLeastAsAsked) {
  const uint64_t before = psx_host_time_ms();
  psx_host_sleep_us(0);
  psx_host_sleep_ms(0);
  psx_host_sleep_us(2500);
  psx_host_sleep_ms(3);
  EXPECT_GE(psx_host_time_ms() - before, 5u);
}

}  // namespace
