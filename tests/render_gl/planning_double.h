// A double of frame generation's planning answers: every question says yes,
// with two in-between frames, and closing a list validates it and moves on.
#pragma once

#include <cstdint>

#include "render_gl/hooks/framegen.h"
#include "render_gl/render_gl.h"

inline void install_planning_that_plans() {
  FramegenHooks& h = framegen_hooks;
  h.framegen_close_command_list = [] {
    gl_rt_capture_list(0).valid = true;
    gl_rt_capture_advance();
  };
  h.framegen_breaker_ready = [](double) { return 1; };
  h.framegen_ramp_advance = [](double) { return int32_t{15}; };
  h.framegen_ensure_surface = [](int32_t) { return 1; };
  h.framegen_cost_estimate = [](double, double) { return 0.001; };
  h.framegen_count_inbetween = [](double, double, double, double, double, int32_t) { return 2; };
  h.framegen_solve_camera = [] { return 1; };
}
