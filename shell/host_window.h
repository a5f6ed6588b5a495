// The host side of start-up when not headless: SDL, the audio stream, the
// window with its mode, and SDL's 2D renderer for the software present path;
// and its orderly stop on every way out.
#pragma once

#include <cstdint>

struct SDL_Window;

// The window's title, size, aspect, mode, sync and sound come from the run
// settings.
struct HostWindowRequest {
  const char* argv0 = "";
  bool filter = true;  // bilinear scaling of the presented picture
  bool opengl = false; // the OpenGL renderer is wanted: the window gets its context
};

// False after printing why start-up cannot go on.
bool shell_open_host_window(const HostWindowRequest& request);

SDL_Window* shell_host_window();
// The fullscreen setting the fullscreen hotkey goes to.
int32_t shell_host_fullscreen_setting();
void shell_set_host_fullscreen_setting(int32_t mode);

// Flushes the memory cards and stops the audio stream, so no other thread
// runs program code while the process ends. Safe to call more than once.
void shell_stop_host_side();
// After the guest run returned: the host side stopped, the renderer, the
// window and SDL taken down.
void shell_close_host_window();

// False unless both lie in 64..16384 and the window exists; otherwise asks
// SDL to resize the window.
bool shell_set_window_size(int32_t width, int32_t height);
