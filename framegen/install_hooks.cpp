/*
 * Points entries of the global framegen_hooks table at the functions of the same names, so callers
 * of the table reach frame generation without linking to it by name. The assignments go through a
 * reference and so change the global table itself; a second call stores the same pointers again.
 */
#include "framegen/framegen.h"

void framegen_install_hooks() {
  FramegenHooks& h = framegen_hooks;
  h.framegen_blend_active = framegen_blend_active;
  h.framegen_excluded_ns = framegen_excluded_ns;
  h.framegen_rt_tick = framegen_rt_tick;
  h.framegen_late_tracker_step = framegen_late_tracker_step;
  h.framegen_present_deferred_frame = framegen_present_deferred_frame;
  h.framegen_close_command_list = framegen_close_command_list;
  h.framegen_guest_rate = framegen_guest_rate;
  h.framegen_trip = framegen_trip;
  h.framegen_breaker_init = framegen_breaker_init;
  h.framegen_breaker_ready = framegen_breaker_ready;
  h.framegen_ramp_cap = framegen_ramp_cap;
  h.framegen_ramp_advance = framegen_ramp_advance;
  h.framegen_ensure_surface = framegen_ensure_surface;
  h.framegen_cost_estimate = framegen_cost_estimate;
  h.framegen_count_inbetween = framegen_count_inbetween;
  h.framegen_solve_camera = framegen_solve_camera;
  h.framegen_set_blend_hold = framegen_set_blend_hold;
  h.dynres_apply_scale = dynres_apply_scale;
}
