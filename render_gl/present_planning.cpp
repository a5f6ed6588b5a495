// Present planning: the display history, flip detection, the compatibility of
// the two real frames and the budget. Frame generation's own operations
// (breaker, cost estimate, in-between count, camera solve, tick) answer
// through its hooks table; any of them saying no ends the plan.
#include "render_gl/present_planning.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render_gl/frame_capture.h"
#include "render_gl/hooks/framegen.h"
#include "render_gl/present_thread_gl.h"
#include "render_gl/render_gl.h"
#include "render_gl/render_ring.h"

namespace {

struct DisplayRect {
  int32_t x, y, w, h;
  bool same_place(const DisplayRect& o) const { return x == o.x && y == o.y; }
};

constexpr double kBudgetFraction = 0.85;
constexpr double kDefaultGuestRate = 59.94;
constexpr int32_t kRampLimit = 15;

struct PlanState {
  bool flipped_once;
  DisplayRect last_flip;
  uint32_t presents_since_flip;
  bool holding_frame;
  bool drawing_held;
  bool reset_requested;
  char message[96];
  PresentPlanStats stats;
};

PlanState plan;

DisplayRect display_of(int op, const void* record, int32_t extra[2]) {
  int32_t args[8];
  std::memcpy(args, static_cast<const uint8_t*>(record) + kPresentArgsOffset, sizeof(args));
  if (op == 31) {
    extra[0] = args[4];
    extra[1] = args[5];
    return {args[0], args[1], args[2], args[3]};
  }
  extra[0] = args[2];
  extra[1] = args[3];
  const int32_t wide = gl_wide_width();
  return {args[0], args[1], wide > 0 ? wide : 320, args[2]};
}

void describe(FrameGenCommandList& list, int op, const DisplayRect& r, const int32_t extra[2]) {
  list.display_x = r.x;
  list.display_y = r.y;
  list.display_w = r.w;
  list.display_h = r.h;
  list.wide = op == 32;
  list.wide_width = gl_wide_width();
  list.scale = gl_display_scale();
  list.extra_args[0] = extra[0];
  list.extra_args[1] = extra[1];
}

int end_plan(const char* message) {
  std::snprintf(plan.message, sizeof(plan.message), "%s", message);
  return 0;
}

// Whether in-between frames can be made from the two last closed lists.
int check_lists(const FrameGenCommandList& older, const FrameGenCommandList& newer) {
  if (!older.valid) return end_plan("older list invalid");
  if (!newer.valid) return end_plan("newer list invalid");
  if (older.display_w != newer.display_w || older.display_h != newer.display_h) {
    std::snprintf(plan.message, sizeof(plan.message), "display size changed %dx%d@%d,%d -> %dx%d@%d,%d",
                  older.display_w, older.display_h, older.display_x, older.display_y, newer.display_w,
                  newer.display_h, newer.display_x, newer.display_y);
    return 0;
  }
  if (older.wide_width != newer.wide_width) return end_plan("wide width changed");
  if (newer.scale <= 0) return end_plan("no scale");
  return 1;
}

}  // namespace

void gl_rt_plan_reset() {
  plan = PlanState{};
  gl_rt_capture_reset();
}

void gl_rt_plan_request_reset() { plan.reset_requested = true; }

const char* gl_rt_plan_message() { return plan.message; }
int gl_rt_present_holding() { return plan.drawing_held ? 1 : 0; }
void gl_rt_plan_stats(PresentPlanStats* out) {
  if (out != nullptr) *out = plan.stats;
}

int gl_rt_plan_present(int op, const void* record, uint32_t size, PresentDispatch dispatch) {
  plan.message[0] = '\0';
  if ((op != 31 && op != 32) || record == nullptr || size < kPresentRecordHead) return end_plan("no present");
  int32_t extra[2];
  const DisplayRect display = display_of(op, record, extra);
  if (plan.reset_requested) {
    // The context went away mid-plan: only the list being captured survives.
    for (int age = 1; age < kFrameGenLists; ++age) gl_rt_capture_list(age).valid = false;
    plan.flipped_once = false;
    plan.reset_requested = false;
    plan.stats.resets += 1;
  }
  gl_rt_capture_note_display(display.x, display.y, display.w, display.h);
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
  plan.last_flip = display;
  plan.flipped_once = true;
  describe(gl_rt_capture_list(0), op, display, extra);
  framegen_hooks.framegen_close_command_list();

  FrameGenCommandList& newer = gl_rt_capture_list(1);
  if (newer.valid && !(newer.display_x == display.x && newer.display_y == display.y))
    return end_plan("newer list is another buffer");
  if (!check_lists(gl_rt_capture_list(2), newer)) return 0;

  const double now_s = double(gl_now_ns()) * 1e-9;
  const double frame_interval = plan.stats.frames_per_flip / kDefaultGuestRate;
  RenderCostStats cost{};
  gl_rt_get_frame_cost(&cost);
  const double overhead = gl_present_overhead_s();
  const double real_cost = plan.stats.frames_per_flip * cost.smoothed_cost_s + overhead;
  const double budget = kBudgetFraction * frame_interval - real_cost - overhead;
  if (!gl_high_resolution_windows() && !framegen_hooks.framegen_ensure_surface(newer.scale))
    return end_plan("no generation surface");
  if (!framegen_hooks.framegen_breaker_ready(now_s)) return end_plan("breaker not ready");
  const double generated_cost = framegen_hooks.framegen_cost_estimate(now_s, budget) + overhead;
  const int count = framegen_hooks.framegen_count_inbetween(frame_interval, frame_interval, real_cost, generated_cost,
                                                            kBudgetFraction, kRampLimit);
  if (count <= 0) return end_plan("too expensive");
  if (!framegen_hooks.framegen_solve_camera()) return end_plan("no camera solution");

  // The real frame is drawn now and held; the tick shows it after the
  // in-between frames.
  plan.drawing_held = true;
  dispatch(op, record);
  plan.drawing_held = false;
  plan.holding_frame = true;
  plan.stats.held += 1;
  gl_ring_lower_tick_deadline(framegen_hooks.framegen_rt_tick(nullptr, gl_now_ns()));
  return 1;
}
