// Frame generation and render passes: what other subsystems may use.
#pragma once

#include <cstdint>

// What the bus asks of render passes, and what the OpenGL renderer asks of
// frame generation (rescale programs, blending): the tables there.
#include "core/hooks/renderpass.h"
#include "render_gl/hooks/framegen.h"
#include "render_gl/frame_timing.h"

// Fills the renderer's table (render_gl/hooks/framegen.h) with frame
// generation's answers.
void framegen_install_hooks();

// The highest scale level; 0 or 1 while the scale is fixed.
int dynres_get_ceiling();
// Switches the internal scale to a level; 0 when refused (always, while the
// scale is fixed).
int dynres_apply_scale(int32_t level);

// Presentation-only temporal blending: between guest frames the OpenGL
// renderer presents blends of its last two captured pictures.
// on: blending asked for; the present rate (0: the host refresh) never falls
// below the guest rate; kind 0 linear, 1 change-adaptive, 2 hold.
void set_interpolation(int32_t on, double host_hz, double present_rate, double guest_rate, int32_t kind);
// 1 while blending is on and the shell does not hold it.
int framegen_blend_active();
void framegen_set_blend_hold(int32_t hold);

// Frame generation with threaded rendering (neutral until it lands).
void frame_generation(int on);
void frame_generation_method(int method);
// Switches frame-cost timing (frame marks and GPU queries); the previous value.
int dynres_set_frame_timing(int on);
void dynres_get_frame_cost(RenderCostStats* out);
// The render worker's tick: the next deadline in ns, 0 for none.
uint64_t framegen_rt_tick(void* user, uint64_t now_ns);
void framegen_present_deferred_frame();
// Whether a present came late against the slack of one and two guest frames
// (FramegenLateTracker: render_gl/hooks/framegen.h).
int framegen_late_tracker_step(FramegenLateTracker* tracker, double now_s, double slack1_s, double slack2_s);
void framegen_set_rates(double present_hz, double guest_hz);
double framegen_guest_rate();
uint64_t framegen_excluded_ns();
void framegen_close_command_list();
void framegen_trip(const char* reason);
void framegen_breaker_init(double hold_s, double max_hold_s, double retrip_window_s);
int framegen_breaker_ready(double t_s);
void framegen_ramp_cap(int32_t limit, double t_s);
int32_t framegen_ramp_advance(double t_s);
int framegen_ensure_surface(int32_t scale);
double framegen_cost_estimate(double t_s, double budget_s);
int framegen_count_inbetween(double frame_interval_s, double snapped_interval_s, double real_cost_s,
                             double generated_cost_s, double budget_fraction, int32_t ramp_limit);
int framegen_solve_camera();
