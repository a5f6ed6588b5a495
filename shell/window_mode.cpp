/*
 * Moves one window between windowed, borderless desktop and exclusive fullscreen. The windowed
 * look is saved when leaving windowed mode and applied again on the way back, with the current
 * mode kept in the same file-wide state. The target display or video mode is looked up before the
 * fullscreen state is touched. As there is a single state, it describes one window at a time and
 * has to be reset for a new one.
 */
#include <SDL3/SDL.h>

#include <climits>
#include <cmath>

#include "platform/platform.h"
#include "platform/print.h"
#include "shell/window_modes.h"

namespace {

struct WindowedState {
  int32_t mode = kWindowed;
  int x = 0, y = 0, w = 0, h = 0;
  bool bordered = true, resizable = true, maximized = false, cursor_visible = true;
};
WindowedState state;

void save_windowed_state(SDL_Window* window) {
  const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
  state.bordered = (flags & SDL_WINDOW_BORDERLESS) == 0;
  state.resizable = (flags & SDL_WINDOW_RESIZABLE) != 0;
  state.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  // A maximized window would report its maximized rectangle, so it is restored first. The sync
  // waits for the window system to apply that before the position and size are read.
  if (state.maximized) {
    SDL_RestoreWindow(window);
    SDL_SyncWindow(window);
  }
  SDL_GetWindowPosition(window, &state.x, &state.y);
  SDL_GetWindowSize(window, &state.w, &state.h);
  state.cursor_visible = SDL_CursorVisible();
}

// The desktop's own size, at PS1_CALVANE_REFRESH_HZ when the display offers
// that refresh there.
bool exclusive_target(SDL_DisplayID display, SDL_DisplayMode* target) {
  const SDL_DisplayMode* desktop = SDL_GetDesktopDisplayMode(display);
  if (desktop == nullptr) return false;
  if (!SDL_GetClosestFullscreenDisplayMode(display, desktop->w, desktop->h, desktop->refresh_rate, true, target))
    return false;
  // Zero or a negative rate keeps the closest match to the desktop mode already in *target.
  const int refresh = int(platform_env_number_parse(platform_env_text("PS1_CALVANE_REFRESH_HZ"), 0, INT_MIN, INT_MAX));
  if (refresh <= 0) return true;
  SDL_DisplayMode closest{};
  // SDL may return a neighbouring rate, so the result is checked: for a request of 60, 59.94
  // passes and 75 does not. Otherwise *target stays at the desktop match.
  if (SDL_GetClosestFullscreenDisplayMode(display, desktop->w, desktop->h, float(refresh), true, &closest) &&
      std::fabs(closest.refresh_rate - float(refresh)) <= 0.6f) {
    *target = closest;
    platform_print_stdout("Quillmark: requested refresh %d Hz accepted at %dx%d\n", refresh, closest.w, closest.h);
  } else {
    platform_print_stdout("Quillmark: refresh %d Hz unsupported at %dx%d; using desktop %.2f Hz\n", refresh, desktop->w,
                          desktop->h, double(desktop->refresh_rate));
  }
  return true;
}

}  // namespace

int32_t shell_window_mode() { return state.mode; }

void shell_reset_window_mode_tracking() { state = WindowedState{}; }

int shell_set_window_mode(SDL_Window* window, unsigned mode) {
  if (mode > 2 || window == nullptr) return -1;
  if (int32_t(mode) == state.mode) return 0;
  // Saved only when leaving windowed mode; a switch between the two fullscreen modes keeps the
  // earlier record instead of storing a fullscreen rectangle.
  if (state.mode == kWindowed) save_windowed_state(window);
  const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  SDL_Rect bounds{};
  SDL_DisplayMode target{};
  if (mode == kDesktopFullscreen && (display == 0 || !SDL_GetDisplayBounds(display, &bounds))) return -1;
  if (mode == kExclusiveFullscreen && !exclusive_target(display, &target)) return -1;
  if (!SDL_SetWindowFullscreen(window, false)) return -1;
  // A null mode clears any exclusive mode set earlier on the window.
  if (!SDL_SetWindowFullscreenMode(window, mode == kExclusiveFullscreen ? &target : nullptr)) return -1;
  SDL_RestoreWindow(window);
  SDL_SyncWindow(window);
  if (mode == kDesktopFullscreen) {
    // A borderless window exactly covering the display, never SDL's fullscreen flag.
    SDL_SetWindowBordered(window, false);
    SDL_SetWindowResizable(window, false);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    SDL_SyncWindow(window);
    state.mode = kDesktopFullscreen;
    SDL_HideCursor();
    return 0;
  }
  // Both remaining modes get the windowed shape back; exclusive mode then enters fullscreen from
  // it.
  SDL_SetWindowBordered(window, state.bordered);
  SDL_SetWindowResizable(window, state.resizable);
  if (state.w > 0 && state.h > 0) SDL_SetWindowSize(window, state.w, state.h);
  SDL_SetWindowPosition(window, state.x, state.y);
  if (mode == kExclusiveFullscreen && !SDL_SetWindowFullscreen(window, true)) return -1;
  // Maximizing comes after the normal size and position are set, so un-maximizing returns to them.
  if (mode == kWindowed && state.maximized) SDL_MaximizeWindow(window);
  state.mode = int32_t(mode);
  // The cursor comes back only if it was visible when windowed mode was left.
  if (mode == kWindowed && state.cursor_visible) {
    SDL_ShowCursor();
  } else {
    SDL_HideCursor();
  }
  return 0;
}
