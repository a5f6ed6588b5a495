/*
 * Judges from periodic samples whether the program still makes progress, and decides when a stall
 * deserves a dump. Pushing a sample compares it with the one kHeartbeatSpan earlier and returns a
 * wedge class. The dump decision takes such a class, tracks one wedge from start to end and leaves
 * a pending request, which the caller must close by reporting success or failure. All state lives
 * in the structures the caller passes in.
 */
#include "diag/freeze_watchdog.h"

namespace {

constexpr uint64_t kStormReentriesPerFrame = 20000;
constexpr uint64_t kSlowFrames = 10;
// The counter must exceed this, so the 20th clear sample in a row ends a wedge.
constexpr uint32_t kClearSamplesToEnd = 19;

bool is_wedge_class(uint32_t wedge_class) {
  return wedge_class == kWedgeHard || wedge_class == kWedgeReentryStorm || wedge_class == kWedgeSlowFrames ||
         wedge_class == kWedgeSpin;
}

uint32_t classify(const HeartbeatSample& then, const HeartbeatSample& now, bool (*video_active)(uint32_t)) {
  // Tested first: it also keeps frames above zero for the division below.
  if (now.frame <= then.frame) return kWedgeHard;
  const uint64_t frames = now.frame - then.frame;
  // A counter that went backwards counts as no re-entries instead of wrapping to a huge number.
  const uint64_t reentries = now.reentry_blocks > then.reentry_blocks ? now.reentry_blocks - then.reentry_blocks : 0;
  // Whole-number division: over 10 frames, 200009 re-entries give 20000 and pass, 200010 give
  // 20001 and are a storm.
  if (reentries / frames > kStormReentriesPerFrame) return kWedgeReentryStorm;
  if (frames < kSlowFrames) return kWedgeSlowFrames;
  const bool progress = now.current_func != then.current_func || now.store_pc != then.store_pc ||
                        now.dirty_insns != then.dirty_insns;
  if (progress) return kWedgeNone;
  // An unchanged program position is excused while video plays; without a callback it counts as a
  // spin.
  if (video_active != nullptr && video_active(uint32_t(frames + 1))) return kWedgeNone;
  return kWedgeSpin;
}

}  // namespace

const char* diag_wedge_kind_name(uint32_t kind) {
  switch (kind) {
    case kWedgeHard: return "hard_freeze";
    case kWedgeReentryStorm: return "reentry_storm";
    case kWedgeSlowFrames: return "slow_frames";
    case kWedgeFatal: return "fatal";
    case kWedgeSpin: return "spin_freeze";
    default: return "unknown";
  }
}

uint32_t diag_heartbeat_push(HeartbeatRing& ring, const HeartbeatSample& sample, bool suspended,
                             bool (*video_active)(uint32_t)) {
  const uint32_t before = ring.count;
  const uint32_t now = ring.write;
  ring.samples[now] = sample;
  ring.write = (now + 1) % kHeartbeatSamples;
  // The sample is stored, but the zero count keeps later comparisons from reaching back across the
  // suspension.
  if (suspended) {
    ring.count = 0;
    return kWedgeNone;
  }
  if (ring.count < kHeartbeatSamples) ++ring.count;
  // Uses the count from before this push: the older sample exists only after kHeartbeatSpan
  // earlier ones.
  if (before < kHeartbeatSpan) return kWedgeNone;
  // Adding the ring size first keeps the unsigned subtraction from going below zero.
  const uint32_t then = (now + kHeartbeatSamples - kHeartbeatSpan) % kHeartbeatSamples;
  return classify(ring.samples[then], ring.samples[now], video_active);
}

bool diag_watchdog_should_dump(WatchdogDumpState& state, uint32_t wedge_class, bool fatal) {
  if (fatal) return false;
  if (wedge_class == kWedgeNone) {
    if (state.in_wedge && ++state.clear_streak > kClearSamplesToEnd) state.in_wedge = state.kind = state.clear_streak = 0;
    return false;
  }
  if (!is_wedge_class(wedge_class)) return false;
  state.clear_streak = 0;
  if (state.in_wedge) {
    // Only a soft wedge that turns into a hard freeze dumps again.
    if (wedge_class != kWedgeHard || state.kind == kWedgeHard) return false;
    state.kind = kWedgeHard;
  } else {
    state.in_wedge = 1;
    state.kind = wedge_class;
  }
  // Soft and hard wedges have separate allowances, so a dump of a slow spell does not use up the
  // one for a hard freeze.
  const int hard = state.kind == kWedgeHard ? 1 : 0;
  if (state.disabled[hard]) {
    ++state.suppressed;
    return false;
  }
  state.pending = state.kind;
  return true;
}

void diag_watchdog_dump_done(WatchdogDumpState& state, bool ok) {
  if (state.pending == 0) return;
  const int hard = state.pending == kWedgeHard ? 1 : 0;
  if (ok) {
    state.disabled[hard] = 1;
    ++state.written;
  } else {
    ++state.failed;
    // The third failure of a kind switches off its dumps for good.
    if (++state.failures[hard] > 2) state.disabled[hard] = 1;
    // Cleared so that the same wedge can try again.
    state.clear_streak = state.kind = state.in_wedge = 0;
  }
  state.pending = 0;
}
