#include "shell/host_events.h"

#include <SDL3/SDL.h>

#include <cstdlib>

#include "devices/spu/audio_output.h"
#include "savestate/savestate.h"
#include "shell/host_window.h"
#include "shell/window_modes.h"

namespace {

constexpr int32_t kVolumeStep = 5;
constexpr SDL_Keymod kCtrlAltGui = SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI;

ShellProcessExit process_exit = std::exit;

bool is_fullscreen_key(const SDL_KeyboardEvent& key) {
  const bool alt_return = key.key == SDLK_RETURN && (key.mod & SDL_KMOD_ALT) != 0;
  const bool ctrl_f = key.key == SDLK_F && (key.mod & SDL_KMOD_CTRL) != 0;
  return alt_return || ctrl_f;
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

void handle_key(const SDL_KeyboardEvent& key) {
  // The volume steps repeat at the keyboard's rate; the rest act on presses only.
  if (key.key == SDLK_KP_PLUS) {
    audio_add_master_volume(kVolumeStep);
  } else if (key.key == SDLK_KP_MINUS) {
    audio_add_master_volume(-kVolumeStep);
  } else if (!key.repeat && is_fullscreen_key(key) && (key.mod & kCtrlAltGui) != 0) {
    toggle_fullscreen();
  }
}

}  // namespace

void shell_set_process_exit(ShellProcessExit exit_function) { process_exit = exit_function; }

void shell_end_run(const char* origin) {
  psx_set_exit_origin(origin);
  shell_stop_host_side();
  process_exit(0);
  std::abort();  // only a test's exit function returns
}

int shell_poll_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_EVENT_QUIT) shell_end_run("sdl_window_close");
    if (event.type == SDL_EVENT_KEY_DOWN) handle_key(event.key);
  }
  return 1;
}
