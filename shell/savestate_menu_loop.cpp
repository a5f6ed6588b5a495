/*
 * Runs the save-state menu as a nested event loop that keeps control until the menu is closed. The
 * open flag and the chosen slot live in the savestate module, and the code here asks for them
 * again around each input instead of keeping copies. Keyboard events come from SDL's queue while
 * the gamepad is polled once per pass; both end in select, close_menu or
 * menu_savestate_slot_action. The toggle records in opening_key and navigation how the menu was
 * opened, so that the same press does not close it again.
 */
#include "shell/savestate_menu_loop.h"

#include <SDL3/SDL.h>

#include "diag/freeze_watchdog.h"
#include "diag/osd_messages.h"
#include "input/input.h"
#include "menus/menus.h"
#include "savestate/absent_features.h"
#include "savestate/menu_state.h"
#include "savestate/slots.h"
#include "shell/exit_paths.h"
#include "shell/exit_signals.h"
#include "shell/host_window.h"
#include "shell/menu_hooks.h"
#include "shell/pad_hotkeys.h"
#include "shell/run_settings.h"
#include "shell/savestate_notices.h"

namespace {

// About half of the axis range -32768..32767, so a slightly off-centre stick does not step.
constexpr int16_t kStickStep = 16000;
constexpr uint64_t kRepeatMs = 160;

// Held since it opened the menu: its own presses do not close it again.
SDL_Keycode opening_key = 0;

// Player 1's gamepad in the menu: what was down at the last step, and the
// direction held with the time of its last slot step.
struct GamepadNavigation {
  bool opened_by_button = false;  // the combination that opened it is still down
  bool south = false;
  bool west = false;
  bool east = false;
  bool combo = false;
  int direction = 0;
  uint64_t stepped_ms = 0;
};
GamepadNavigation navigation;

// True only on the step where a button goes down: false, true, true gives one true, on the second
// call. It must run on every step, since it also stores the state the next one compares with.
bool rising(bool now, bool* before) {
  const bool rose = now && !*before;
  *before = now;
  return rose;
}

bool is_menu_key(const SDL_KeyboardEvent& key) {
  return input_hotkey_matches(HostKeyAction::SaveStateMenu, int32_t(key.key), int32_t(key.scancode), key.mod);
}

void close_menu() {
  savestate_menu_set_open(0, savestate_menu_slot());
  diag_osd_message("Save states closed", 800);
}

// Adding kSlotCount before the remainder keeps -1 in range: one step back from slot 0 gives
// kSlotCount - 1, and one step past the last slot gives 0.
void select(int slot) { savestate_menu_set_open(1, (slot + kSlotCount) % kSlotCount); }

// '1'..'9' slots 0..8, '0' slot 9, '-' slot 10, '=' slot 11; -1 for other keys.
int slot_key(SDL_Keycode key) {
  if (key >= SDLK_1 && key <= SDLK_9) return int(key - SDLK_1);
  if (key == SDLK_0) return 9;
  if (key == SDLK_MINUS) return 10;
  if (key == SDLK_EQUALS) return 11;
  return -1;
}

}  // namespace

void shell_toggle_savestate_menu(SDL_Keycode key) {
  if (savestate_rewind_open()) return;
  if (!savestate_menu_is_open()) {
    opening_key = key;
    // Set for a keyboard opening too; the first gamepad step clears it when the combination is not
    // held.
    navigation.opened_by_button = true;
    savestate_menu_set_open(1, savestate_menu_slot());
    return;
  }
  close_menu();
}

