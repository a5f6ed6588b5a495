// Present planning: the display history, flip detection, the compatibility of
// the two real frames and the budget. Frame generation's own operations
// (breaker, cost estimate, in-between count, camera solve, tick) answer
// through its hooks table; any of them saying no ends the plan.
#include "render_gl/present_planning.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render_gl/hooks/framegen.h"
#include "render_gl/present_thread_gl.h"
#include "render_gl/render_gl.h"
#include "render_gl/render_ring.h"

namespace {

struct DisplayRect {
  int32_t x, y, w, h;
  bool same_place(const DisplayRect& o) const { return x == o.x && y == o.y; }
  bool operator==(const DisplayRect&) const = default;
};

constexpr int kHistory = 4;
constexpr double kBudgetFraction = 0.85;
constexpr double kDefaultGuestRate = 59.94;

struct PlanState {
  DisplayRect history[kHistory];
  int32_t history_count;
  bool flipped_once;
  DisplayRect last_flip;
  DisplayRect flip_before;  // the display of the flip before the last
  bool flip_before_known;
  uint32_t presents_since_flip;
  bool holding_frame;
  bool drawing_held;
  char message[96];
  PresentPlanStats stats;
};

PlanState plan;

DisplayRect display_of(int op, const void* record) {
  int32_t args[8];
  std::memcpy(args, static_cast<const uint8_t*>(record) + kPresentArgsOffset, sizeof(args));
  if (op == 31) return {args[0], args[1], args[2], args[3]};
  const int32_t wide = gl_wide_width();
  return {args[0], args[1], wide > 0 ? wide : 320, args[2]};
}

void note_history(const DisplayRect& r) {
  for (int i = 0; i < plan.history_count; ++i) {
    if (plan.history[i] == r) return;
    if (plan.history[i].same_place(r)) {
      plan.history[i] = r;
      return;
    }
  }
  if (plan.history_count == kHistory) {
    std::move(plan.history + 1, plan.history + kHistory, plan.history);
    plan.history_count -= 1;
  }
  plan.history[plan.history_count++] = r;
}

int end_plan(const char* message) {
  std::snprintf(plan.message, sizeof(plan.message), "%s", message);
  return 0;
}

}  // namespace

void gl_rt_plan_reset() { plan = PlanState{}; }

const char* gl_rt_plan_message() { return plan.message; }
int gl_rt_present_holding() { return plan.drawing_held ? 1 : 0; }
void gl_rt_plan_stats(PresentPlanStats* out) {
  if (out != nullptr) *out = plan.stats;
}

int gl_rt_plan_present(int op, const void* record, uint32_t size, PresentDispatch dispatch) {
  plan.message[0] = '\0';
  if ((op != 31 && op != 32) || record == nullptr || size < kPresentRecordHead) return end_plan("no present");
  const DisplayRect display = display_of(op, record);
  note_history(display);
  plan.presents_since_flip += 1;

  if (plan.flipped_once && display.same_place(plan.last_flip)) {
    plan.stats.duplicates += 1;
    // The held frame is still to come: this present is neither shown nor stale.
    if (plan.holding_frame) return 1;
    return end_plan("duplicate present");
  }
  if (plan.holding_frame) {
    framegen_hooks.framegen_present_deferred_frame();
    plan.holding_frame = false;
  }
  plan.stats.flips += 1;
  plan.stats.frames_per_flip = plan.flipped_once ? int32_t(std::min(plan.presents_since_flip, 4u)) : 1;
  plan.presents_since_flip = 0;
  plan.flip_before = plan.last_flip;
  plan.flip_before_known = plan.flipped_once;
  plan.last_flip = display;
  plan.flipped_once = true;
  framegen_hooks.framegen_close_command_list();

  if (!plan.flip_before_known) return end_plan("older list invalid");
  const DisplayRect& older = plan.flip_before;
  if (older.w != display.w || older.h != display.h) {
    std::snprintf(plan.message, sizeof(plan.message), "display size changed %dx%d@%d,%d -> %dx%d@%d,%d", older.w,
                  older.h, older.x, older.y, display.w, display.h, display.x, display.y);
    return 0;
  }
  const int32_t scale = gl_display_scale();
  if (scale <= 0) return end_plan("no scale");

  const double now_s = double(gl_now_ns()) * 1e-9;
  const double frame_interval = plan.stats.frames_per_flip / kDefaultGuestRate;
  RenderCostStats cost{};
  gl_rt_get_frame_cost(&cost);
  const double overhead = gl_present_overhead_s();
  const double real_cost = plan.stats.frames_per_flip * cost.smoothed_cost_s + overhead;
  const double budget = kBudgetFraction * frame_interval - real_cost - overhead;
  if (!framegen_hooks.framegen_ensure_surface(scale)) return end_plan("no generation surface");
  if (!framegen_hooks.framegen_breaker_ready(now_s)) return end_plan("breaker not ready");
  const double generated_cost = framegen_hooks.framegen_cost_estimate(now_s, budget) + overhead;
  const int count = framegen_hooks.framegen_count_inbetween(frame_interval, frame_interval, real_cost, generated_cost,
                                                            kBudgetFraction, 15);
  if (count <= 0) return end_plan("too expensive");
  if (!framegen_hooks.framegen_solve_camera()) return end_plan("no camera solution");

  // The real frame is drawn now and held; the tick shows it after the
  // in-between frames.
  plan.drawing_held = true;
  dispatch(op, record);
  plan.drawing_held = false;
  plan.holding_frame = true;
  plan.stats.plans += 1;
  plan.stats.held += 1;
  const uint64_t deadline = framegen_hooks.framegen_rt_tick(nullptr, gl_now_ns());
  gl_ring_lower_tick_deadline(deadline);
  return 1;
}
