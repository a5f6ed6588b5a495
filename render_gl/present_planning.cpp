// Present planning: the display history, flip detection, the compatibility of
// the two real frames and the budget. Frame generation's own operations
// (breaker, cost estimate, in-between count, camera solve, tick) answer
// through its hooks table; any of them saying no ends the plan.
#include "render_gl/present_planning.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "render_gl/frame_capture.h"
#include "render_gl/gl_wide.h"
#include "render_gl/hooks/framegen.h"
#include "render_gl/present_thread_gl.h"
#include "render_gl/render_gl.h"
#include "render_gl/render_ring.h"
#include "render_gl/threaded_state.h"
#include "render_gl/warp_capture.h"

namespace {

struct DisplayRect {
  int32_t x, y, w, h;
  // Only the origin is compared; a present at the same origin with another size still counts as
  // the same place.
  bool same_place(const DisplayRect& o) const { return x == o.x && y == o.y; }
};

constexpr double kBudgetFraction = 0.85;
constexpr double kDefaultGuestRate = 59.94;
constexpr uint64_t kRecentNs = 500'000'000;
constexpr double kWarpCheapGpuS = 0.003;

struct PlanState {
  bool flipped_once;
  DisplayRect last_flip;
  uint32_t presents_since_flip;
  bool holding_frame;
  FrameGenHeldPlan held;
  bool drawing_held;
  bool reset_requested;
  // -1 matches no method, so the first plan that gets that far sets up the breaker.
  int32_t breaker_method = -1;
  uint64_t stall_at_last_present_ns;
  char message[96];
  PresentPlanStats stats;
};

PlanState plan;
std::atomic<int32_t> generation_method{kFrameGenGeometry};
std::atomic<int32_t> guest_late{0};

// Reads eight arguments, bytes 44 to 75 of the record, which the size check in gl_rt_plan_present
// covers. Op 31 gives x, y, width and height. For op 32 the width is worked out from the wide
// plane: 428 columns with 54 on each side leave 320.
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
  // The wide plane shows the display at its native width between margins.
  const int32_t native = gl_wide.width - 2 * gl_wide.extension;
  return {args[0], args[1], native > 0 ? native : 320, args[2]};
}

void describe(FrameGenCommandList& list, int op, const DisplayRect& r, const int32_t extra[2]) {
  list.display_x = r.x;
  list.display_y = r.y;
  list.display_w = r.w;
  list.display_h = r.h;
  list.wide = op == 32;
  list.wide_width = gl_wide.width;
  list.wide_extension = gl_wide.extension;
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
  // Only the sizes must agree, as two display buffers lie at different origins.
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

// Producer stalls since the last present: the worker fell behind.
uint64_t stall_since_last_present() {
  RenderThreadStats ring{};
  gl_ring_get_stats(&ring);
  const uint64_t stall = ring.backpressure_ns + ring.ring_full_ns;
  // A total below the stored one counts as no stall, since the unsigned subtraction would wrap.
  const uint64_t since = stall >= plan.stall_at_last_present_ns ? stall - plan.stall_at_last_present_ns : 0;
  plan.stall_at_last_present_ns = stall;
  return since;
}

// Signs that generation costs the real frames their time trip it, but only
// while it has been generating; otherwise they are only counted. Returns
// whether the frame counts as overloaded.
bool note_trips(int skip, uint64_t stall_ns, double guest_rate, double now_s) {
  const uint64_t now = gl_now_ns();
  const uint64_t last = framegen_hooks.framegen_last_generated_ns();
  // True when a frame was generated within the last half second. A time at or past now counts as
  // recent, which keeps the unsigned subtraction from wrapping.
  const bool recent = last != 0 && (last >= now || now - last < kRecentNs);
  // The exchange takes the signal, so several late reports between two checks count once. Warp
  // frames below 3 ms of GPU time are not blamed for it.
  if (guest_late.exchange(0, std::memory_order_relaxed)) {
    const bool cheap_warp = gl_rt_frame_generation_method() == kFrameGenWarp &&
                            framegen_hooks.framegen_last_generated_gpu_s() < kWarpCheapGpuS;
    if (recent && !cheap_warp) {
      framegen_hooks.framegen_trip("guest late");
      plan.stats.trips += 1;
    } else {
      plan.stats.late_signals += 1;
    }
  }
  // At 2 frames per flip and 60 Hz the limit is 2 x 0.25 / 60, about 8.3 ms of stall.
  if (double(stall_ns) * 1e-9 > plan.stats.frames_per_flip * 0.25 / guest_rate) {
    if (recent) {
      framegen_hooks.framegen_trip("queue backed up");
      plan.stats.trips += 1;
    } else {
      plan.stats.backed_up_signals += 1;
    }
  }
  // A present that would be dropped as stale counts as overload only while frames are being
  // generated; the ramp is then capped at 0.
  if (!recent || !skip) return false;
  framegen_hooks.framegen_ramp_cap(0, now_s);
  plan.stats.overloaded += 1;
  return true;
}

void init_breaker_for_method() {
  const int32_t method = gl_rt_frame_generation_method();
  if (method == plan.breaker_method) return;
  if (method == kFrameGenWarp)
    framegen_hooks.framegen_breaker_init(0.1, 1.0, 1.0);
  else
    framegen_hooks.framegen_breaker_init(0.5, 8.0, 2.0);
  plan.breaker_method = method;
}

}  // namespace

