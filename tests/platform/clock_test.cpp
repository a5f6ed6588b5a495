/*
 * Checks the monotonic clock and the sleep built on it against each other, using real time and no
 * fake clock.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

TEST(PlatformClock, NeverGoesBackwards) {
  std::uint64_t previous = platform_monotonic_ns();
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t now = platform_monotonic_ns();
    // Equal readings pass, since two calls can fall within one clock tick.
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(PlatformClock, SleepUntilNeverWakesBeforeTheDeadline) {
  for (const std::uint64_t delay_ns : {0ull, 1'000ull, 2'000'000ull}) {
    const std::uint64_t deadline = platform_monotonic_ns() + delay_ns;
    platform_sleep_until_ns(deadline);
    EXPECT_GE(platform_monotonic_ns(), deadline) << delay_ns;
  }
  // A deadline in the past returns at once instead of sleeping.
  platform_sleep_until_ns(0);
}
