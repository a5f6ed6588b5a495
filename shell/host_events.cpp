#include "shell/host_events.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "cdrom/controller/controller.h"
#include "devices/spu/audio_output.h"
#include "input/menus.h"
#include "input/pads.h"
#include "shell/exit_paths.h"
#include "shell/fps_readout.h"
#include "shell/host_window.h"
#include "shell/savestate_menu_loop.h"
#include "shell/window_modes.h"

namespace {

constexpr int32_t kVolumeStep = 5;
constexpr SDL_Keymod kCtrlAltGui = SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI;

bool plain(const SDL_KeyboardEvent& key) { return (key.mod & kCtrlAltGui) == 0; }
bool with_ctrl(const SDL_KeyboardEvent& key) { return (key.mod & SDL_KMOD_CTRL) != 0; }

// The function keys of the modal menus, taken before the hotkeys.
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

bool is_fullscreen_key(const SDL_KeyboardEvent& key) {
  return (key.key == SDLK_RETURN && (key.mod & SDL_KMOD_ALT) != 0) || (key.key == SDLK_F && with_ctrl(key));
}

void reinsert_disc() {
  std::printf("[DEBUG] Forzando reinserci\xC3\xB3n de CD...\n");
  cdrom_reinsert_disc();
}

// Windowed when in fullscreen, else the fullscreen setting (desktop when it
// names windowed).
void toggle_fullscreen() {
  SDL_Window* window = shell_host_window();
  const int32_t setting = shell_host_fullscreen_setting();
  const unsigned target =
      shell_window_mode() != kWindowed ? unsigned(kWindowed) : (setting == 0 ? 1u : unsigned(setting));
  shell_set_window_mode(window, target);
}

// The menu keys, then the hotkeys of the default key map that act in this
// build.
void handle_key(const SDL_KeyboardEvent& key) {
  MenuHotkey menu;
  if (plain(key) && !key.repeat && menu_key(key.key, &menu)) {
    menu_run_hotkey(menu);
    return;
  }
  if (!key.repeat && key.key == SDLK_F7 && plain(key)) {
    shell_toggle_savestate_menu(key.key);
    return;
  }
  if (key.key == SDLK_C && with_ctrl(key)) {
    reinsert_disc();
    return;
  }
  if (!key.repeat && key.key == SDLK_F && plain(key)) {
    shell_toggle_fps_readout(shell_host_window());
    return;
  }
  if (key.key == SDLK_KP_PLUS) {
    audio_add_master_volume(kVolumeStep);
  } else if (key.key == SDLK_KP_MINUS) {
    audio_add_master_volume(-kVolumeStep);
  } else if (!key.repeat && is_fullscreen_key(key)) {
    toggle_fullscreen();
  }
}

}  // namespace

int shell_poll_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_EVENT_QUIT) shell_end_run("sdl_window_close");
    if (input_handle_gamepad_event(event)) continue;
    if (event.type == SDL_EVENT_KEY_DOWN) handle_key(event.key);
  }
  return 1;
}
