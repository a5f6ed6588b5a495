// Mods' presentation choices: what each policy accepts, what it stores and
// the line it prints.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gpu/backend.h"
#include "input/input.h"
#include "savestate/requests.h"
#include "shell/mod_policies.h"
#include "shell/pacing.h"
#include "shell/run_settings.h"
#include "shell/shell.h"

namespace {

// Keeps the return value and the two streams apart, so a test can tell an accepted choice, which
// reports on stdout, from a refused one, which reports on stderr.
struct Outcome {
  int result;
  std::string out;
  std::string err;
};

// Runs one policy with both output streams captured and hands back what it returned and printed.
// GoogleTest allows one active capture per stream, so the policy must not start a capture of its
// own, and calls to this helper must not be nested. Both captures end before the caller's checks
// run, which keeps failure messages out of the captured text.
Outcome call(const std::function<int()>& policy) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int result = policy();
  std::string out = testing::internal::GetCapturedStdout();
  return {result, out, testing::internal::GetCapturedStderr()};
}

// The settings and choices under test are shared by the whole process, so the fixture puts them
// back to their defaults around each test. Without that, the results would depend on the order in
// which tests run.
class ModPolicies : public testing::Test {
 protected:
  void SetUp() override {
    // Assigns through the returned reference, which overwrites the shared object itself. The mods'
    // choices are held separately and need their own reset.
    shell_run_settings() = ShellRunSettings{};
    shell_mod_choices_reset();
  }
  // Resetting afterwards as well keeps the last choice of this suite from reaching other suites in
  // the same test program.
  void TearDown() override { SetUp(); }
};

// Serves as a valid, non-null callback; the storage test below compares its address.
uint32_t answer_digital(const ControllerPresentationInput*) { return kPadModeDigital; }

// One row of the table: a call and the exact result and text it must give. An empty string demands
// silence on that stream, so an accepted choice may not warn and a refused one may not claim
// success.
struct PolicyCase {
  const char* name;
  std::function<int()> policy;
  int result;
  const char* out;
  const char* err;
};

