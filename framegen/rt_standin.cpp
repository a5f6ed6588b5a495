// Neutral frame generation for threaded rendering until the real one lands:
// the switches are stored, the tick has no deadline, nothing is held back or
// late, and every planning question answers "no plan".
#include <atomic>

#include "framegen/framegen.h"
#include "render_gl/render_gl.h"

namespace {
// Set by the shell's frame callback, read by the render worker's planning.
std::atomic<double> guest_rate{0};
}  // namespace

// A guest rate of 1 Hz or less says nothing: the last real one stays.
void framegen_set_rates(double, double guest_hz) {
  if (guest_hz > 1) guest_rate.store(guest_hz, std::memory_order_relaxed);
}
double framegen_guest_rate() { return guest_rate.load(std::memory_order_relaxed); }

void frame_generation(int on) { gl_rt_set_frame_generation(on); }
void frame_generation_method(int method) { gl_rt_set_frame_generation_method(method); }
int dynres_set_frame_timing(int on) { return gl_rt_set_frame_timing(on); }
void dynres_get_frame_cost(RenderCostStats* out) { gl_rt_get_frame_cost(out); }

uint64_t framegen_rt_tick(void*, uint64_t) { return 0; }
void framegen_present_deferred_frame() {}
int framegen_late_tracker_step(FramegenLateTracker*, double, double, double) { return 0; }
uint64_t framegen_excluded_ns() { return 0; }
void framegen_close_command_list() {}
void framegen_trip(const char*) {}
void framegen_breaker_init(double, double, double) {}
int framegen_breaker_ready(double) { return 0; }
void framegen_ramp_cap(int32_t, double) {}
int32_t framegen_ramp_advance(double) { return 0; }
int framegen_ensure_surface(int32_t) { return 0; }
double framegen_cost_estimate(double, double) { return 0; }
int framegen_count_inbetween(double, double, double, double, double, int32_t) { return 0; }
int framegen_solve_camera() { return 0; }