void gl_rt_set_frame_generation_method(int32_t method) {
  generation_method.store(method == kFrameGenWarp ? kFrameGenWarp : kFrameGenGeometry, std::memory_order_relaxed);
}
int32_t gl_rt_frame_generation_method() { return generation_method.load(std::memory_order_relaxed); }
void gl_rt_plan_note_guest_late() { guest_late.store(1, std::memory_order_relaxed); }

// Statistics, message, held plan and breaker method go too; the chosen method and a pending late
// signal stay, being kept outside the plan.
void gl_rt_plan_reset() {
  plan = PlanState{};
  gl_rt_capture_reset();
}

// Only sets a mark; the lists and the last flip are dropped when the next present is planned,
// before it is compared with that flip.
void gl_rt_plan_request_reset() { plan.reset_requested = true; }

const char* gl_rt_plan_message() { return plan.message; }
const FrameGenHeldPlan* gl_rt_held_plan() { return plan.holding_frame ? &plan.held : nullptr; }
void gl_rt_plan_held_frame_shown() { plan.holding_frame = false; }
void gl_rt_plan_present_held_frame() {
  if (!plan.holding_frame) return;
  framegen_hooks.framegen_present_deferred_frame();
  plan.holding_frame = false;
}
int gl_rt_present_holding() { return plan.drawing_held ? 1 : 0; }
void gl_rt_plan_stats(PresentPlanStats* out) {
  if (out != nullptr) *out = plan.stats;
}

