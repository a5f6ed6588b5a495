// The shell's side of the pads: input started from the run settings beside
// the program, a player's gamepad written to its port every frame, gamepads
// plugged and unplugged reaching the assignment through event polling, and
// a mod's rumble request reaching the gamepad.
#include <filesystem>

#include "shell/host_events.h"
#include "shell/local_pads.h"
#include "shell/mod_policies.h"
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

}  // namespace
