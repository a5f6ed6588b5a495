// Without frame generation: no rescale programs build, so the scale stays
// fixed, blending is never on and no present is ever planned. Without the present clock each accepted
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
    .framegen_excluded_ns = [] { return uint64_t{0}; },
    .framegen_rt_tick = [](void*, uint64_t) { return uint64_t{0}; },
    .framegen_late_tracker_step = [](FramegenLateTracker*, double, double, double) { return 0; },
    .framegen_present_deferred_frame = [] {},
    .framegen_close_command_list = [] {},
    .framegen_last_generated_ns = [] { return uint64_t{0}; },
    .framegen_last_generated_gpu_s = [] { return 0.0; },
    .framegen_guest_rate = [] { return 0.0; },
    .framegen_trip = [](const char*) {},
    .framegen_breaker_init = [](double, double, double) {},
    .framegen_ramp_cap = [](int32_t, double) {},
    .framegen_ramp_advance = [](double) { return int32_t{0}; },
    .framegen_breaker_ready = [](double) { return 0; },
    .framegen_ensure_surface = [](int32_t) { return 0; },
    .framegen_cost_estimate = [](double, double) { return 0.0; },
    .framegen_count_inbetween = [](double, double, double, double, double, int32_t) { return 0; },
    .framegen_solve_camera = [] { return 0; },
    .framegen_present_interval = [](double frame_interval, int32_t inbetween) {
      return frame_interval / (inbetween + 1);
    },
    .framegen_set_blend_hold = [](int32_t) {},
    .dynres_apply_scale = [](int32_t) { return 0; },
};
