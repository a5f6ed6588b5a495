// The shell's side of the pads: input started from the run settings beside
// the program, a player's gamepad written to its port every frame, gamepads
// plugged and unplugged reaching the assignment through event polling, and
// a mod's rumble request and pad mode reaching the pads, and the mouse kept
// uncaptured while input is held back after a load.
#include <filesystem>

#include "shell/host_events.h"
#include "shell/local_pads.h"
#include "shell/menu_hooks.h"
#include "shell/mod_policies.h"
#include "shell/mouse_capture_gate.h"
#include "shell/run_settings.h"
#include "tests/support/virtual_gamepads.h"

namespace {

class LocalPads : public GamepadTest {
 protected:
  void SetUp() override {
    GamepadTest::SetUp();
    ShellRunSettings& run = shell_run_settings();
    saved_ = run;
    run.players[0].kind = kDeviceGamepad;
    run.players[0].deadzone = 3277;
    run.players[1].kind = kDeviceNone;
    run.pad_count = 2;
    dir_ = ::testing::TempDir();
  }
  void TearDown() override {
    shell_mod_choices_reset();
    shell_run_settings() = saved_;
    GamepadTest::TearDown();
  }

  ShellRunSettings saved_;
  std::filesystem::path dir_;
};

TEST_F(LocalPads, StartUpAndEveryFrame) {
  VirtualGamepad& pad = attach("Virtual Pad");
  std::filesystem::remove(dir_ / "input.ini");
  shell_start_input(dir_, "varnlode");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "input.ini")) << "written in the program directory";
  ASSERT_EQ(input_player_device(0).instance_id, int32_t(pad.id()));
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -32768);
  shell_submit_local_pads();
  EXPECT_EQ(sio_pad_buttons(0), 0xBFFF);
  uint8_t sticks[4];
  sio_pad_sticks(0, sticks);
  EXPECT_EQ(sticks[1], 0x00);
  EXPECT_EQ(sio_pad_connected(1), 0) << "player 2 has no device";
}

TEST_F(LocalPads, HotPlugThroughEventPolling) {
  VirtualGamepad& first = attach("Virtual Pad");
  shell_start_input(dir_, "varnlode");
  shell_poll_events();
  first.detach();
  shell_poll_events();
  EXPECT_EQ(input_player_device(0).gamepad, nullptr);
  VirtualGamepad& second = attach("Virtual Pad");
  shell_poll_events();
  EXPECT_EQ(input_player_device(0).instance_id, int32_t(second.id()));
}

TEST_F(LocalPads, ModRumbleReachesTheGamepad) {
  VirtualGamepad& pad = attach("Virtual Pad");
  shell_start_input(dir_, "varnlode");
  ASSERT_EQ(shell_mod_rumble(0, 1, 300), 1);
  testing::internal::CaptureStdout();
  shell_drive_rumble(false);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(pad.rumble.size(), 1u);
  EXPECT_EQ(pad.rumble[0].low, 255 * 257);
  EXPECT_EQ(pad.rumble[0].high, 0xFFFF);
  pad.rumble.clear();
  shell_drive_rumble(true);
  EXPECT_TRUE(pad.rumble.empty()) << "headless without the trace drives no rumble";
}

ModControllerState g_offered;
int offer_state(ModControllerState* state) {
  *state = g_offered;
  return 1;
}

// The pad mode a mod chose for a player decides what its controller source
// reaches the port as, over the player's own mode.
TEST_F(LocalPads, ModChosenModeShapesAModSourcesPad) {
  shell_install_menu_hooks();
  const struct {
    int32_t own_mode;
    uint32_t chosen;  // 0: no choice
    uint32_t analog_state;
    uint8_t type;
  } cases[] = {
      {kPadModeAnalog, 0, 1, 1},
      {kPadModeAnalog, kPadModeDigital, 1, 0},
      {kPadModeDigital, 0, 1, 0},
      {kPadModeDigital, kPadModeAnalog, 1, 1},
      {kPadModeDigital, kPadModeAnalog, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own_mode << " chosen " << c.chosen << " analog " << c.analog_state);
    shell_mod_choices_reset();
    if (c.chosen != 0) {
      ASSERT_EQ(shell_mod_select_controller_mode(0, c.chosen), 1);
    }
    input_configure_player(0, kDeviceKeyboard, "", c.own_mode, 3277);
    g_offered = {28, 0xBFFF, 10, 20, 30, 40, c.analog_state};
    ASSERT_TRUE(input_mod_set_controller_source(0, offer_state));
    input_mod_source_new_frame();
    PadRecord record;
    ASSERT_TRUE(input_run_pad_sources(input_local_pad_sources(), 0, &record));
    EXPECT_EQ(record.buttons, 0xBFFF);
    EXPECT_EQ(record.type, c.type);
    EXPECT_EQ(record.axis[0], c.type == 1 ? 10 : 0x80);
    EXPECT_EQ(record.axis[3], c.type == 1 ? 40 : 0x80);
  }
  input_mod_clear_controller_sources();
}

// While input is held back after a load or a menu the mouse stays free; the
// capture is allowed again once the hold is over.
TEST_F(LocalPads, NoMouseCaptureDuringTheHoldAfterALoad) {
  ASSERT_TRUE(shell_mouse_capture_allowed());
  input_arm_post_load_hold_at(uint32_t(SDL_GetTicks()));
  EXPECT_FALSE(shell_mouse_capture_allowed());
  EXPECT_FALSE(input_post_load_hold_active_at(input_post_load_hold_maximum_end()));
  EXPECT_TRUE(shell_mouse_capture_allowed());
}

}  // namespace
