/*
 * Ends a present: it draws the overlays into the window, serves shots, then either copies the
 * window into the held frame or swaps it. The overlay images come through a callback installed by
 * a setter. Overlays must be drawn first, so that the held frame includes them.
 */
#include <initializer_list>

#include "diag/frame_latency.h"
#include "render_gl/capture_shots.h"
#include "render_gl/gl_state.h"
#include "render_gl/present_held_frame.h"
#include "render_gl/present_planning.h"
#include "render_gl/present_probe_record.h"
#include "render_gl/present_state.h"
#include "render_gl/present_thread_gl.h"

namespace {

OverlaySource overlay_source;

void draw_overlays(int window_w, int window_h) {
  if (gl_objects.present_programs[0] == 0 || window_w <= 0 || window_h <= 0) return;
  // Later slots are drawn over earlier ones, so the menu ends up on top.
  for (OverlaySlot slot : {OverlaySlot::Text, OverlaySlot::Side, OverlaySlot::Toast, OverlaySlot::Menu}) {
    OverlayImage image{};
    if (!gl_overlay_image(slot, &image)) continue;
    const GlRect at = gl_overlay_placement(slot, window_w, window_h, image.w, image.h, image.slide);
    gl_draw_overlay_image(image.pixels, image.w, image.h, at.w, at.h, at.x, at.y, window_w, window_h);
  }
}

}  // namespace

void gl_set_overlay_source(OverlaySource source) { overlay_source = source; }

// False also when the source answers but leaves pixels null.
bool gl_overlay_source_image(OverlaySlot slot, OverlayImage* image) {
  return overlay_source != nullptr && overlay_source(slot, image) && image->pixels != nullptr;
}

int gl_present_end() {
  int w = 0, h = 0;
  gl_drawable_size(&w, &h);
  draw_overlays(w, h);
  ShotWindow window;
  window.width = w;
  window.height = h;
  window.read = gl_read_window_rgb;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl_serve_present_shots(gl_shot_settings(), window);
  // Frame generation shows this frame after its in-between frames.
  if (gl_rt_present_holding() && gl_hold_window_image()) return 1;
  // Reached only when nothing was to be held or the copy failed; a held frame adds nothing to the
  // swap timing.
  diag_latency_stamp(kLatencySwapBegin);
  const uint64_t start = gl_present_timing_start();
  const int swapped = gl_swap_window();
  gl_present_timing_add(start, &gl_present_timing.swap_ns, &gl_present_timing.swap_count);
  diag_latency_stamp(kLatencySwapEnd);
  return swapped;
}
