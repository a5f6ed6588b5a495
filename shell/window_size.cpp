/*
 * Works out window sizes and the internal render scale in integer arithmetic. Window widths come
 * first and heights follow from the aspect ratio, while the scale turns a wanted line count into a
 * whole multiple of the game's lines.
 */
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>

#include "shell/window_modes.h"

void shell_window_size_for_area(int* width, int* height, int num, int den, int usable_w, int usable_h) {
  const int requested = *width;
  int w;
  if (usable_w <= 0) {
    // At 16:9 with no request this gives 16 * 480 / 9 = 853.
    w = std::max(640, requested > 0 ? requested : num * 480 / den);
  } else if (requested <= 0 && usable_h <= 0) {
    w = std::max(640, num * 480 / den);
  } else {
    if (requested <= 0) {
      // Whole multiples of the 240-line picture that fit a third of the height each.
      const int k = std::max(2, usable_h / 360);
      w = std::max(640, num * k * 240 / den);
    } else {
      w = std::max(640, requested);
    }
    if (usable_h > 0) {
      w = std::min(w, usable_w);
      // A request of 1920 at 16:9 on a 1366x728 area is cut to 1366; its height of 768 is too
      // tall, so the width becomes 1294 and the height 727.
      if (usable_h < den * w / num) w = num * usable_h / den;
    }
  }
  *width = w;
  *height = den * w / num;
}

void shell_default_window_size(int* width, int* height, int num, int den) {
  SDL_Rect usable{};
  // Width 0 selects the unknown-display branch.
  if (!SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable)) usable.w = 0;
  shell_window_size_for_area(width, height, num, den, usable.w, usable.h);
}

unsigned shell_internal_scale_for_lines(int lines, int base_lines, int display_lines, int max_scale,
                                        unsigned supersample_permille) {
  int64_t target = lines == -1 ? display_lines : lines;
  if (supersample_permille > 1000) {
    const int64_t factor = std::min<unsigned>(supersample_permille, 4000);
    // Rounds up to whole lines.
    const auto scaled_up = [&](int64_t value) { return (value * factor + 999) / 1000; };
    if (lines == -1) {
      if (display_lines > 0) target = scaled_up(display_lines);
    } else if (lines > 1) {
      target = int64_t(lines) * factor > 34'560'000 ? 34560 : scaled_up(lines);
    }
  }
  if (target < 2) return 1;
  const int64_t base = base_lines <= 0 ? 240 : base_lines;
  if (base >= target) return 1;
  // Rounds up: 1080 lines over 240 give 5, if max_scale allows it.
  const int64_t scale = std::min<int64_t>((target + base - 1) / base, max_scale);
  return scale < 2 ? 1 : unsigned(scale);
}