TEST_F(ModPolicies, AcceptOrRefuseWithTheirLines) {
  // The rows sit near the limits of each policy. Zero shows why pairs matter: adaptive 0:0 is
  // accepted as having no upper limit, yet 0:9 is refused. For pacing, 0 means uncapped while 59
  // and 1001 are refused. The last two rows are refused without a line on either stream.
  const PolicyCase cases[] = {
      {"fixed 16:9", [] { return shell_mod_select_fixed_aspect(16, 9); }, 1,
       "varnlode: mod selected fixed display aspect 16:9\n", ""},
      {"fixed 4:3", [] { return shell_mod_select_fixed_aspect(4, 3); }, 1,
       "varnlode: mod selected fixed display aspect 4:3\n", ""},
      {"fixed 3:4", [] { return shell_mod_select_fixed_aspect(3, 4); }, 0, "",
       "varnlode: mod rejected invalid display aspect 3:4\n"},
      {"fixed 0:9", [] { return shell_mod_select_fixed_aspect(0, 9); }, 0, "",
       "varnlode: mod rejected invalid display aspect 0:9\n"},
      {"fixed 100:9", [] { return shell_mod_select_fixed_aspect(100, 9); }, 0, "",
       "varnlode: mod rejected invalid display aspect 100:9\n"},
      {"adaptive 0:0", [] { return shell_mod_select_adaptive_aspect(0, 0); }, 1,
       "varnlode: mod selected adaptive display aspect (initial 4:3, fit to window, no upper aspect limit)\n", ""},
      {"adaptive 21:9", [] { return shell_mod_select_adaptive_aspect(21, 9); }, 1,
       "varnlode: mod selected adaptive display aspect (initial 4:3, range 4:3 through 21:9)\n", ""},
      {"adaptive 0:9", [] { return shell_mod_select_adaptive_aspect(0, 9); }, 0, "",
       "varnlode: mod rejected invalid adaptive display aspect 0:9\n"},
      {"pacing 60", [] { return shell_mod_select_vblank_pacing(60); }, 1,
       "varnlode: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n", ""},
      {"pacing 0", [] { return shell_mod_select_vblank_pacing(0); }, 1,
       "varnlode: mod selected uncapped native guest VBlank pacing\n", ""},
      {"pacing 59", [] { return shell_mod_select_vblank_pacing(59); }, 0, "",
       "varnlode: mod rejected invalid native VBlank rate 59 FPS\n"},
      {"pacing 1001", [] { return shell_mod_select_vblank_pacing(1001); }, 0, "",
       "varnlode: mod rejected invalid native VBlank rate 1001 FPS\n"},
      {"interpolated 59", [] { return shell_mod_select_interpolated_fps(59); }, 0, "",
       "varnlode: mod rejected invalid interpolated frame rate 59 FPS\n"},
      {"blend 1", [] { return shell_mod_select_interp_blend(1); }, 1,
       "varnlode: frame-interpolation blend = motion-adaptive clarity\n", ""},
      {"blend 3", [] { return shell_mod_select_interp_blend(3); }, 0, "",
       "varnlode: mod rejected invalid frame-interpolation blend 3\n"},
      {"source 1", [] { return shell_mod_select_interp_source(1); }, 1,
       "varnlode: frame-interpolation source = guest frame flips\n", ""},
      {"source 2", [] { return shell_mod_select_interp_source(2); }, 0, "",
       "varnlode: mod rejected invalid frame-interpolation source 2\n"},
      {"skip fmv 1", [] { return shell_mod_select_auto_skip_fmv(1); }, 1,
       "varnlode: mod enabled automatic FMV skipping\n", ""},
      {"skip fmv 2", [] { return shell_mod_select_auto_skip_fmv(2); }, 0, "",
       "varnlode: mod rejected invalid auto-skip-FMV value 2\n"},
      {"bezel", [] { return shell_mod_select_bezel("art/bezel.png"); }, 1,
       "varnlode: mod selected bezel artwork art/bezel.png\n", ""},
      {"bezel empty", [] { return shell_mod_select_bezel(""); }, 0, "",
       "varnlode: mod rejected empty bezel artwork path\n"},
      {"bezel null", [] { return shell_mod_select_bezel(nullptr); }, 0, "",
       "varnlode: mod rejected empty bezel artwork path\n"},
      {"load accel 1025", [] { return shell_mod_select_load_accel(1025, 6); }, 0, "",
       "varnlode: mod rejected load acceleration (multiplier 1025, release frames 6)\n"},
      {"load accel 61 frames", [] { return shell_mod_select_load_accel(4, 61); }, 0, "",
       "varnlode: mod rejected load acceleration (multiplier 4, release frames 61)\n"},
      {"disc speed 0,0", [] { return shell_mod_select_disc_speed(0, 0); }, 0, "",
       "varnlode: mod rejected disc speed (divisor 0, instant budget 0)\n"},
      {"disc speed 1025,1", [] { return shell_mod_select_disc_speed(1025, 1); }, 0, "",
       "varnlode: mod rejected disc speed (divisor 1025, instant budget 1)\n"},
      {"controller 2", [] { return shell_mod_select_controller_mode(2, 1); }, 0, "",
       "varnlode: mod rejected controller-mode override (player 2, mode 1)\n"},
      {"controller mode 3", [] { return shell_mod_select_controller_mode(0, 3); }, 0, "",
       "varnlode: mod rejected controller-mode override (player 0, mode 3)\n"},
      {"presentation player 2", [] { return shell_mod_select_controller_presentation(2, answer_digital, 1, 0); }, 0,
       "", "varnlode: mod rejected controller-presentation policy (player 2, initial mode 1)\n"},
      {"presentation mode 0", [] { return shell_mod_select_controller_presentation(0, answer_digital, 0, 0); }, 0,
       "", "varnlode: mod rejected controller-presentation policy (player 0, initial mode 0)\n"},
      {"presentation without callback", [] { return shell_mod_select_controller_presentation(0, nullptr, 2, 0); },
       0, "", "varnlode: mod rejected controller-presentation policy (player 0, initial mode 2)\n"},
      {"shortcut 4", [] { return shell_mod_claim_shortcut(4); }, 0, "", ""},
      {"rumble player 2", [] { return shell_mod_rumble(2, 1, 1); }, 0, "", ""},
  };
  for (const PolicyCase& c : cases) {
    // GoogleTest calls SetUp once per test, not once per row, so the loop resets by hand.
    // Otherwise a row would start from whatever the accepted rows before it had stored.
    SetUp();
    const Outcome outcome = call(c.policy);
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_EQ(outcome.out, c.out) << c.name;
    EXPECT_EQ(outcome.err, c.err) << c.name;
  }
}

