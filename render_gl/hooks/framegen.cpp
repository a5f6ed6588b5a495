// Without frame generation: no rescale programs build, so the scale stays
// fixed, and blending is never on. Without the present clock each accepted
// frame is presented once, as the newest capture (alpha 1 shows it whatever
// the blend kind).
#include "render_gl/hooks/framegen.h"

#include "render_gl/render_gl.h"

namespace {

void present_newest_capture() {
  uint32_t previous = 0, current = 0;
  if (gl_temporal_frames(&previous, &current)) gl_present_temporal_blend(previous, current, 1.0f, 0);
}

}  // namespace

constinit FramegenHooks framegen_hooks = {
    .dynres_build_rescale_programs = [] { return 0; },
    .framegen_blend_active = [] { return 0; },
    .framegen_blend_present_step = present_newest_capture,
    .framegen_set_blend_hold = [](int32_t) {},
};
