// The host side of start-up when not headless: SDL, the audio stream, the
// window with its mode, and SDL's 2D renderer for the software present path;
// and its orderly stop on every way out.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

struct HostWindowRequest {
  const char* argv0 = "";
  std::string title;
  int32_t window_width = 0;  // requested client width; 0 for the default
  int32_t aspect_num = 4, aspect_den = 3;
  int32_t window_mode = 0;  // 0 windowed, 1 desktop fullscreen, 2 exclusive
  bool antialias = false;
  bool filter = true;
  int32_t vsync_mode = 1;
  int32_t audio_rate = 44100;
  double audio_target_ms = 180;
};

// False after printing why start-up cannot go on.
bool shell_open_host_window(const HostWindowRequest& request);

SDL_Window* shell_host_window();
// The fullscreen setting the fullscreen hotkey goes to.
int32_t shell_host_fullscreen_setting();

// Flushes the memory cards and stops the audio stream, so no other thread
// runs program code while the process ends. Safe to call more than once.
void shell_stop_host_side();
// After the guest run returned: the host side stopped, the renderer, the
// window and SDL taken down.
void shell_close_host_window();