TEST_F(ModPolicies, ChoicesAreStored) {
  // Both references are taken once and read again after each call, so they must keep naming the
  // live objects. Nothing is reset between the steps here, and each check reads fields its own
  // step has just set.
  const ShellRunSettings& run = shell_run_settings();
  const ShellModChoices& choices = shell_mod_choices();
  call([] { return shell_mod_select_fixed_aspect(16, 9); });
  EXPECT_EQ(run.aspect_num, 16);
  EXPECT_EQ(run.aspect_den, 9);

  call([] { return shell_mod_select_vblank_pacing(60); });
  EXPECT_EQ(run.vsync, 1);  // 60 keeps host vsync
  EXPECT_TRUE(shell_pacing().native_pacing_by_mod);
  // 1000 ms / 60 = 16.6667 ms, and the same period must reach both the guest and the pacing side.
  EXPECT_NEAR(shell_pacing().guest_period_ms, 16.6667, 1e-3);
  EXPECT_NEAR(shell_pacing().pacing_period_ms, 16.6667, 1e-3);
  // One frame per second above 60 is enough to turn host vsync off.
  call([] { return shell_mod_select_vblank_pacing(61); });
  EXPECT_EQ(run.vsync, 0);

  // Choosing a rate sets three things at once: interpolation goes on, the rate is kept, and the
  // renderer becomes 1.
  call([] { return shell_mod_select_interpolated_fps(120); });
  EXPECT_EQ(run.renderer, 1);
  EXPECT_EQ(run.frame_interpolation, 1);
  EXPECT_EQ(run.frame_interpolation_fps, 120);

  // A divisor of 0 is valid when a budget comes with it; the table above shows that 0 with a
  // budget of 0 is refused.
  EXPECT_EQ(shell_mod_select_disc_speed(0, 256), 1);
  EXPECT_EQ(choices.disc_speed_divisor, 0);
  EXPECT_EQ(choices.disc_instant_budget, 256);
  // With a non-zero divisor the budget is not kept: 999 goes in and -1 is stored.
  EXPECT_EQ(shell_mod_select_disc_speed(4, 999), 1);
  EXPECT_EQ(choices.disc_speed_divisor, 4);
  EXPECT_EQ(choices.disc_instant_budget, -1);

  // A multiplier of 0 is a real choice, distinct from the -1 that stands after a reset. 60 release
  // frames still pass, while 61 are refused in the table.
  EXPECT_EQ(shell_mod_select_load_accel(0, 60), 1);
  EXPECT_EQ(choices.load_accel_multiplier, 0);
  EXPECT_EQ(choices.load_accel_release_frames, 60);

  // Players count from 0, so this touches the second entry and must leave the first at -1, its
  // value when no mod has chosen.
  EXPECT_EQ(shell_mod_select_controller_mode(1, 2), 1);
  EXPECT_EQ(choices.controller_mode[0], -1);
  EXPECT_EQ(choices.controller_mode[1], 2);

  EXPECT_EQ(shell_mod_select_controller_presentation(1, answer_digital, 2, 5), 1);
  EXPECT_EQ(input_presentation_policy(0), nullptr);
  // Stops the test on null, because the next lines dereference the policy.
  ASSERT_NE(input_presentation_policy(1), nullptr);
  EXPECT_EQ(input_presentation_policy(1)->callback, answer_digital);
  EXPECT_EQ(input_presentation_policy(1)->initial_mode, 2);
  // The 5 passed in is stored as 1, so the field can be compared as a plain flag.
  EXPECT_EQ(input_presentation_policy(1)->config_allowed, 1);

  EXPECT_EQ(shell_mod_claim_shortcut(2), 1);
  // Claims are kept as a bit mask: shortcut 2 sets 1 << 2 = 4.
  EXPECT_EQ(choices.claimed_shortcuts, 4u);
  // Another flag that turns a non-zero value into 1, unlike the automatic FMV skip, which refuses
  // 2.
  EXPECT_EQ(shell_mod_set_smooth_60fps(5), 1);
  EXPECT_EQ(run.smooth_60fps, 1);
}

