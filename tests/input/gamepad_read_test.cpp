// Sticks, triggers and the button word of a gamepad as the pads read them.
#include "tests/support/virtual_gamepads.h"

namespace {

// Checks the stick response from raw axes to pad bytes, where 0x80 is the centre and 0x00 and 0xFF
// are the ends. The deadzone is compared with the stick's magnitude, not with each axis. The
// anti-deadzone is the output radius at which the response starts: 8192 of 32768 is a quarter of
// the way, 0x20 of 0x80, so the input just past the deadzone gives 0xA0.
TEST(StickDeadzone, RadialResponse) {
  const struct {
    int32_t x, y, deadzone, anti;
    uint8_t out_x, out_y;
  } cases[] = {
      {0, -32768, 3277, 0, 0x80, 0x00},
      {32767, 0, 3277, 0, 0xFF, 0x80},
      {-32768, 0, 3277, 0, 0x00, 0x80},
      {3277, 0, 3277, 0, 0x80, 0x80},         // magnitude equal to the deadzone stays centred
      {3278, 0, 3277, 8192, 0xA0, 0x80},      // one beyond starts at the anti-deadzone radius
      {32767, 32767, 32767, 0, 0x80, 0x80},   // deadzone 32767 centres whatever the input
      {-32768, 32767, 40000, 0, 0x80, 0x80},
      {0, 0, 0, 0, 0x80, 0x80},
      {16384, 0, 0, 0, 0xC0, 0x80},
      {23170, 23170, 0, 0, 0xDA, 0xDA},       // radial: the diagonal reaches 0x5A beyond the centre
      {-16384, 16384, -7, 0, 0x40, 0xC0},     // a negative deadzone counts as 0
  };
  for (const auto& c : cases) {
    // Starting from 0 means that an expected centre of 0x80 has to be written by the call.
    uint8_t x = 0, y = 0;
    input_stick_deadzone(c.x, c.y, c.deadzone, c.anti, &x, &y);
    EXPECT_EQ(x, c.out_x) << c.x << "," << c.y << " dz " << c.deadzone;
    EXPECT_EQ(y, c.out_y) << c.x << "," << c.y << " dz " << c.deadzone;
  }
}

using GamepadRead = GamepadTest;

// The left trigger is checked against literal bytes and the right one, at half the value, against
// input_trigger_scale, which also shows that the two are not swapped. Negative axis values read as
// 0. The middle value 16384 must give 128; scaling by 255/32767 and dropping the fraction would
// give 127.
TEST_F(GamepadRead, TriggersScaleToBytes) {
  VirtualGamepad& pad = attach("Virtual Pad");
  // Players count from 0, so this is the second one and player 0 is left without a gamepad for the
  // last check.
  gamepad_player(1);
  const struct {
    int16_t axis;
    uint32_t value;
  } cases[] = {{16384, 128}, {1, 0}, {32766, 255}, {32767, 255}, {0, 0}, {-100, 0}};
  for (const auto& c : cases) {
    pad.axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, c.axis);
    pad.axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, int16_t(c.axis / 2));
    uint32_t flags = 0, l2 = 0, r2 = 0;
    input_read_triggers(1, &flags, &l2, &r2);
    // The flags are 7 in each case, even with both triggers at rest.
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(l2, c.value) << c.axis;
    EXPECT_EQ(r2, input_trigger_scale(c.axis / 2)) << c.axis;
  }
  // Nonzero starting values prove that the call clears all three outputs.
  uint32_t flags = 9, l2 = 9, r2 = 9;
  input_read_triggers(0, &flags, &l2, &r2);
  EXPECT_EQ(flags + l2 + r2, 0u) << "a player without a gamepad reads nothing";
}

