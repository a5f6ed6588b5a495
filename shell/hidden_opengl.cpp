/*
 * Runs the OpenGL renderer on an invisible 640x480 window, with start and stop sharing one window
 * pointer. Start hands over the scale and post settings before the device starts, then selects the
 * renderer and accepts the run only if OpenGL really became active and the window stayed hidden.
 * Any failure undoes what was set up so far, so a false result leaves no window behind.
 */
#include "shell/hidden_opengl.h"

#include <SDL3/SDL.h>

#include "gpu/backend.h"
#include "gpu/gpu.h"
#include "platform/print.h"
#include "render_gl/render_gl.h"
#include "shell/gl_bringup.h"
#include "shell/run_settings.h"
#include "shell/window_icon.h"

namespace {

SDL_Window* hidden_window = nullptr;

// Renderer 0 is selected before the device goes, so drawing no longer points at it, and the window
// outlives the device. Clearing the pointer makes a later stop do nothing.
void take_down(bool device_started) {
  if (device_started) {
    gpu_select_renderer(0);
    gl_shutdown();
  }
  SDL_DestroyWindow(hidden_window);
  hidden_window = nullptr;
  SDL_Quit();
}

}  // namespace

bool shell_start_hidden_opengl(ShellRunSettings& run) {
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    platform_print_stderr("varnlode: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
    return false;
  }
  shell_request_gl_context();
  hidden_window =
      SDL_CreateWindow("varnlode hidden OpenGL validation", 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (hidden_window == nullptr) {
    platform_print_stderr("varnlode: hidden OpenGL window failed: %s\n", SDL_GetError());
    SDL_Quit();
    return false;
  }
  set_swap_interval(0);
  gl_set_scale(run.requested_scale);
  shell_gl_apply_post_settings(run);
  const bool started = gl_startup(hidden_window) == 1;
  if (started) gpu_select_renderer(1);
  const bool still_hidden = (SDL_GetWindowFlags(hidden_window) & SDL_WINDOW_HIDDEN) != 0;
  if (!started || gpu_renderer_type() != kGpuRendererOpenGL || !still_hidden) {
    platform_print_stderr("varnlode: hidden OpenGL validation unavailable; refusing fallback\n");
    take_down(started);
    return false;
  }
  run.internal_scale = gpu_backend_get_scale();
  platform_print_stdout("varnlode: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
  return true;
}

void shell_stop_hidden_opengl() {
  if (hidden_window != nullptr) take_down(gpu_renderer_type() == kGpuRendererOpenGL);
}
