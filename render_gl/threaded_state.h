// Threaded rendering's own state: the emulation thread's control values and
// copies, and the values the worker keeps while it executes records.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "gpu/backdrop_stretch.h"
#include "gpu/widescreen/ws_tags.h"
#include "render_gl/gl_wide.h"
#include "render_gl/render_gl.h"
#include "render_gl/render_ring.h"

// Op 33's widescreen inputs of the direct operations: flat backdrop, local
// view width, UI tags active, 2D frame and textured-edge scale.
constexpr int kRtWideStateWords = 5;

// Values the threaded operations answer without the context; refreshed from
// the renderer at every start and every hand-back.
struct RtEmulationCopies {
  int32_t scale;
  int32_t wide_width, wide_extension;
  bool wide_target;
  int32_t wide_keys[kWideSurfaceSlots];
  int32_t draw_left, draw_top, draw_right, draw_bottom;
  int32_t texture_filter;
  bool hd_upload;
};

struct RtControl {
  std::atomic<bool> active{false};
  uint16_t* snapshot;
  uint16_t* guest_vram;
  int32_t last_wide_state[kRtWideStateWords];
  RtEmulationCopies copies;
  std::atomic<uint64_t> presents{0};
};

// Touched only on the worker while threaded rendering runs (and on the
// emulation thread while it holds the context).
struct RtWorkerValues {
  int32_t prim_classified, prim_sprite_tagged, prim_backdrop_class;
  int32_t flat_backdrop, local_view_width, ui_tags_active;
  int32_t frame_2d, textured_edge_scale;
  // The display as op 36 recorded it, answered while that op runs.
  bool dyn_step_running;
  int32_t dyn_step_disabled, dyn_step_x, dyn_step_y, dyn_step_w, dyn_step_h;
  bool last_present_skipped;
  std::atomic<uint64_t> presents_stale{0};
  std::atomic<uint64_t> wide_triangle_recoveries{0};
};

extern RtControl rt_control;
extern RtWorkerValues rt_worker;

// Writes one record of fixed size; false when the ring refused it.
inline bool rt_write_record(uint16_t op, uint16_t flags, const void* payload, uint32_t bytes) {
  void* at = gl_ring_reserve(op, flags, bytes);
  if (at == nullptr) return false;
  std::memcpy(at, payload, bytes);
  gl_ring_commit();
  return true;
}

template <size_t N>
inline bool rt_record(uint16_t op, uint16_t flags, const int32_t (&words)[N]) {
  return rt_write_record(op, flags, words, uint32_t(N * 4));
}

// The same for values the caller has at hand: written straight into the
// ring, with no copy on the stack first (the draw proxies' per-call cost).
template <typename... Values>
[[gnu::always_inline]] inline bool rt_record_values(uint16_t op, uint16_t flags, Values... values) {
  auto* at = static_cast<int32_t*>(gl_ring_reserve(op, flags, uint32_t(sizeof...(Values) * 4)));
  if (at == nullptr) return false;
  int slot = 0;
  ((at[slot++] = int32_t(values)), ...);
  gl_ring_commit();
  return true;
}

// The producer's widescreen classification of a draw, for the worker's
// stretch decisions.
[[gnu::always_inline]] inline uint16_t rt_draw_flags() {
  if (rt_control.copies.wide_width <= 0 || !gl_backdrop_stretch_on) return 0;
  if (gl_backdrop_by_class) return uint16_t(1 + 4 * (gpu_ws_backdrop_class() & 3));
  return gpu_ws_is_sprite_tagged() ? 3 : 1;
}

// Makes vram the renderer's current view: the direct operations, the
// software rasteriser and the texture-pack code all read and write it.
void rt_set_vram_view(uint16_t* vram);
// Refreshes the emulation thread's copies from the renderer's own values.
void rt_refresh_copies();
// Resets the worker-side values for a new start.
void rt_reset_worker_values();
