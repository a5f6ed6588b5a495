// The launch decision: a written capture waits for the backend to be idle; a
// capture that would compile the same thing again is dropped and stretches
// the windows between autocaptures.
#include "overlay/autocompile_state.h"

namespace {

// Emulation thread only.
OverlayAutocompileSchedule schedule;

}  // namespace

OverlayAutocompileSchedule& overlay_autocompile_schedule() { return schedule; }

void overlay_autocompile_set_enabled(int32_t enabled) { overlay_autocompile_pipeline().enabled = enabled; }

void overlay_autocompile_queue(uint64_t digest, uint64_t frame) {
  schedule.pending_digest = digest;
  schedule.not_before_frame = frame;
  schedule.launch_failures = 0;
  overlay_autocompile_tick(frame);
}

void overlay_autocompile_tick(uint64_t frame) {
  OverlayAutocompileSchedule& s = schedule;
  const OverlayCompileBackend* backend = overlay_autocompile_backend();
  if (s.pending_digest == 0 || frame < s.not_before_frame || backend->busy()) return;
  const int64_t registered = overlay_autocompile_pipeline().ops.registered_count();
  if (s.pending_digest == s.last_launched_digest && registered == s.count_at_launch) {
    // The same capture and nothing new registered since: the run would be futile.
    ++s.futile_skips;
    if (s.multiplier <= 63) s.multiplier = s.multiplier * 2 > 64 ? 64 : s.multiplier * 2;
    s.window_frame = frame + uint64_t(s.multiplier) * 300;
    s.window_ms = overlay_autocompile_pipeline().ops.now_ms() + uint64_t(s.multiplier) * 5000;
  } else if (!backend->launch()) {
    ++s.launch_failures;
    s.not_before_frame = frame + (6 * s.launch_failures < 60 ? 6 * s.launch_failures : 60);
    return;
  } else {
    s.multiplier = 1;
    s.last_launched_digest = s.pending_digest;
    ++s.triggers;
    s.count_at_launch = registered;
  }
  s.pending_digest = 0;
  s.not_before_frame = 0;
  s.launch_failures = 0;
}

void overlay_autocompile_backoff(uint32_t* multiplier, uint32_t* futile_skips) {
  if (multiplier) *multiplier = schedule.multiplier;
  if (futile_skips) *futile_skips = schedule.futile_skips;
}

int32_t overlay_autocompile_pending() { return schedule.pending_digest != 0 ? 1 : 0; }

void overlay_autocompile_set_next_window(uint64_t frame, uint64_t ms) {
  schedule.window_frame = frame;
  schedule.window_ms = ms;
}

void overlay_autocompile_next_window(uint64_t* frame, uint64_t* ms) {
  if (frame) *frame = schedule.window_frame;
  if (ms) *ms = schedule.window_ms;
}
