/*
 * Fits the picture into the output when its size is known, or into the logical presentation when
 * it is not, centring it either way.
 */
#include "render_gl/present_rect.h"

#include <algorithm>
#include <cstring>

namespace {

PresentRect logical_rect(const PresentPlacement& p) {
  const int height = p.scale * 480;
  PresentRect rect{0, 0, p.four_three ? p.scale * 640 : p.logical_width, height};
  rect.x = (p.logical_width - rect.w) / 2;
  // A short display keeps its proportions, centred.
  if (p.four_three && p.lines - 1 < 239) {
    // At scale 2, 224 lines give 896 of 960 rows, starting 32 down.
    rect.h = std::max(1, height * p.lines / 240);
    rect.y = (height - rect.h) / 2;
  }
  return rect;
}

PresentRect output_rect(const PresentPlacement& p) {
  int64_t a = p.four_three ? 4 : p.aspect_num;
  int64_t b = p.four_three ? 3 : p.aspect_den;
  // An exact match with either setting replaces the aspect, even a forced 4:3; fill_screen then
  // overrides both.
  if (p.output_aspect != nullptr && std::strcmp(p.output_aspect, "16:9") == 0) a = 16, b = 9;
  if (p.output_aspect != nullptr && std::strcmp(p.output_aspect, "21:9") == 0) a = 21, b = 9;
  const int64_t ow = p.output_w, oh = p.output_h;
  if (p.fill_screen != nullptr && p.fill_screen[0] == '1') return {0, 0, p.output_w, p.output_h};
  if (a <= 0 || b <= 0) return {0, 0, p.output_w, p.output_h};
  // For 1920x1080 at 4:3 the full width would need 1440 rows, so the height limits it to 1440x1080
  // at x 240.
  int64_t h = ow * b / a, w = ow;
  if (oh < h) {
    h = oh;
    w = oh * a / b;
  }
  PresentRect rect{int((ow - w) / 2), int((oh - h) / 2), int(w), int(h)};
  // 160 lines shorten a 1080-row picture to 720 rows, moved by 180.
  if (p.four_three && p.lines - 1 >= 0 && p.lines - 1 < 191) {
    const int shorter = std::max(1, rect.h * p.lines / 240);
    rect.y += (rect.h - shorter) / 2;
    rect.h = shorter;
  }
  return rect;
}

}  // namespace

PresentRect shell_present_rect(const PresentPlacement& placement) {
  if (placement.output_w >= 1 && placement.output_h >= 1) return output_rect(placement);
  return logical_rect(placement);
}
