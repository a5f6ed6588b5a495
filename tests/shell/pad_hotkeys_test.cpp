// The settings' gamepad hotkeys on a virtual gamepad: what each kind of code
// needs held, and the combinations acting once as they become pressed.
#include "savestate/menu_state.h"
#include "savestate/requests.h"
#include "shell/fast_forward.h"
#include "shell/mod_policies.h"
#include "shell/pad_hotkeys.h"
#include "shell/run_settings.h"
#include "shell/savestate_menu_loop.h"
#include "tests/support/virtual_gamepads.h"

namespace {

// The hotkeys work on state shared by the whole process: run settings, the save-state menu, the
// fast-forward latch, the title block and the mod claims. SetUp keeps a copy of the settings and
// TearDown puts everything back, so the tests do not depend on their order.
class PadHotkeys : public GamepadTest {
 protected:
  void SetUp() override {
    GamepadTest::SetUp();
    saved_ = shell_run_settings();
    pad_ = &attach("Virtual Pad");
    gamepad_player(0);
    // A failure here skips the test body, which would otherwise report many missing presses
    // instead of the missing gamepad.
    ASSERT_NE(input_player_device(0).gamepad, nullptr);
  }
  void TearDown() override {
    // The call is a toggle, so it may run only while the latch is on; otherwise it would switch
    // fast forward on for the next test.
    if (shell_fast_forward_latched()) shell_toggle_fast_forward();
    savestate_menu_set_open(0, 0);
    savestate_set_title_blocked(0);
    shell_mod_choices_reset();
    shell_run_settings() = saved_;
    GamepadTest::TearDown();
  }
  // Only changes the buttons. Nothing acts on them until the test runs one of the step functions.
  void hold(std::initializer_list<SDL_GamepadButton> buttons, bool down) {
    for (SDL_GamepadButton b : buttons) pad_->button(b, down);
  }

  ShellRunSettings saved_;
  VirtualGamepad* pad_ = nullptr;
};

constexpr int32_t kMask = 1000;
// In SDL3 Back is button 4 and the left shoulder button 9, so the combination of both is 1000 + 16
// + 512 = 1528.
constexpr int32_t bit(SDL_GamepadButton b) { return 1 << b; }

TEST_F(PadHotkeys, CodesAndWhatTheyNeedHeld) {
  const SDL_GamepadButton kBack = SDL_GAMEPAD_BUTTON_BACK;
  const SDL_GamepadButton kLeftShoulder = SDL_GAMEPAD_BUTTON_LEFT_SHOULDER;
  const SDL_GamepadButton kRightStick = SDL_GAMEPAD_BUTTON_RIGHT_STICK;
  // Extra buttons do no harm, as the row with South shows, but a code naming a single button also
  // needs Back. Code 0 and a mask without buttons never match. Bit 26 and code 27 both mean button
  // 26, one past SDL3's last.
  const struct {
    int32_t code;
    std::vector<SDL_GamepadButton> held;
    bool pressed;
  } cases[] = {
      {0, {kBack}, false},
      {kMask, {kBack}, false},
      {kMask + bit(kBack) + bit(kLeftShoulder), {kBack, kLeftShoulder, SDL_GAMEPAD_BUTTON_SOUTH}, true},
      {kMask + bit(kBack) + bit(kLeftShoulder), {kLeftShoulder}, false},
      {kMask + bit(kRightStick), {kRightStick}, false},
      {kMask + bit(kRightStick), {kRightStick, kBack}, true},
      {kMask + (1 << 26), {kBack}, false},
      {SDL_GAMEPAD_BUTTON_SOUTH + 1, {SDL_GAMEPAD_BUTTON_SOUTH}, false},
      {SDL_GAMEPAD_BUTTON_SOUTH + 1, {SDL_GAMEPAD_BUTTON_SOUTH, kBack}, true},
      {27, {kBack}, false},
  };
  for (const auto& c : cases) {
    for (SDL_GamepadButton b : c.held) pad_->button(b, true);
    EXPECT_EQ(shell_pad_hotkey_pressed(PadHotkey::SaveStateMenu, c.code), c.pressed) << c.code;
    // Let go again, so that the next row starts with nothing held.
    for (SDL_GamepadButton b : c.held) pad_->button(b, false);
  }
  // Half axes: 100 + 2 * axis, odd for the positive half, with Back.
  pad_->button(kBack, true);
  // The right X axis is number 2, so its halves have the codes 104 and 105, and a positive 20000
  // matches only 105. It stays pushed to the end, so the last check fails for the lack of Back
  // alone.
  pad_->axis(SDL_GAMEPAD_AXIS_RIGHTX, 20000);
  EXPECT_TRUE(shell_pad_hotkey_pressed(PadHotkey::SaveStateMenu, 100 + 2 * SDL_GAMEPAD_AXIS_RIGHTX + 1));
  EXPECT_FALSE(shell_pad_hotkey_pressed(PadHotkey::SaveStateMenu, 100 + 2 * SDL_GAMEPAD_AXIS_RIGHTX));
  pad_->button(kBack, false);
  EXPECT_FALSE(shell_pad_hotkey_pressed(PadHotkey::SaveStateMenu, 100 + 2 * SDL_GAMEPAD_AXIS_RIGHTX + 1));
}

// A combination a mod claimed takes its single button without Back; rewind's
// claim counts only with rewind on and save states allowed for the title.
TEST_F(PadHotkeys, ClaimedSingleButtonNeedsNoBack) {
  const int32_t right_stick = kMask + bit(SDL_GAMEPAD_BUTTON_RIGHT_STICK);
  const struct {
    PadHotkey which;
    int32_t rewind;
    int32_t title_blocked;
    bool pressed;
  } cases[] = {
      {PadHotkey::SaveStateMenu, 0, 0, true},  {PadHotkey::FastForward, 0, 1, true},
      {PadHotkey::Rewind, 1, 0, true},         {PadHotkey::Rewind, 0, 0, false},
      {PadHotkey::Rewind, 1, 1, false},
  };
  // Held through all the rows, so only the claim, rewind and the title block can change the
  // answer.
  pad_->button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.which));
    // Drops the claim of the row before, without which the "unclaimed" check could not hold.
    shell_mod_choices_reset();
    shell_run_settings().rewind = c.rewind;
    savestate_set_title_blocked(c.title_blocked);
    EXPECT_FALSE(shell_pad_hotkey_pressed(c.which, right_stick)) << "unclaimed";
    ASSERT_EQ(shell_mod_claim_shortcut(uint32_t(c.which)), 1);
    EXPECT_EQ(shell_pad_hotkey_pressed(c.which, right_stick), c.pressed);
    // A claim covers one combination, so the same code under another still needs Back.
    EXPECT_FALSE(shell_pad_hotkey_pressed(PadHotkey::FastForwardToggle, right_stick)) << "another combination";
  }
  pad_->button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, false);
}

