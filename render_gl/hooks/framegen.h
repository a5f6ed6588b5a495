// What the OpenGL renderer asks of frame generation, which sits above it:
// the programs that move the picture between dynamic-resolution levels, and
// temporal blending between guest frames. Frame generation fills the table
// at start-up; until then the scale stays fixed and nothing is blended.
#pragma once

#include <cstdint>

// What the frame boundary keeps between presents to tell a late guest frame.
struct FramegenLateTracker {
  double last_present_s;
};

struct FramegenHooks {
  // Builds the programs and the step surface that move the picture between
  // scale levels; 0 when one of them fails.
  int (*dynres_build_rescale_programs)();
  // 1 while blending is on and the shell does not hold it.
  int (*framegen_blend_active)();
  // Presents the blends of one accepted guest frame, after the renderer
  // captured it.
  void (*framegen_blend_present_step)();

  // Threaded rendering. Nanoseconds frame generation spent inside real frames
  // (excluded from their cost).
  uint64_t (*framegen_excluded_ns)();
  // The worker's tick: renders and presents the next planned frame when due;
  // the next deadline in ns, 0 for none.
  uint64_t (*framegen_rt_tick)(void* user, uint64_t now_ns);
  // At each guest frame boundary: 1 when this present came late against the
  // slack of one and two guest frames.
  int (*framegen_late_tracker_step)(FramegenLateTracker* tracker, double now_s, double slack1_s, double slack2_s);
  // Presents the real frame held back for in-between frames.
  void (*framegen_present_deferred_frame)();
  // Closes the command list that follows the display just flipped to.
  void (*framegen_close_command_list)();
  // Trips: when the tick last presented a generated frame (ns, 0: never) and
  // that frame's GPU seconds; the guest rate frame generation runs at.
  uint64_t (*framegen_last_generated_ns)();
  double (*framegen_last_generated_gpu_s)();
  double (*framegen_guest_rate)();
  void (*framegen_trip)(const char* reason);
  void (*framegen_breaker_init)(double hold_s, double max_hold_s, double retrip_window_s);
  void (*framegen_ramp_cap)(int32_t limit, double t_s);
  // The in-between frames the ramp allows now.
  int32_t (*framegen_ramp_advance)(double t_s);
  // Planning: each answer of 0 ends the plan and the present goes on.
  int (*framegen_breaker_ready)(double t_s);
  int (*framegen_ensure_surface)(int32_t scale);
  double (*framegen_cost_estimate)(double t_s, double budget_s);
  int (*framegen_count_inbetween)(double frame_interval_s, double snapped_interval_s, double real_cost_s,
                                  double generated_cost_s, double budget_fraction, int32_t ramp_limit);
  // 1 when a camera between the two last real frames is found.
  int (*framegen_solve_camera)();
  // Seconds between the presented frames of a held plan.
  double (*framegen_present_interval)(double frame_interval_s, int32_t inbetween);
  // Holds blending off (1) or lets it run (0), in ring order when threaded.
  void (*framegen_set_blend_hold)(int32_t hold);
  // Switches the internal scale to a dynamic-resolution level; 0 when
  // refused or postponed. On the worker it runs for op 36, which meanwhile
  // answers the display geometry (gl_rt_dyn_step_display).
  int (*dynres_apply_scale)(int32_t level);
};
extern FramegenHooks framegen_hooks;
