// Present planning for frame generation, on the render worker: at every
// present record, whether in-between frames are shown before the real frame.
#pragma once

#include <cstdint>

struct PresentPlanStats {
  uint64_t flips, duplicates, held, resets;
  // Trips sent to frame generation, and the same signals while it was idle.
  uint64_t trips, late_signals, backed_up_signals, overloaded;
  int32_t frames_per_flip;
};

// Frame generation's method: 0 geometry replay with a camera solve, 1 warp.
enum FrameGenMethod : int32_t { kFrameGenGeometry = 0, kFrameGenWarp = 1 };
void gl_rt_set_frame_generation_method(int32_t method);
int32_t gl_rt_frame_generation_method();
// From the frame boundary on the emulation thread: the guest ran late.
void gl_rt_plan_note_guest_late();

// The present records (ops 31 and 32) carry their present call's arguments
// at this offset, and how many at kPresentArgCountOffset.
constexpr uint32_t kPresentArgsOffset = 44;
constexpr uint32_t kPresentArgCountOffset = 76;
constexpr uint32_t kPresentRecordHead = 80;

using PresentDispatch = void (*)(int op, const void* record);

// Plans one present while frame generation is on; skip: the executor would
// drop this present as stale. 1: handled here (the real frame is held back
// for in-between frames, or a duplicate present while one is held); 0: no
// plan, and the caller presents or drops it as it would without frame
// generation. dispatch presents the record without a swap while a frame is
// being held.
int gl_rt_plan_present(int op, const void* record, uint32_t size, int skip, PresentDispatch dispatch);
// What frame generation's tick plays out while a real frame is held: the
// in-between frames from the two last closed lists, then the real frame.
struct FrameGenHeldPlan {
  int32_t count;  // in-between frames planned
  uint64_t present_ns;
  uint64_t frame_interval_ns;
  uint64_t present_interval_ns;  // spacing of the presented frames
  uint64_t first_inbetween_ns;   // when the first in-between frame is due
};
// Null while no real frame is held.
const FrameGenHeldPlan* gl_rt_held_plan();
// The tick showed the held frame itself: the next flip has none to show.
void gl_rt_plan_held_frame_shown();
// Shows a real frame still held back now (a flip, or the worker giving the
// context away); nothing when none is held.
void gl_rt_plan_present_held_frame();

// At the start of threaded rendering: no list valid, no flip seen, nothing
// captured.
void gl_rt_plan_reset();
// When the worker gives the context away mid-frame: the next present forgets
// the last flip and every list but the one being captured.
void gl_rt_plan_request_reset();
// Why the last plan ended ("" when it held a frame).
const char* gl_rt_plan_message();
// 1 while the real frame's present is being drawn for holding.
int gl_rt_present_holding();
void gl_rt_plan_stats(PresentPlanStats* out);