// The claimed button is kept from the game; once the claim ends it stays kept
// until it is let go.
TEST_F(PadHotkeys, ClaimedButtonIsKeptFromTheGame) {
  // A pressed button is a 0 bit in the record, so the game sees R3 when this bit is clear.
  constexpr uint16_t kR3 = 0x0004;
  shell_run_settings().fast_forward_pad = kMask + bit(SDL_GAMEPAD_BUTTON_RIGHT_STICK);
  const auto r3_reaches_game = [] {
    // Has to come before the read, because this step works out which buttons are kept from the
    // game.
    shell_pad_hotkey_masks_step();
    PadRecord record;
    EXPECT_TRUE(input_read_player_pad(0, &record, false, false));
    return (record.buttons & kR3) == 0;
  };
  pad_->button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
  EXPECT_TRUE(r3_reaches_game()) << "unclaimed";
  ASSERT_EQ(shell_mod_claim_shortcut(uint32_t(PadHotkey::FastForward)), 1);
  EXPECT_FALSE(r3_reaches_game());
  EXPECT_TRUE(shell_pad_hotkeys_step()) << "it holds fast forward instead";
  shell_mod_choices_reset();
  // The claim is gone, but the button has not been up since. Without this the game would see a
  // press the player meant as fast forward.
  EXPECT_FALSE(r3_reaches_game()) << "still held from the claim";
  pad_->button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, false);
  // R3 reads as not pressed simply because it is up. The step inside this call also notices the
  // release, which lets the next press through.
  EXPECT_FALSE(r3_reaches_game());
  pad_->button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
  EXPECT_TRUE(r3_reaches_game()) << "pressed anew after the claim";
  pad_->button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, false);
  // One more step with the button up, so that no kept button is left over.
  shell_pad_hotkey_masks_step();
}