void shell_savestate_menu_key(const SDL_KeyboardEvent& key) {
  if (key.type == SDL_EVENT_KEY_UP) {
    if (key.key == opening_key) opening_key = 0;
    return;
  }
  // Key repeats are dropped, so holding S saves once. Zero in opening_key means that no key is
  // being waited for.
  if (key.repeat || (opening_key != 0 && key.key == opening_key)) return;
  const int slot = savestate_menu_slot();
  const int chosen = slot_key(key.key);
  if (chosen >= 0) {
    select(chosen);
  } else if (is_menu_key(key) || key.key == SDLK_ESCAPE || key.key == SDLK_BACKSPACE) {
    close_menu();
  } else if (key.key == SDLK_LEFT || key.key == SDLK_UP) {
    select(slot - 1);
  } else if (key.key == SDLK_RIGHT || key.key == SDLK_DOWN) {
    select(slot + 1);
  } else if (key.key == SDLK_RETURN || key.key == SDLK_KP_ENTER || key.key == SDLK_SPACE) {
    // Action 0 loads and 1 saves, so Shift with Enter or Space saves.
    menu_savestate_slot_action((key.mod & SDL_KMOD_SHIFT) != 0 ? 1 : 0);
  } else if (key.key == SDLK_L) {
    menu_savestate_slot_action(0);
  } else if (key.key == SDLK_S) {
    menu_savestate_slot_action(1);
  }
}

void shell_savestate_menu_gamepad_step(uint64_t now_ms) {
  SDL_Gamepad* pad = input_player_device(0).gamepad;
  int direction = 0;
  bool south = false, west = false, east = false;
  if (pad != nullptr) {
    const int16_t x = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX);
    const bool previous = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT) ||
                          SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_UP) || x < -kStickStep;
    const bool next = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) ||
                      SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_DOWN) || x > kStickStep;
    // Right or down wins when both directions are held.
    direction = next ? 1 : previous ? -1 : 0;
    south = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_SOUTH);
    west = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_WEST);
    east = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_EAST);
  }
  const bool combo = shell_pad_hotkey_pressed(PadHotkey::SaveStateMenu, shell_run_settings().save_state_menu_pad);
  bool close = rising(east, &navigation.east);
  // Until the opening combination is let go, it is tracked but does not close. Released, it sets
  // both fields to false, and the next press then counts as new.
  if (navigation.opened_by_button) {
    navigation.opened_by_button = combo;
    navigation.combo = combo;
  } else {
    // rising stands left of the || so that navigation.combo is updated even when East already
    // closes the menu.
    close = rising(combo, &navigation.combo) || close;
  }
  if (rising(south, &navigation.south)) menu_savestate_slot_action(0);
  if (rising(west, &navigation.west)) menu_savestate_slot_action(1);
  if (close && savestate_menu_is_open()) close_menu();
  // select passes 1 as the open flag, so a slot step after closing would open the menu again.
  if (!savestate_menu_is_open()) return;
  if (direction == 0) {
    navigation.direction = 0;
  } else if (direction != navigation.direction || now_ms - navigation.stepped_ms >= kRepeatMs) {
    select(savestate_menu_slot() + direction);
    navigation.direction = direction;
    navigation.stepped_ms = now_ms;
  }
}

void shell_savestate_menu_loop() {
  if (!savestate_menu_is_open()) return;
  input_mouse_update(shell_host_window(), false);
  input_mouse_release();
  // The loop can last as long as the player likes without a frame, so the watchdog is suspended
  // until the matching call after it.
  diag_watchdog_suspend(1);
  while (savestate_menu_is_open()) {
    // No frame passes while the menu is open: a stop asked for by a signal
    // is taken here, as a closed window is.
    shell_exit_if_stop_requested();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (input_mouse_handle_event(&event)) continue;
      if (event.type == SDL_EVENT_QUIT) shell_end_run("sdl_window_close");
      if (input_handle_gamepad_event(event)) continue;
      if (event.type == SDL_EVENT_KEY_DOWN || event.type == SDL_EVENT_KEY_UP) shell_savestate_menu_key(event.key);
    }
    shell_savestate_menu_gamepad_step(SDL_GetTicks());
    if (!savestate_menu_is_open()) break;
    menu_present_while_modal();
    SDL_Delay(8);
  }
  diag_watchdog_suspend(0);
  input_mouse_release();
  shell_end_modal_presentation();
  shell_arm_input_hold();
}
