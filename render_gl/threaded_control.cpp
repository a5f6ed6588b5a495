// Threaded rendering's start and stop, the frame boundary, the record-or-run
// gate and the barrier that hands the context to the emulation thread.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/hooks/netplay.h"
#include "core/timing/event_scheduler.h"
#include "gpu/backdrop_stretch.h"
#include "gpu/backend.h"
#include "gpu/display.h"
#include "gpu/hooks/hdtex.h"
#include "gpu/soft_raster_api.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "gpu/widescreen/ws_tags.h"
#include "render_gl/frame_timing.h"
#include "render_gl/gl_backend_ops.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_state.h"
#include "render_gl/hooks/framegen.h"
#include "render_gl/hooks/hdtex.h"
#include "render_gl/present_planning.h"
#include "render_gl/present_thread_gl.h"
#include "render_gl/threaded.h"
#include "render_gl/threaded_state.h"

RtControl rt_control;
RtWorkerValues rt_worker;

namespace {

// 1024 by 512 pixels of 16 bits come to 1,048,576 bytes, the size of both the game's video memory
// and the snapshot.
constexpr size_t kVramBytes = 1024 * 512 * 2;

bool rt_on() { return rt_control.active.load(std::memory_order_relaxed); }

// Emulation thread: the frame boundaries' present times for frame generation.
FramegenLateTracker late_tracker;

bool hd_texture_mode() { return gl_hdtex_hooks.hdtex_mode_on() != 0; }

// Whether the worker may own the context: the direct renderer draws on the
// GPU alone, nothing reads its frames back on the emulation thread and no
// upload of HD-texture mode is half done.
bool rt_eligible() {
  return gl_active() && gl_coh.display_24bit == 0 && !gl_coh.dual_raster &&
         !(hd_texture_mode() && rt_control.copies.hd_upload) && !gpu_display_is_24bit() &&
         !framegen_hooks.framegen_blend_active() && psx_scheduler.renderpass_active == 0 &&
         !netplay_hooks.shell_netplay_active() && gpu_renderer_type() == kGpuRendererOpenGL;
}

// In HD-texture mode the texture-pack code reads the game's video memory as
// the worker left it.
void copy_snapshot_back() {
  // Callers first take the context from the worker or stop it, so the snapshot is at rest while it
  // is copied.
  if (hd_texture_mode()) std::memcpy(rt_control.guest_vram, rt_control.snapshot, kVramBytes);
}

// The emulation thread holds the context and the mode is eligible again.
void hand_back() {
  RtControl& rt = rt_control;
  // The release comes last. Until then the worker draws nothing, so the snapshot can be
  // overwritten, the view moved and the renderer's state read into the copies without a race.
  std::memcpy(rt.snapshot, rt.guest_vram, kVramBytes);
  rt_set_vram_view(rt.snapshot);
  rt_refresh_copies();
  gl_rt_release();
}

// The widescreen inputs of the direct operations travel as op 33 when they
// change, so the worker sees them as they were at each record and never
// reads the GPU emulation's state, which runs ahead of it.
void note_wide_state() {
  RtControl& rt = rt_control;
  // The order of these words is the payload order that op 33 unpacks by slot on the worker.
  const int32_t now[kRtWideStateWords] = {gpu_ws_flat_backdrop() ? 1 : 0, gpu_local_viewport_render_width(),
                                          gpu_ws_ui_tags_active() ? 1 : 0, gpu_ws_frame_is_2d() ? 1 : 0,
                                          gpu_ws_textured_edge_scale()};
  // Start fills the last state with -1, which the 0 or 1 flags cannot equal, so the first call
  // after a start writes the record.
  if (std::equal(now, now + kRtWideStateWords, rt.last_wide_state)) return;
  std::copy(now, now + kRtWideStateWords, rt.last_wide_state);
  rt_record(33, 0, now);
}

}  // namespace

// The renderer, the software rasteriser and the texture-pack code are each given the pointer. They
// have to move together, and before the buffer they leave is freed.
void rt_set_vram_view(uint16_t* vram) {
  gl_draw.vram_buffer = vram;
  gpu_soft_set_vram(vram);
  hdtex_hooks.hdtex_attach_vram(vram);
}

// Reads the direct renderer's own state, so it runs while the worker does not: before the ring
// starts, or while this thread still holds the context.
void rt_refresh_copies() {
  RtEmulationCopies& c = rt_control.copies;
  c.scale = gl_get_scale();
  c.wide_width = gl_wide.width;
  c.wide_extension = gl_wide.extension;
  c.wide_target = gl_wide.current >= 0;
  // A slot without a framebuffer is stored as -1, the value the proxies search for when they need
  // a free slot.
  for (int i = 0; i < kWideSurfaceSlots; ++i)
    c.wide_keys[i] = gl_wide.surfaces[i].framebuffer != 0 ? gl_wide.surfaces[i].key : -1;
  gl_get_draw_area(&c.draw_left, &c.draw_top, &c.draw_right, &c.draw_bottom);
  c.texture_filter = gl_get_texture_filter();
}

