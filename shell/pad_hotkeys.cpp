#include "shell/pad_hotkeys.h"

#include <SDL3/SDL_gamepad.h>

#include <bit>

#include "input/keys_mouse.h"
#include "input/pads.h"
#include "savestate/savestate.h"
#include "shell/fast_forward.h"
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
  const int16_t value = SDL_GetGamepadAxis(pad, SDL_GamepadAxis((code - kFirstAxisCode) / 2));
  return (code & 1) != 0 ? value > kAxisPressed : value < -kAxisPressed;
}

bool mask_pressed(SDL_Gamepad* pad, uint32_t mask) {
  if ((mask >> kButtonBits) != 0) return false;
  // One button alone is too easy to press in play: Back goes with it.
  if (std::popcount(mask) == 1 && !button(pad, SDL_GAMEPAD_BUTTON_BACK)) return false;
  for (uint32_t bit = 0; bit < kButtonBits; ++bit)
    if ((mask & (1u << bit)) != 0 && !button(pad, int(bit))) return false;
  return true;
}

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

bool shell_pad_hotkey_pressed(int32_t code) {
  SDL_Gamepad* pad = input_player_device(0).gamepad;
  if (code <= 0 || pad == nullptr) return false;
  if (code < kMaskBase) return single_code_pressed(pad, code);
  if (code == kMaskBase) return false;
  return mask_pressed(pad, uint32_t(code - kMaskBase));
}

bool shell_pad_hotkeys_step() {
  const ShellRunSettings& run = shell_run_settings();
  if (rising(shell_pad_hotkey_pressed(run.save_state_menu_pad), &edges.save_state_menu) &&
      savestate_rewind_open() == 0) {
    input_mouse_release();
    shell_toggle_savestate_menu(0);
  }
  if (rising(shell_pad_hotkey_pressed(run.rewind_pad), &edges.rewind) && savestate_rewind_open() == 0) {
    input_mouse_release();
    savestate_rewind_open_menu();
  }
  if (rising(shell_pad_hotkey_pressed(run.fast_forward_toggle_pad), &edges.fast_forward_toggle))
    shell_toggle_fast_forward();
  return shell_pad_hotkey_pressed(run.fast_forward_pad);
}
