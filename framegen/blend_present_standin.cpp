// Without the present clock each accepted frame is presented once, as the
// newest capture (alpha 1 shows it whatever the blend kind). A file of its
// own: only the renderer's present paths call it, and only they should bring
// the blend draw into a program.
#include "framegen/framegen.h"
#include "render_gl/render_gl.h"

void framegen_blend_present_step() {
  uint32_t previous = 0, current = 0;
  if (gl_temporal_frames(&previous, &current)) gl_present_temporal_blend(previous, current, 1.0f, 0);
}
