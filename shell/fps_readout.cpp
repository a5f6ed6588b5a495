#include "shell/fps_readout.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <string>

#include "core/timing/vblank.h"
#include "platform/platform.h"
#include "platform/print.h"

namespace {

struct FpsReadout {
  int32_t on = -1;  // -1 unread
  uint64_t window_start = 0;  // performance counter; 0 before the first window
  uint64_t frames_at_start = 0;
  std::string captured_title;
};
FpsReadout readout;

bool switched_on() {
  if (readout.on < 0) {
    readout.on = platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text("PSX_FPS_TELEMETRY")) ? 1 : 0;
  }
  return readout.on == 1;
}

}  // namespace

void shell_fps_readout_step(uint64_t host_frames, SDL_Window* window) {
  if (!switched_on()) return;
  const uint64_t now = SDL_GetPerformanceCounter();
  if (readout.window_start == 0) {
    readout.window_start = now;
    readout.frames_at_start = host_frames;
    if (window != nullptr && readout.captured_title.empty()) readout.captured_title = SDL_GetWindowTitle(window);
    return;
  }
  const uint64_t frequency = SDL_GetPerformanceFrequency();
  if (now - readout.window_start < frequency) return;
  const double seconds = double(now - readout.window_start) / double(frequency);
  const double game = double(host_frames - readout.frames_at_start) / seconds;
  const double speed = game / (psx_vblank_is_pal() == 1 ? 50.0 : 59.94);
  if (window != nullptr) {
    char title[512];
    std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", readout.captured_title.c_str(), game, speed);
    SDL_SetWindowTitle(window, title);
  }
  platform_print_stderr("[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, speed,
                        static_cast<unsigned long long>(host_frames));
  readout.window_start = now;
  readout.frames_at_start = host_frames;
}

void shell_toggle_fps_readout(SDL_Window* window) {
  const bool was_on = switched_on();
  readout.on = was_on ? 0 : 1;
  readout.window_start = 0;
  if (was_on && window != nullptr && !readout.captured_title.empty())
    SDL_SetWindowTitle(window, readout.captured_title.c_str());
  readout.captured_title.clear();
}

void shell_fps_readout_reset() {
  readout.window_start = 0;
  readout.frames_at_start = 0;
  readout.captured_title.clear();
}
