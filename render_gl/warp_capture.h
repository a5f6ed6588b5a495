// The warp method of frame generation reprojects the last real pictures: at
// every planned present the displayed area is copied into one of two
// alternating capture textures.
#pragma once

#include <cstdint>

struct WarpCapture {
  uint32_t texture, framebuffer;
  int32_t width, height;  // pixels at the scale of the source
};

// Copies the display (x, y, w, h in VRAM pixels; on the wide plane whose
// display buffer starts at column x when wide) into the next capture
// texture; 1 when captured. On the render worker, context current.
int gl_rt_warp_capture(bool wide, int32_t x, int32_t y, int32_t w, int32_t h);
// The newest capture (age 0) or the one before (age 1); zeros while none.
WarpCapture gl_rt_warp_capture_texture(int age);
void gl_rt_warp_capture_release();