// The count of wide triangle recoveries is left alone, so it carries on over a stop and a new
// start.
void rt_reset_worker_values() {
  RtWorkerValues& w = rt_worker;
  w.prim_classified = w.prim_sprite_tagged = w.prim_backdrop_class = 0;
  w.flat_backdrop = w.local_view_width = w.ui_tags_active = 0;
  w.frame_2d = w.textured_edge_scale = 0;
  w.dyn_step_running = false;
  w.last_present_skipped = false;
  w.presents_stale.store(0, std::memory_order_relaxed);
}

int gl_rt_start(int max_frames) { return gl_rt_start_sized(max_frames, kRenderRingSize); }

int gl_rt_start_sized(int max_frames, uint64_t ring_size) {
  RtControl& rt = rt_control;
  // A second start keeps the running ring, whatever frame limit or size it asks for.
  if (rt_on()) return 1;
  if (gl_device.context == nullptr || !gl_device.pipeline_ready || gl_vram_view() == nullptr || !rt_eligible())
    return 0;
  auto* snapshot = static_cast<uint16_t*>(std::malloc(kVramBytes));
  if (snapshot == nullptr) return 0;
  SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
  // The worker starts from complete GL state.
  gl_flush_batches(kSiteControls);
  // Batches and changed video memory go to the GPU before the snapshot is taken, while the context
  // is still on this thread.
  gl_upload_dirty_vram();
  uint16_t* guest = gl_vram_view();
  std::memcpy(snapshot, guest, kVramBytes);
  rt.snapshot = snapshot;
  rt.guest_vram = guest;
  std::fill(rt.last_wide_state, rt.last_wide_state + kRtWideStateWords, -1);
  rt_refresh_copies();
  rt_reset_worker_values();
  rt.presents.store(0, std::memory_order_relaxed);
  rt_set_vram_view(snapshot);
  // Set before the ring starts, so whatever the worker's first callbacks reach finds the mode on.
  // A failed start clears it again below.
  rt.active.store(true, std::memory_order_relaxed);
  gl_rt_plan_reset();
  late_tracker = FramegenLateTracker{};
  // Its refusal only leaves the swaps on the worker.
  gl_present_thread_bring_up();

  RenderRingConfig config;
  config.size = ring_size;
  // A request for 0 frames becomes 1 and one for 20 becomes 8.
  config.max_frames = std::clamp(max_frames, 1, kRenderFramesMax);
  config.execute = gl_rt_execute;
  config.bind_context = gl_rt_bind_context;
  config.tick = framegen_hooks.framegen_rt_tick;
  if (gl_ring_start(&config)) {
    gpu_reselect_gl_backend();
    return 1;
  }
  // A failed start is undone here. The view returns to the game's memory before the snapshot is
  // freed, so the view's users keep no pointer into it.
  gl_present_thread_shutdown();
  rt.active.store(false, std::memory_order_relaxed);
  rt_set_vram_view(guest);
  std::free(snapshot);
  rt.snapshot = nullptr;
  return 0;
}

void gl_rt_stop() {
  RtControl& rt = rt_control;
  if (!rt_on()) return;
  // Tells which copy is newer. If this thread held the context, the barrier has already copied the
  // snapshot back and the game may have written since; a second copy would overwrite those writes.
  const bool held = gl_rt_held() != 0;
  gl_ring_stop();
  gl_present_thread_shutdown();
  if (!held) copy_snapshot_back();
  rt.active.store(false, std::memory_order_relaxed);
  rt_set_vram_view(rt.guest_vram);
  std::free(rt.snapshot);
  rt.snapshot = nullptr;
  gpu_reselect_gl_backend();
}

int gl_rt_active() { return rt_on() ? 1 : 0; }

void gl_rt_frame_boundary() {
  if (!rt_on()) return;
  const double rate = framegen_hooks.framegen_guest_rate();
  // At a rate of 60 the tracker gets a frame period of about 16.7 ms and a limit of about 33.3 ms.
  // Rates of 1 or less, zero included, skip the division.
  if (gl_rt_frame_generation_on() && rate > 1) {
    const double now_s = double(gl_now_ns()) * 1e-9;
    if (framegen_hooks.framegen_late_tracker_step(&late_tracker, now_s, 1 / rate, 2 / rate))
      gl_rt_plan_note_guest_late();
  }
  // A display that left 24-bit mode ends the renderer's latched mode here,
  // so this boundary already finds the mode eligible.
  if (gl_rt_held() && !gpu_display_is_24bit()) gl_sync_24bit_display_mode();
  const bool eligible = rt_eligible();
  if (gl_rt_held() && eligible) {
    // The context changes sides at most once per boundary. When holding and eligibility already
    // agree, neither branch runs.
    hand_back();
  } else if (!gl_rt_held() && !eligible) {
    gl_sync_render_thread("ineligible");
  }
  // Held is asked again because the branches above may have changed it: a boundary that just
  // handed the context back writes the mark, one that just took it does not. The mark goes in
  // before the ring closes the frame it measures.
  if (!gl_rt_held() && (gl_rt_frame_timing_on() || gl_rt_frame_generation_on())) rt_record(kOpFrameMark, 0, {0});
  gl_ring_end_frame();
}

