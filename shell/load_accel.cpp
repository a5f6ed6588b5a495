/*
 * Decides frame by frame whether the guest runs accelerated around disc loading. A run of loading
 * frames must reach a minimum length first, and a release countdown carries acceleration on after
 * loading stops. Both counters sit in one file-level state, so the step counts its own calls as
 * frames. The logged copies there keep the ring to frames where something changed.
 */
#include "shell/load_accel.h"

#include <algorithm>

#include "shell/debug_rings.h"

namespace {

constexpr uint32_t kLongestRun = 0x100000;
constexpr uint32_t kFramesBeforeAccelerating = 3;

struct LoadAccelState {
  uint32_t run = 0;  // loading frames in a row
  uint32_t release_left = 0;
  bool accelerating = false;
  bool logged_disc_read = false;
  bool logged_loading = false;
  bool logged_accelerating = false;
};
LoadAccelState state;

void log_transition(const LoadAccelFrame& frame, uint32_t host_frame, uint32_t ticks_ms) {
  if (frame.disc_read == state.logged_disc_read && frame.loading == state.logged_loading &&
      state.accelerating == state.logged_accelerating)
    return;
  state.logged_disc_read = frame.disc_read;
  state.logged_loading = frame.loading;
  state.logged_accelerating = state.accelerating;
  LoadTransitionEntry entry{};
  entry.frame = host_frame;
  entry.ticks_ms = ticks_ms;
  entry.loading_run = static_cast<uint16_t>(std::min<uint32_t>(state.run, 0xFFFF));
  entry.disc_read_active = frame.disc_read ? 1 : 0;
  entry.loading = frame.loading ? 1 : 0;
  entry.accelerating = state.accelerating ? 1 : 0;
  shell_load_transition_ring().record(entry);
}

}  // namespace

bool shell_load_accel_step(const LoadAccelPolicy& policy, const LoadAccelFrame& frame, uint32_t host_frame,
                           uint32_t ticks_ms) {
  if (!policy.on) {
    state.run = 0;
    state.release_left = 0;
    state.accelerating = false;
  } else if (frame.loading) {
    // Tested before the count goes up: runs of 0, 1 and 2 stay at normal speed, and the fourth
    // loading frame accelerates. A release still counting down skips that wait.
    const bool long_enough = state.run >= kFramesBeforeAccelerating;
    state.run = std::min(state.run + 1, kLongestRun);
    state.accelerating = long_enough || state.release_left > 0;
    if (state.accelerating) state.release_left = policy.release_frames;
  } else {
    state.run = 0;
    state.accelerating = state.release_left > 0;
    if (state.release_left > 0) --state.release_left;
  }
  // Applies even with the policy off, and arms no release.
  if (frame.boot_skip_pending) state.accelerating = true;
  log_transition(frame, host_frame, ticks_ms);
  return state.accelerating;
}

void shell_load_accel_reset() { state = LoadAccelState{}; }
