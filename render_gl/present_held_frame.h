// The real frame that frame generation holds back: the finished window
// image, kept instead of swapped while its in-between frames are shown.
#pragma once

#include <cstdint>

#include "render_gl/gl_functions.h"

struct GlHeldFrame {
  GLuint framebuffer, texture;
  int32_t width, height;  // the drawable's size when it was kept
  bool available;         // a frame waits to be presented
};

// Frame generation presents it and clears available.
GlHeldFrame& gl_held_frame();
// Copies the window into the held frame at the drawable's size; false when
// that cannot be done (the present then swaps as usual).
bool gl_hold_window_image();
void gl_release_held_frame();