TEST_F(PadHotkeys, CombinationsActAsTheyBecomePressed) {
  ShellRunSettings& run = shell_run_settings();
  // Back is 16 and North 8, so the code is 1000 + 16 + 8 = 1024.
  run.fast_forward_toggle_pad = kMask + bit(SDL_GAMEPAD_BUTTON_BACK) + bit(SDL_GAMEPAD_BUTTON_NORTH);
  const std::initializer_list<SDL_GamepadButton> menu = {SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER};
  hold(menu, true);
  // The return value tells whether fast forward is being held, so it is false although this step
  // opens the menu.
  EXPECT_FALSE(shell_pad_hotkeys_step());
  EXPECT_EQ(savestate_menu_is_open(), 1);
  EXPECT_FALSE(shell_pad_hotkeys_step());
  EXPECT_EQ(savestate_menu_is_open(), 1) << "held, it does not act again";
  hold(menu, false);
  // The release has to be seen by a step; otherwise the next press would look like the old one
  // still held.
  shell_pad_hotkeys_step();
  hold(menu, true);
  shell_pad_hotkeys_step();
  EXPECT_EQ(savestate_menu_is_open(), 0);
  hold(menu, false);

  hold({SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_NORTH}, true);
  shell_pad_hotkeys_step();
  // A second toggle would undo the first, so the latch being on after two steps shows that it
  // acted once.
  shell_pad_hotkeys_step();
  EXPECT_TRUE(shell_fast_forward_latched());
  hold({SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_NORTH}, false);

  hold({SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER}, true);
  EXPECT_TRUE(shell_pad_hotkeys_step()) << "the default fast-forward hold";
  hold({SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER}, false);
  // The latch from above is still on, yet the result is false: it reports the hold alone.
  EXPECT_FALSE(shell_pad_hotkeys_step());
}

// In the save-state menu the d-pad steps the slot at once and then every
// 160 ms while held, wrapping; East closes.
TEST_F(PadHotkeys, MenuSlotsFollowTheDpad) {
  savestate_menu_set_open(0, 0);
  shell_toggle_savestate_menu(0);
  // A step with nothing held, so that the press at 1000 is a new one.
  shell_savestate_menu_gamepad_step(900);
  // The press at 1000 moves to slot 1, 1100 is too early, and 1160 is exactly 160 ms later. After
  // a release, the press at 1180 acts at once, only 20 ms after the last move. Up counts down and
  // goes from 0 to 11, so there are 12 slots.
  const struct {
    SDL_GamepadButton button;
    bool down;
    uint64_t now;
    int slot;
  } steps[] = {
      {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true, 1000, 1},  {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true, 1100, 1},
      {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true, 1160, 2},  {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false, 1170, 2},
      {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true, 1180, 3},  {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false, 1190, 3},
      {SDL_GAMEPAD_BUTTON_DPAD_UP, true, 1200, 2},     {SDL_GAMEPAD_BUTTON_DPAD_UP, true, 1360, 1},
      {SDL_GAMEPAD_BUTTON_DPAD_UP, true, 1520, 0},     {SDL_GAMEPAD_BUTTON_DPAD_UP, true, 1680, 11},
  };
  for (const auto& s : steps) {
    pad_->button(s.button, s.down);
    shell_savestate_menu_gamepad_step(s.now);
    EXPECT_EQ(savestate_menu_slot(), s.slot) << s.now;
  }
  pad_->button(SDL_GAMEPAD_BUTTON_DPAD_UP, false);
  EXPECT_EQ(savestate_menu_is_open(), 1);
  pad_->button(SDL_GAMEPAD_BUTTON_EAST, true);
  shell_savestate_menu_gamepad_step(2000);
  EXPECT_EQ(savestate_menu_is_open(), 0);
  pad_->button(SDL_GAMEPAD_BUTTON_EAST, false);
  // Lets the menu code see East released before the test ends.
  shell_savestate_menu_gamepad_step(2010);
}

// The combination that opened the menu does not close it while held; pressed
// anew it does.
TEST_F(PadHotkeys, MenuCombinationClosesOnlyWhenPressedAnew) {
  const std::initializer_list<SDL_GamepadButton> menu = {SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER};
  hold(menu, true);
  // This step opens the menu, but the closing press is then judged by the menu's own step, which
  // must know that the combination is already down.
  shell_pad_hotkeys_step();
  ASSERT_EQ(savestate_menu_is_open(), 1);
  shell_savestate_menu_gamepad_step(100);
  shell_savestate_menu_gamepad_step(200);
  EXPECT_EQ(savestate_menu_is_open(), 1);
  hold(menu, false);
  // This step sees the release; without it the press at 400 would still count as the one that
  // opened the menu.
  shell_savestate_menu_gamepad_step(300);
  EXPECT_EQ(savestate_menu_is_open(), 1);
  hold(menu, true);
  shell_savestate_menu_gamepad_step(400);
  EXPECT_EQ(savestate_menu_is_open(), 0);
  hold(menu, false);
  // With the menu closed again, the hotkey step also sees the combination released.
  shell_pad_hotkeys_step();
}

}  // namespace
