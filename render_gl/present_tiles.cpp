/*
 * Decides whether a present can be left out, by testing 16-pixel tiles for changes and checking
 * that nothing forces or blends frames.
 */
#include <algorithm>

#include "render_gl/gl_coherency_state.h"
#include "render_gl/hooks/framegen.h"
#include "render_gl/hooks/shell_present.h"
#include "render_gl/present_state.h"

// Whether any present tile of the inclusive rectangle is set.
bool gl_present_tiles_dirty(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = std::clamp(x0, 0, 1023), x1 = std::clamp(x1, 0, 1023);
  y0 = std::clamp(y0, 0, 511), y1 = std::clamp(y1, 0, 511);
  if (x1 < x0 || y1 < y0) return false;
  const int c0 = x0 / 16, c1 = x1 / 16;
  // Sets bits c0 to c1: columns 1 and 2 give 0b111 & ~0b1 = 0b110. Column 63 is separate because a
  // shift by 64 is undefined.
  const uint64_t bits = (c1 == 63 ? ~0ull : (1ull << (c1 + 1)) - 1) & ~((1ull << c0) - 1);
  for (int row = y0 / 16; row <= y1 / 16; ++row)
    if (gl_coh.present_tiles[row] & bits) return true;
  return false;
}

bool gl_present_skip_allowed() {
  return gl_coh.force_present_count <= 0 && shell_present_hooks.shell_vsync_locked_to_guest() == 0 &&
         !framegen_hooks.framegen_blend_active();
}
