/*
 * Drains SDL's queue and turns key presses into host actions. Each event is offered to the mouse
 * code, then checked for quit, then offered to the gamepad code, and only what is left reaches the
 * key handler. There the fixed menu keys win over the configurable key map, and within the map the
 * first matching action wins. Key repeats are ignored except for volume and disc reinsertion.
 */
#include "shell/host_events.h"

#include <SDL3/SDL.h>

#include "cdrom/controller/controller.h"
#include "devices/spu/audio_output.h"
#include "diag/osd_messages.h"
#include "input/input.h"
#include "menus/menus.h"
#include "platform/print.h"
#include "savestate/absent_features.h"
#include "shell/exit_paths.h"
#include "shell/fast_forward.h"
#include "shell/fps_readout.h"
#include "shell/host_window.h"
#include "shell/netplay_session.h"
#include "shell/presentation_switches.h"
#include "shell/savestate_menu_loop.h"
#include "shell/window_modes.h"

namespace {

constexpr int32_t kVolumeStep = 5;
// Shift is left out, so Shift+F1 still counts as a plain F1.
constexpr SDL_Keymod kCtrlAltGui = SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI;

bool plain(const SDL_KeyboardEvent& key) { return (key.mod & kCtrlAltGui) == 0; }

// Passes both the key code and the scancode, leaving the key map to decide which one a binding
// uses.
bool matches(HostKeyAction action, const SDL_KeyboardEvent& key) {
  return input_hotkey_matches(action, int32_t(key.key), int32_t(key.scancode), key.mod);
}

// The function keys of the modal menus, taken before the key map.
bool menu_key(SDL_Keycode key, MenuHotkey* menu) {
  static const struct {
    SDL_Keycode key;
    MenuHotkey menu;
  } keys[] = {{SDLK_F1, MenuHotkey::f1}, {SDLK_F2, MenuHotkey::f2}, {SDLK_F5, MenuHotkey::f5},
              {SDLK_F8, MenuHotkey::f8}, {SDLK_F9, MenuHotkey::f9}};
  for (const auto& entry : keys)
    if (entry.key == key) {
      *menu = entry.menu;
      return true;
    }
  return false;
}

bool is_reinsert_key(const SDL_KeyboardEvent& key) { return key.key == SDLK_C && (key.mod & SDL_KMOD_CTRL) != 0; }

void reinsert_disc() {
  platform_print_stdout("[DEBUG] Forzando reinserci\xC3\xB3n de CD...\n");
  cdrom_reinsert_disc();
  diag_osd_message("CD reinsert", 1500);
}

void toggle_scanlines() {
  float strength = 0;
  const bool on = shell_get_scanlines(&strength);
  // The strength just read is handed back, so switching off and on again keeps the player's value.
  shell_set_scanlines(on ? 0 : 1, strength);
  diag_osd_message(on ? "Scanlines off" : "Scanlines on", 1200);
}

// Windowed when in fullscreen, else the fullscreen setting (desktop when it
// names windowed).
void toggle_fullscreen() {
  const int32_t setting = shell_host_fullscreen_setting();
  const bool leaving = shell_window_mode() != kWindowed;
  // A setting of 0 would make the hotkey do nothing from windowed mode, so it becomes 1; a setting
  // of 2 goes to 2.
  const unsigned target = leaving ? unsigned(kWindowed) : (setting == 0 ? 1u : unsigned(setting));
  if (shell_set_window_mode(shell_host_window(), target) != 0)
    diag_osd_message("Fullscreen change failed", 1500);
  else
    diag_osd_message(leaving ? "Windowed" : "Fullscreen", 1500);
}

// The key map's actions a fresh key press triggers, in their order; whether
// one acted.
bool act_on_press(const SDL_KeyboardEvent& key) {
  // The order settles conflicts: if two actions share a key, only the earlier one runs. The two
  // menus release the captured mouse before they open.
  if (matches(HostKeyAction::Rewind, key)) {
    input_mouse_release();
    savestate_rewind_open_menu();
  } else if (matches(HostKeyAction::SaveStateMenu, key)) {
    input_mouse_release();
    shell_toggle_savestate_menu(key.key);
  } else if (is_reinsert_key(key)) {
    reinsert_disc();
  } else if (matches(HostKeyAction::TurboToggle, key)) {
    shell_toggle_fast_forward();
  } else if (matches(HostKeyAction::CaptureMark, key)) {
    diag_osd_message("Capture mark needs a debug-tools build", 2000);
  } else if (matches(HostKeyAction::DisplayPerf, key)) {
    shell_toggle_fps_readout(shell_host_window());
  } else if (matches(HostKeyAction::Scanlines, key)) {
    toggle_scanlines();
  } else {
    return false;
  }
  return true;
}

// The menu keys first, then the key map; the volume keys act on repeats too.
void handle_key(const SDL_KeyboardEvent& key) {
  // With Ctrl, Alt or the GUI key held, or on a repeat, the menu table is skipped and the key
  // falls through to the key map.
  if (plain(key) && !key.repeat) {
    // Escape is not in the menu table, so if this call returns the key still goes on to the key
    // map.
    if (key.key == SDLK_ESCAPE && shell_netplay_active()) shell_netplay_exit("netplay_escape");
    MenuHotkey menu;
    if (menu_key(key.key, &menu)) {
      menu_run_hotkey(menu);
      return;
    }
  }
  if (!key.repeat && act_on_press(key)) return;
  // The first press was already handled in act_on_press; this covers the repeats while Ctrl+C
  // stays down.
  if (key.repeat && is_reinsert_key(key)) reinsert_disc();
  if (matches(HostKeyAction::VolumeUp, key)) {
    audio_add_master_volume(kVolumeStep);
  } else if (matches(HostKeyAction::VolumeDown, key)) {
    audio_add_master_volume(-kVolumeStep);
  } else if (!key.repeat && matches(HostKeyAction::Fullscreen, key)) {
    toggle_fullscreen();
  }
}

}  // namespace

int shell_poll_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // An event the mouse code consumes goes no further, so it cannot also trigger a hotkey.
    if (input_mouse_handle_event(&event)) continue;
    if (event.type == SDL_EVENT_QUIT) shell_end_run("sdl_window_close");
    if (input_handle_gamepad_event(event)) continue;
    if (event.type == SDL_EVENT_KEY_DOWN) handle_key(event.key);
  }
  return 1;
}