int gl_rt_should_record() {
  // On the worker this answers 0, which is what makes a replayed operation run directly instead of
  // being recorded again.
  if (!rt_on() || gl_on_render_thread() || gl_rt_held()) return 0;
  if (gpu_display_is_24bit()) {
    gl_sync_render_thread("depth24");
    return 0;
  }
  // Op 33 is written here, ahead of the record the caller is about to write, so the worker has the
  // new values when it reaches that record. Ask this right before writing.
  if (rt_control.copies.wide_width > 0) note_wide_state();
  return 1;
}

void gl_sync_render_thread(const char* name) {
  // Repeated calls cost nothing once the context is held, so entry points may take the barrier
  // without checking first.
  if (!rt_on() || gl_on_render_thread() || gl_rt_held()) return;
  // The worker must have given up the context before its snapshot is copied back, and the copy
  // must be done before the view moves to the game's memory.
  gl_rt_acquire(name);
  copy_snapshot_back();
  rt_set_vram_view(rt_control.guest_vram);
}

// Runs twice for a recorded recovery: the emulation thread writes op 29, then the worker comes
// back here, is told not to record and counts it if a wide surface is current.
void gl_count_wide_triangle_recovery(int recovery) {
  if (gl_rt_should_record()) {
    rt_record(29, 0, {recovery});
  } else if (recovery != 0 && gl_active() && gl_wide.current >= 0) {
    rt_worker.wide_triangle_recoveries.fetch_add(1, std::memory_order_relaxed);
  }
}

uint64_t gl_wide_triangle_recovery_count() {
  return rt_worker.wide_triangle_recoveries.load(std::memory_order_relaxed);
}

bool gl_rt_wide_surface_recorded(int32_t key) {
  const int32_t* keys = rt_control.copies.wide_keys;
  return rt_control.copies.wide_width > 0 && std::find(keys, keys + kWideSurfaceSlots, key) != keys + kWideSurfaceSlots;
}

// The worker's answer is valid while one record executes. Header flags of 11, binary 1011, unpack
// to classified 1, sprite tag 1 and class 2; an unclassified record answers 0.
int gl_rt_ws_backdrop_class() {
  if (!gl_on_render_thread()) return gpu_ws_backdrop_class();
  return rt_worker.prim_classified ? rt_worker.prim_backdrop_class : 0;
}

int gl_rt_ws_sprite_tagged() {
  if (!gl_on_render_thread()) return gpu_ws_is_sprite_tagged();
  return rt_worker.prim_classified ? rt_worker.prim_sprite_tagged : 0;
}

int gl_rt_ws_flat_backdrop() { return gl_on_render_thread() ? rt_worker.flat_backdrop : gpu_ws_flat_backdrop(); }

int gl_rt_ws_ui_tags_active() {
  return gl_on_render_thread() ? rt_worker.ui_tags_active : gpu_ws_ui_tags_active();
}

// Op 33 carries the view's width rather than a flag, so on the worker any width above 0 means on.
bool gl_rt_ws_local_view_on() {
  return gl_on_render_thread() ? rt_worker.local_view_width > 0 : ws_local_viewport_on();
}

bool gl_rt_dyn_step_display(DisplayGeometry* out) {
  const RtWorkerValues& w = rt_worker;
  // On false the caller's geometry is left untouched.
  if (!gl_on_render_thread() || !w.dyn_step_running) return false;
  *out = DisplayGeometry{};
  out->disabled = uint32_t(w.dyn_step_disabled);
  out->vram_x = w.dyn_step_x;
  out->vram_y = w.dyn_step_y;
  out->width = w.dyn_step_w;
  out->height = w.dyn_step_h;
  return true;
}

bool gl_rt_ws_frame_is_2d() { return gl_on_render_thread() ? rt_worker.frame_2d != 0 : gpu_ws_frame_is_2d() != 0; }

int32_t gl_rt_ws_textured_edge_scale() {
  return gl_on_render_thread() ? rt_worker.textured_edge_scale : gpu_ws_textured_edge_scale();
}
