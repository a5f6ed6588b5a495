/*
 * Turns sizes and settings into rectangles in the drawable. Fitting the picture is left to
 * shell_present_rect, with the two environment settings asked for on each call, while overlays are
 * placed here by slot. Nothing is kept between calls, so a resize needs no reset.
 */
#include "render_gl/present_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/platform.h"
#include "render_gl/present_rect.h"

bool gl_fill_screen() {
  return platform_env_switch_parse(EnvSwitchStyle::on_if_one, platform_env_text("PS1_CALVANE_FILL_SCREEN"));
}

void gl_output_rect(int drawable_w, int drawable_h, int aspect_num, int aspect_den, int* x, int* y, int* w, int* h) {
  GlRect rect{0, 0, drawable_w, drawable_h};
  // An empty drawable is passed back as it is; shell_present_rect would answer it in logical
  // coordinates instead.
  if (drawable_w >= 1 && drawable_h >= 1) {
    PresentPlacement placement;
    placement.output_w = drawable_w;
    placement.output_h = drawable_h;
    placement.aspect_num = aspect_num;
    placement.aspect_den = aspect_den;
    placement.fill_screen = platform_env_text("PS1_CALVANE_FILL_SCREEN");
    placement.output_aspect = platform_env_text("PS1_CALVANE_OUTPUT_ASPECT");
    const PresentRect fitted = shell_present_rect(placement);
    rect = {fitted.x, fitted.y, fitted.w, fitted.h};
  }
  *x = rect.x;
  *y = rect.y;
  *w = rect.w;
  *h = rect.h;
}

GlRect gl_overlay_placement(OverlaySlot slot, int drawable_w, int drawable_h, int w, int h, float slide) {
  // Overlays are drawn for 480 lines and grow by whole steps with the drawable.
  const int k = std::clamp(drawable_h / 480, 1, 8);
  // At 1080 lines k is 2, so the margin is 16 pixels.
  const int margin = 8 * k;
  switch (slot) {
    case OverlaySlot::Text:
      return {margin, margin, k * w, k * h};
    case OverlaySlot::Side: {
      const int right = drawable_w - k * w - margin;
      return {right > 0 ? right : margin, drawable_h > k * h ? (drawable_h - k * h) / 2 : margin, k * w, k * h};
    }
    case OverlaySlot::Toast: {
      // A 40-line toast on 1080 lines becomes 90 high; at slide 0.5 its top is at 1035, so half of
      // it shows.
      const int lines = int64_t(h) * drawable_h >= 3840 ? int(int64_t(h) * drawable_h / 480) : h;
      return {0, drawable_h - int(std::floor(slide * float(lines) + 0.5f)), drawable_w, lines};
    }
    case OverlaySlot::Menu:
      break;
  }
  return {0, 0, drawable_w, drawable_h};
}
