#include <SDL3/SDL_video.h>

#include <cmath>

#include "shell/internal_scale.h"

int32_t shell_display_lines(SDL_Window* window) {
  const SDL_DisplayID display = window != nullptr ? SDL_GetDisplayForWindow(window) : SDL_GetPrimaryDisplay();
  if (display == 0) return 0;
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(display);
  if (mode == nullptr || mode->h <= 0) return 0;
  const float density = mode->pixel_density > 0.0f ? mode->pixel_density : 1.0f;
  return static_cast<int32_t>(std::lround(static_cast<double>(mode->h) * density));
}