// A present at the last flip's origin ends early. A flip shows any older held frame, closes the
// command list and runs the checks in turn; the first refusal returns 0 with its message. Only
// when all pass is the real frame drawn for holding and handed to the tick.
int gl_rt_plan_present(int op, const void* record, uint32_t size, int skip, PresentDispatch dispatch) {
  plan.message[0] = '\0';
  if ((op != 31 && op != 32) || record == nullptr || size < kPresentRecordHead) return end_plan("no present");
  // Taken before the duplicate test, so the stored total moves on at duplicates too and a flip
  // sees only the stall since the previous present.
  const uint64_t stall_ns = stall_since_last_present();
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
  // Counted before the test below, so a flip includes itself: flip, duplicate, flip gives 2 frames
  // per flip.
  plan.presents_since_flip += 1;

  if (plan.flipped_once && display.same_place(plan.last_flip)) {
    plan.stats.duplicates += 1;
    // The held frame is still to come: this present is neither shown nor stale.
    if (plan.holding_frame) return 1;
    return end_plan("duplicate present");
  }
  // The older frame must be presented before this one is drawn or planned.
  gl_rt_plan_present_held_frame();
  plan.stats.flips += 1;
  plan.stats.frames_per_flip = plan.flipped_once ? int32_t(std::min(plan.presents_since_flip, 4u)) : 1;
  plan.presents_since_flip = 0;
  plan.last_flip = display;
  plan.flipped_once = true;
  // The open list gets its display before it is closed; after the close it is looked up as list 1.
  describe(gl_rt_capture_list(0), op, display, extra);
  framegen_hooks.framegen_close_command_list();

  FrameGenCommandList& newer = gl_rt_capture_list(1);
  if (newer.valid && !(newer.display_x == display.x && newer.display_y == display.y))
    return end_plan("newer list is another buffer");
  const double now_s = double(gl_now_ns()) * 1e-9;
  const double rate = framegen_hooks.framegen_guest_rate();
  const double guest_rate = rate > 1 ? rate : kDefaultGuestRate;
  const bool overloaded = note_trips(skip, stall_ns, guest_rate, now_s);
  init_breaker_for_method();
  if (!check_lists(gl_rt_capture_list(2), newer)) return 0;

  const double frame_interval = plan.stats.frames_per_flip / guest_rate;
  RenderCostStats cost{};
  gl_rt_get_frame_cost(&cost);
  const double overhead = gl_present_overhead_s();
  const double real_cost = plan.stats.frames_per_flip * cost.smoothed_cost_s + overhead;
  // With 2 frames per flip at 60 Hz, 5 ms a frame and 1 ms of overhead, 0.85 x 33.3 - 11 - 1
  // leaves about 16.3 ms. The second overhead is the generated frame's own.
  const double budget = kBudgetFraction * frame_interval - real_cost - overhead;
  if (!gl_high_resolution_windows() && !framegen_hooks.framegen_ensure_surface(newer.scale))
    return end_plan("no generation surface");
  if (overloaded) return end_plan("overloaded");
  if (!framegen_hooks.framegen_breaker_ready(now_s)) return end_plan("breaker not ready");
  const double generated_cost = framegen_hooks.framegen_cost_estimate(now_s, budget) + overhead;
  const int32_t ramp_limit = framegen_hooks.framegen_ramp_advance(now_s);
  const int count = framegen_hooks.framegen_count_inbetween(frame_interval, frame_interval, real_cost, generated_cost,
                                                            kBudgetFraction, ramp_limit);
  if (count <= 0) return end_plan("too expensive");
  // Asked last, so the camera is solved only when at least one in-between frame is affordable.
  if (!framegen_hooks.framegen_solve_camera()) return end_plan("no camera solution");

  // The real frame is drawn now and held; the tick shows it after the
  // in-between frames.
  plan.drawing_held = true;
  // The flag is up only around this call; left set, later presents would be kept instead of
  // swapped.
  dispatch(op, record);
  plan.drawing_held = false;
  if (gl_rt_frame_generation_method() == kFrameGenWarp)
    gl_rt_warp_capture(op == 32, display.x, display.y, display.w, display.h);
  // Read again after the drawing, so the first in-between frame is due one present interval after
  // the real frame was drawn.
  const uint64_t now = gl_now_ns();
  const double present_interval = framegen_hooks.framegen_present_interval(frame_interval, count);
  plan.held = FrameGenHeldPlan{count, now, uint64_t(frame_interval * 1e9), uint64_t(present_interval * 1e9), 0};
  plan.held.first_inbetween_ns = now + plan.held.present_interval_ns;
  plan.holding_frame = true;
  plan.stats.held += 1;
  // The tick runs once right away and its result goes to the ring as a deadline. This needs
  // holding_frame set, or gl_rt_held_plan would return null.
  gl_ring_lower_tick_deadline(framegen_hooks.framegen_rt_tick(nullptr, gl_now_ns()));
  // A held frame counts as shown: the next present may be dropped again.
  rt_worker.prim_classified = 0;
  rt_worker.last_present_skipped = false;
  return 1;
}