TEST_F(ModPolicies, RumbleActsForEightFramesWithoutRenewal) {
  // The two motors scale differently: a small value of 1 comes out as full strength, 255, while
  // the large value is capped, so 300 becomes 255.
  EXPECT_EQ(shell_mod_rumble(0, 1, 300), 1);
  EXPECT_EQ(shell_mod_choices().rumble[0].large, 255);
  // Each pass applies first and ticks afterwards, so the request is seen in frames 0 to 7 and the
  // eighth tick ends it.
  for (int frame = 0; frame < 8; ++frame) {
    // Set afresh in each pass because apply writes through the pointers; neither start value is
    // 255, so a missing write would show.
    uint8_t small = 0;
    uint8_t large = 10;
    shell_mod_rumble_apply(0, &small, &large);
    EXPECT_EQ(small, 255) << frame;
    EXPECT_EQ(large, 255) << frame;
    shell_mod_rumble_tick();
  }
  uint8_t small = 0;
  uint8_t large = 10;
  // With the request expired, the game's own 0 and 10 must pass through unchanged.
  shell_mod_rumble_apply(0, &small, &large);
  EXPECT_EQ(small, 0);
  EXPECT_EQ(large, 10);
  // A weaker request never lowers what the game asked for.
  shell_mod_rumble(1, 0, 20);
  // The game asks for 90 and the mod for 20, so the larger value, 90, stays.
  large = 90;
  shell_mod_rumble_apply(1, &small, &large);
  EXPECT_EQ(small, 0);
  EXPECT_EQ(large, 90);
}

TEST_F(ModPolicies, PolicyWindowClearsEveryChoice) {
  // These calls only move the state away from its defaults, so that the checks after the window
  // can see it being cleared.
  shell_mod_select_load_accel(4, 10);
  shell_mod_select_controller_mode(0, 2);
  shell_mod_claim_shortcut(0);
  shell_mod_select_controller_presentation(0, answer_digital, 1, 1);
  shell_mod_select_interp_blend(2);
  // The reason passed is 7, but the query answers a plain 1.
  EXPECT_EQ(shell_mod_block_savestates(7), 1);
  EXPECT_EQ(savestate_title_blocked(), 1);
  EXPECT_EQ(shell_mod_disable_savestates(1), 1);
  EXPECT_EQ(savestate_disabled(), 1);
  // Captured to prove that opening the window prints nothing to stdout.
  const Outcome outcome = call([] {
    shell_open_mod_policy_window();
    return 0;
  });
  // The two savestate switches are read through their own queries, and the window must clear them
  // along with the stored choices.
  EXPECT_EQ(savestate_title_blocked(), 0);
  EXPECT_EQ(savestate_disabled(), 0);
  EXPECT_EQ(outcome.out, "");
  const ShellModChoices& choices = shell_mod_choices();
  EXPECT_EQ(choices.load_accel_multiplier, -1);
  EXPECT_EQ(choices.controller_mode[0], -1);
  EXPECT_EQ(choices.claimed_shortcuts, 0u);
  EXPECT_EQ(input_presentation_policy(0), nullptr);
  EXPECT_EQ(choices.interp_blend, 0);
}

// A later window puts back what the player chose before the mods did.
TEST_F(ModPolicies, PolicyWindowRestoresThePlayersPresentation) {
  // The fixture's defaults play the player's settings here. The first window opens before the mod
  // changes them, and the lambda returns vsync as it stands after 120 FPS pacing was chosen: 0.
  const Outcome outcome = call([] {
    shell_open_mod_policy_window();
    shell_mod_select_vblank_pacing(120);
    shell_mod_select_interpolated_fps(90);
    return shell_run_settings().vsync;
  });
  EXPECT_EQ(outcome.result, 0);
  call([] {
    shell_open_mod_policy_window();
    return 0;
  });
  const ShellRunSettings& run = shell_run_settings();
  EXPECT_EQ(run.vsync, 1);
  EXPECT_EQ(run.frame_interpolation, 0);
  EXPECT_EQ(run.frame_interpolation_fps, 0);
  EXPECT_FALSE(shell_pacing().native_pacing_by_mod);
  // About 16.683 ms, against 16.667 ms at 60 FPS; the tight tolerance keeps the two rates from
  // being confused.
  EXPECT_NEAR(shell_pacing().guest_period_ms, 1000.0 / 59.94, 1e-9);
}

}  // namespace