// The whole path of one player's pad: buttons, sticks and triggers to the
// record the port gets, analog and digital.
TEST_F(GamepadRead, PadRecordsFromGamepadStates) {
  VirtualGamepad& pad = attach("Virtual Pad");
  struct State {
    SDL_GamepadButton button;
    int16_t lx, ly, rx, trigger;
  };
  // Button words are active low: 0xFFFF means nothing is held. In the Start row the stick points
  // left and down, so bits 3, 6 and 7 are cleared: 0xFFFF - 0x08 - 0x40 - 0x80 = 0xFF37. The axis
  // bytes are left X, left Y, right X, right Y; the right Y is not moved by any row and stays
  // 0x80.
  const struct {
    int32_t mode;
    State state;
    uint16_t buttons;
    uint8_t axis[4];
    uint8_t type;
  } cases[] = {
      {kPadModeAnalog, {SDL_GAMEPAD_BUTTON_SOUTH, 0, -32768, 0, 0}, 0xBFFF, {0x80, 0x00, 0x80, 0x80}, 1},
      {kPadModeAnalog, {SDL_GAMEPAD_BUTTON_INVALID, 32767, 0, -32768, 0}, 0xFFFF, {0xFF, 0x80, 0x00, 0x80}, 1},
      {kPadModeAnalog, {SDL_GAMEPAD_BUTTON_INVALID, 3277, 0, 0, 20000}, 0xFEFF, {0x80, 0x80, 0x80, 0x80}, 1},
      // Digital: sticks centred, the left stick presses the d-pad, the right one nothing.
      {kPadModeDigital, {SDL_GAMEPAD_BUTTON_INVALID, 0, -32768, 32767, 0}, 0xFFEF, {0x80, 0x80, 0x80, 0x80}, 0},
      {kPadModeDigital, {SDL_GAMEPAD_BUTTON_START, -20000, 20000, 0, 0}, 0xFF37, {0x80, 0x80, 0x80, 0x80}, 0},
      {kPadModeDigital, {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 3277, 0, 0, 0}, 0xFFDF, {0x80, 0x80, 0x80, 0x80}, 0},
  };
  for (const auto& c : cases) {
    gamepad_player(0, c.mode);
    // One virtual pad serves all rows, so each button is set or released explicitly, or the
    // previous row's press would leak into this one. SDL_GAMEPAD_BUTTON_INVALID is -1, matches no
    // b and so releases them all.
    for (int b = 0; b <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT; ++b) pad.button(SDL_GamepadButton(b), b == c.state.button);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, c.state.lx);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, c.state.ly);
    pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, c.state.rx);
    pad.axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, c.state.trigger);
    PadRecord record;
    // Stops here on failure, since the checks below read the record this call fills.
    ASSERT_TRUE(input_run_pad_sources(input_local_pad_sources(), 0, &record));
    EXPECT_EQ(record.buttons, c.buttons) << "mode " << c.mode << " lx " << c.state.lx << " ly " << c.state.ly;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(record.axis[i], c.axis[i]) << "axis " << i << " lx " << c.state.lx;
    EXPECT_EQ(record.type, c.type);
    EXPECT_EQ(record.present, 1);
  }
}

// Calls the button word builder directly to pin down source lists, held-back buttons and the
// choice of stick threshold. The steps build on each other: the pad's state and the global
// deadzone carry over from one check to the next.
TEST_F(GamepadRead, ButtonWordRules) {
  VirtualGamepad& pad = attach("Virtual Pad");
  gamepad_player(0);
  SDL_Gamepad* gamepad = input_player_device(0).gamepad;
  // Without this a missing gamepad would go unnoticed by the checks that expect 0xFFFF, because a
  // null gamepad gives that word too.
  ASSERT_NE(gamepad, nullptr);
  InputMappingProfile profile = input_builtin_profile();
  // Only the south button, "a", is pressed below, so the first source in the list stays silent and
  // the second has to count.
  input_profile_set(profile, "cross", "y, a");
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_EQ(input_gamepad_buttons(profile, gamepad, true, 0, 0), 0xBFFF) << "the second source presses";
  // The last argument is a mask with one bit per SDL button number.
  EXPECT_EQ(input_gamepad_buttons(input_builtin_profile(), gamepad, true, 0, 1u << SDL_GAMEPAD_BUTTON_SOUTH), 0xFFFF)
      << "a held-back button presses nothing";
  EXPECT_EQ(input_gamepad_buttons(profile, nullptr, true, 0, 0), 0xFFFF);
  // Released so that only the left stick can clear bits in the checks that follow.
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  input_set_global_deadzone(1000);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -1000);
  EXPECT_EQ(input_gamepad_buttons(profile, gamepad, false, 0, 0), 0xFFFF) << "the threshold itself is inactive";
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -1001);
  // One step past the global 1000 presses up, bit 4, giving 0xFFEF.
  EXPECT_EQ(input_gamepad_buttons(profile, gamepad, false, -3, 0), 0xFFEF) << "0 or less: the global deadzone";
  // A positive deadzone replaces the global one, so the same deflection of 1001 stays below 2000
  // and presses nothing.
  EXPECT_EQ(input_gamepad_buttons(profile, gamepad, false, 2000, 0), 0xFFFF);
}

}  // namespace
