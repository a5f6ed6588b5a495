/*
 * Checks how settings are read from environment variables. The parsing tests pass their text in
 * directly and never touch the environment. The last two set real variables through ScopedEnv and
 * show the difference between text, which is looked up on each call, and switch objects, which
 * keep their first reading.
 */
#include "platform/platform.h"

#include <climits>
#include <gtest/gtest.h>

#include "tests/platform/scratch.h"

TEST(PlatformEnvSwitch, ThreeStylesReadValuesTheirOwnWay) {
  struct Case {
    const char* value;
    bool default_on;
    bool default_off;
    bool on_if_one;
  };
  // The results fit a look at the first character alone: "01" is off and "10" is on in every
  // style. Null and empty text fall back to the style's default.
  const Case cases[] = {
      {nullptr, true, false, false},
      {"", true, false, false},
      {"0", false, false, false},
      {"1", true, true, true},
      {"yes", true, true, false},
      {"01", false, false, false},
      {"10", true, true, true},
  };
  for (const Case& c : cases) {
    const char* shown = c.value != nullptr ? c.value : "(unset)";
    EXPECT_EQ(platform_env_switch_parse(EnvSwitchStyle::default_on, c.value), c.default_on) << shown;
    EXPECT_EQ(platform_env_switch_parse(EnvSwitchStyle::default_off, c.value), c.default_off) << shown;
    EXPECT_EQ(platform_env_switch_parse(EnvSwitchStyle::on_if_one, c.value), c.on_if_one) << shown;
  }
}

TEST(PlatformEnvSwitch, NumbersReadLikeAtolAndAreClamped) {
  struct Case {
    const char* value;
    long long expected;
  };
  // A stack size in KiB: 1024 when unset, never below 256.
  const Case cases[] = {
      {nullptr, 1024}, {"", 1024},  {"100", 256}, {"4096", 4096}, {" 512kb", 512},
      {"abc", 256},    {"-7", 256}, {"99999999999999999999999", 1 << 20},
  };
  // Text without digits reads as 0, not as the default, so "abc" is raised to the minimum of 256.
  // A number too large to hold ends at the maximum.
  for (const Case& c : cases) {
    EXPECT_EQ(platform_env_number_parse(c.value, 1024, 256, 1 << 20), c.expected)
        << (c.value != nullptr ? c.value : "(unset)");
  }
}

TEST(PlatformEnvSwitch, RealNumbersReadLikeAtof) {
  struct Case {
    const char* value;
    double expected;
  };
  // A depth bias: 0.02 when unset or empty.
  const Case cases[] = {
      {nullptr, 0.02}, {"", 0.02}, {"0.5", 0.5}, {" 1.25px", 1.25}, {"-3", -3.0}, {"1e2", 100.0}, {"abc", 0.0},
  };
  // Only null and empty text give the fallback; "abc" reads as 0.0.
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(platform_env_real_parse(c.value, 0.02), c.expected) << (c.value != nullptr ? c.value : "(unset)");
  }
}

TEST(PlatformEnvSwitch, TextIsReadOnEveryCall) {
  const char* name = "VARNLODE_TEST_PLATFORM_TEXT";
  EXPECT_EQ(platform_env_text(name), nullptr);
  {
    ScopedEnv value(name, "first");
    EXPECT_STREQ(platform_env_text(name), "first");
  }
  {
    ScopedEnv value(name, "");
    // A variable set to nothing stays distinct from an unset one, which gives null.
    EXPECT_STREQ(platform_env_text(name), "");
  }
  EXPECT_EQ(platform_env_text(name), nullptr);
}

TEST(PlatformEnvSwitch, CachedSwitchesReadTheEnvironmentOnce) {
  static constinit VarnlodeV4::EnvSwitch flag{"VARNLODE_TEST_PLATFORM_FLAG", EnvSwitchStyle::default_off};
  static constinit VarnlodeV4::EnvNumber number{"VARNLODE_TEST_PLATFORM_NUMBER", 5, 0, 100};
  {
    ScopedEnv flag_value("VARNLODE_TEST_PLATFORM_FLAG", "1");
    ScopedEnv number_value("VARNLODE_TEST_PLATFORM_NUMBER", "250");
    // The first reading must happen while both variables are set, since it is the one that is
    // kept. The 250 is cut to the maximum of 100.
    EXPECT_TRUE(flag.enabled());
    EXPECT_EQ(number.value(), 100);
  }
  // The variables are gone now, but the first reading stands.
  EXPECT_TRUE(flag.enabled());
  EXPECT_EQ(number.value(), 100);
}
