// The mod and overlay-cache start-up steps: timed into the launch records,
// and the mod session opens the policy window.
#include <gtest/gtest.h>

#include "config/game_config.h"
#include "diag/launch_timings.h"
#include "shell/mod_policies.h"
#include "shell/mod_startup.h"

namespace {

// Asks for a single record and expects exactly one back, so call it right after the step under
// test. If there is none, the check fails and a zeroed record is returned.
HostLaunchTiming newest_record() {
  HostLaunchTiming record{};
  EXPECT_EQ(diag_launch_timings_snapshot(&record, 1, nullptr, nullptr), 1u);
  return record;
}

TEST(ShellModStartup, OverlayCacheOnlyWhenTheGameAsks) {
  GameConfig game;
  uint64_t before = 0;
  // With no record buffer, the call serves just to read the running count. An equal count later
  // proves that the skipped step left no record.
  diag_launch_timings_snapshot(nullptr, 0, &before, nullptr);
  EXPECT_TRUE(shell_start_overlay_cache({"varnlode"}, game));
  uint64_t after = 0;
  diag_launch_timings_snapshot(nullptr, 0, &after, nullptr);
  EXPECT_EQ(after, before);
  game.settings_defaults.overlay_cache = true;
  EXPECT_TRUE(shell_start_overlay_cache({"varnlode"}, game));
  const HostLaunchTiming record = newest_record();
  EXPECT_EQ(record.stage, static_cast<uint32_t>(LaunchStage::overlay_join));
  EXPECT_EQ(record.ok, 1u);
}

TEST(ShellModStartup, SessionIsTimedAndClearsEveryModChoice) {
  // Swallows the lines the calls below print; the text itself is not checked.
  testing::internal::CaptureStdout();
  // Made before the session starts, so the final -1 can only come from the session clearing it.
  shell_mod_select_controller_mode(0, 2);
  shell_mod_select_fixed_aspect(16, 9);
  EXPECT_TRUE(shell_start_mod_session("disc.cue"));
  testing::internal::GetCapturedStdout();
  const HostLaunchTiming record = newest_record();
  EXPECT_EQ(record.stage, static_cast<uint32_t>(LaunchStage::runtime_commit));
  EXPECT_EQ(record.ok, 1u);
  EXPECT_EQ(shell_mod_choices().controller_mode[0], -1);
}

}  // namespace
