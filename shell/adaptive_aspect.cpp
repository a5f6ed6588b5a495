/*
 * Turns the window's size into a display aspect and passes it to the presenter only when it
 * differs from the one in the run settings.
 */
#include "shell/adaptive_aspect.h"

#include <SDL3/SDL.h>

#include <numeric>

#include "shell/mod_policies.h"
#include "shell/present_sdl.h"
#include "shell/run_settings.h"

DisplayAspect shell_adaptive_aspect(int32_t width, int32_t height, uint32_t limit_num, uint32_t limit_den) {
  const int64_t w = width, h = height;
  // Allows one pixel of rounding: 641x480 still counts as 4:3 (1920 >= 1920), while 642x480 does
  // not (1920 < 1923) and, without a limit, becomes 107:80. The 64-bit operands keep the products
  // from overflowing.
  if (4 * h >= 3 * (w - 1)) return DisplayAspect{};
  const bool limited = limit_num != 0 && limit_den != 0;
  if (limited && w * limit_den >= int64_t(limit_num) * h) return DisplayAspect{int32_t(limit_num), int32_t(limit_den)};
  const int32_t divisor = std::gcd(width, height);
  return DisplayAspect{width / divisor, height / divisor};
}

void shell_adaptive_aspect_step(SDL_Window* window) {
  const ShellModChoices& mods = shell_mod_choices();
  if (!mods.adaptive_aspect || window == nullptr) return;
  int width = 0, height = 0;
  if (!SDL_GetWindowSize(window, &width, &height) || width < 1 || height < 1) return;
  const DisplayAspect aspect = shell_adaptive_aspect(width, height, mods.adaptive_limit_num, mods.adaptive_limit_den);
  ShellRunSettings& run = shell_run_settings();
  if (aspect.num == run.aspect_num && aspect.den == run.aspect_den) return;
  run.aspect_num = aspect.num;
  run.aspect_den = aspect.den;
  shell_present_set_aspect(aspect.num, aspect.den);
}
