// Where the picture goes in the window: the software present path and the
// OpenGL renderer place it alike.
#pragma once

#include <cstdint>

struct PresentRect {
  int x, y, w, h;
};

struct PresentPlacement {
  int output_w = 0, output_h = 0;  // the renderer's output in pixels; 0 when unknown
  int scale = 1;                   // internal scale
  int logical_width = 640;         // width of the renderer's logical presentation
  bool four_three = false;         // the picture keeps 4:3 (24-bit, 2D, or narrow under wide)
  int aspect_num = 4, aspect_den = 3;
  int lines = 240;                 // lines of the display
  const char* fill_screen = nullptr;    // PS1_CALVANE_FILL_SCREEN
  const char* output_aspect = nullptr;  // PS1_CALVANE_OUTPUT_ASPECT
};

// In output pixels when the output size is known, else in the renderer's
// logical coordinates (logical width by scale x 480, letterboxed).
PresentRect shell_present_rect(const PresentPlacement& placement);
