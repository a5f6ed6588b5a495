/*
 * Reads player 0's gamepad, turns stored codes into pressed or not, and acts on the result. One
 * step decides which claimed buttons to hold back from the game; the other opens the menus,
 * toggles fast forward and returns whether fast forward is being held. A code is a single button
 * (1 to 26), half an axis (100 to 111) or 1000 plus a button mask. Both steps compare with what
 * they saw at their previous call, so they depend on being run regularly.
 */
#include "shell/pad_hotkeys.h"

#include <SDL3/SDL_gamepad.h>

#include <bit>

#include "input/input.h"
#include "savestate/absent_features.h"
#include "savestate/requests.h"
#include "shell/fast_forward.h"
#include "shell/mod_policies.h"
#include "shell/run_settings.h"
#include "shell/savestate_menu_loop.h"

namespace {

constexpr int32_t kLastButtonCode = 26;
constexpr int32_t kFirstAxisCode = 100;
constexpr int32_t kLastAxisCode = 111;
constexpr int32_t kMaskBase = 1000;
constexpr uint32_t kButtonBits = 26;
constexpr int16_t kAxisPressed = 16000;

bool button(SDL_Gamepad* pad, int index) { return SDL_GetGamepadButton(pad, SDL_GamepadButton(index)); }

bool single_code_pressed(SDL_Gamepad* pad, int32_t code) {
  if (!button(pad, SDL_GAMEPAD_BUTTON_BACK)) return false;
  if (code <= kLastButtonCode) return button(pad, code - 1);
  if (code < kFirstAxisCode || code > kLastAxisCode) return false;
  // Codes come in pairs per axis, even for the negative half and odd for the positive: 102 is axis
  // 1 below -16000, 103 is axis 1 above 16000.
  const int16_t value = SDL_GetGamepadAxis(pad, SDL_GamepadAxis((code - kFirstAxisCode) / 2));
  return (code & 1) != 0 ? value > kAxisPressed : value < -kAxisPressed;
}

bool mask_pressed(SDL_Gamepad* pad, uint32_t mask, bool bare) {
  if ((mask >> kButtonBits) != 0) return false;
  // One button alone is too easy to press in play: Back goes with it, unless
  // a mod took that button for the combination.
  if (std::popcount(mask) == 1 && !bare && !button(pad, SDL_GAMEPAD_BUTTON_BACK)) return false;
  for (uint32_t bit = 0; bit < kButtonBits; ++bit)
    if ((mask & (1u << bit)) != 0 && !button(pad, int(bit))) return false;
  return true;
}

// A mod claimed the combination; rewind's claim counts only while rewind is
// on and the title lets save states be taken.
bool claimed(PadHotkey which) {
  // The enum's value is the bit number in claimed_shortcuts, so reordering PadHotkey would change
  // which claim is read.
  if ((shell_mod_choices().claimed_shortcuts & (1u << int(which))) == 0) return false;
  return which != PadHotkey::Rewind || (savestate_title_blocked() == 0 && shell_run_settings().rewind != 0);
}

int32_t code_of(PadHotkey which) {
  const ShellRunSettings& run = shell_run_settings();
  switch (which) {
    case PadHotkey::Rewind: return run.rewind_pad;
    case PadHotkey::SaveStateMenu: return run.save_state_menu_pad;
    case PadHotkey::FastForward: return run.fast_forward_pad;
    case PadHotkey::FastForwardToggle: return run.fast_forward_toggle_pad;
  }
  return 0;
}

// Buttons kept from the game while they are down.
uint32_t held_hotkey_buttons = 0;

// Whether each combination was pressed at the last step.
struct Edges {
  bool save_state_menu = false;
  bool rewind = false;
  bool fast_forward_toggle = false;
};
Edges edges;

bool rising(bool now, bool* before) {
  const bool rose = now && !*before;
  *before = now;
  return rose;
}

}  // namespace

bool shell_pad_hotkey_pressed(PadHotkey which, int32_t code) {
  SDL_Gamepad* pad = input_player_device(0).gamepad;
  if (code <= 0 || pad == nullptr) return false;
  if (code < kMaskBase) return single_code_pressed(pad, code);
  // 1000 is an empty mask, for which mask_pressed would answer true because no bit fails.
  if (code == kMaskBase) return false;
  return mask_pressed(pad, uint32_t(code - kMaskBase), claimed(which));
}

void shell_pad_hotkey_masks_step() {
  uint32_t hotkey_buttons = 0;
  for (const PadHotkey which :
       {PadHotkey::Rewind, PadHotkey::SaveStateMenu, PadHotkey::FastForward, PadHotkey::FastForwardToggle}) {
    const int32_t code = code_of(which);
    if (code <= kMaskBase || !claimed(which)) continue;
    const uint32_t mask = uint32_t(code - kMaskBase);
    // Combinations of several buttons stay visible to the game; a claimed single button is held
    // back.
    if (std::popcount(mask) == 1 && (mask >> kButtonBits) == 0) hotkey_buttons |= mask;
  }
  uint32_t pad_buttons = 0;
  if (SDL_Gamepad* pad = input_player_device(0).gamepad)
    for (uint32_t bit = 0; bit < kButtonBits; ++bit)
      if (button(pad, int(bit))) pad_buttons |= 1u << bit;
  const uint32_t suppressed = hotkey_buttons | (pad_buttons & held_hotkey_buttons);
  // A button stays held back until it is let go, even if its claim ends first. With 0x20 down when
  // the claim goes, this stays 0x20 and the next call still suppresses it; on release it becomes
  // 0.
  held_hotkey_buttons = pad_buttons & (hotkey_buttons | held_hotkey_buttons);
  input_set_held_back_buttons(suppressed);
}

bool shell_pad_hotkeys_step() {
  const auto pressed = [](PadHotkey which) { return shell_pad_hotkey_pressed(which, code_of(which)); };
  // rising runs first so the press is recorded even while rewind is open; otherwise a combination
  // held through that time would fire when rewind closes.
  if (rising(pressed(PadHotkey::SaveStateMenu), &edges.save_state_menu) && savestate_rewind_open() == 0) {
    input_mouse_release();
    shell_toggle_savestate_menu(0);
  }
  if (rising(pressed(PadHotkey::Rewind), &edges.rewind) && savestate_rewind_open() == 0) {
    input_mouse_release();
    savestate_rewind_open_menu();
  }
  if (rising(pressed(PadHotkey::FastForwardToggle), &edges.fast_forward_toggle)) shell_toggle_fast_forward();
  // Fast forward follows the held state, unlike the edge-triggered actions above.
  return pressed(PadHotkey::FastForward);
}
