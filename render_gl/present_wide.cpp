/*
 * Shows a rectangle of a native-wide surface, found by using x as its key. While calls are being
 * recorded, the request is recorded instead, and is run directly only if recording fails. The
 * direct path first flushes pending drawing, then skips an unchanged picture, and otherwise
 * refreshes the centre and presents, blended or plain. False means that no wide surface could be
 * shown.
 */
#include <algorithm>

#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_local_viewport.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface_reads.h"
#include "render_gl/gl_wide.h"
#include "render_gl/present_state.h"
#include "render_gl/render_gl.h"

namespace {

// Batch-flush sites of a native-wide present.
constexpr int32_t kSiteWidePresentFlat = 10253;
constexpr int32_t kSiteWidePresentTextured = 10254;

GlWideSurface* surface_with_key(int32_t key) {
  for (GlWideSurface& s : gl_wide.surfaces)
    if (s.framebuffer != 0 && s.key == key) return &s;
  return nullptr;
}

}  // namespace

bool gl_present_wide_display(int32_t x, int32_t y, int32_t height, int32_t smooth) {
  if (!gl_active()) return false;
  if (gl_rt_should_record()) {
    if (!gl_rt_wide_surface_recorded(x)) return false;
    const int32_t args[4] = {x, y, height, smooth};
    if (gl_record_present(kOpPresentWideDisplay, 4, args)) return true;
    // The render thread is synchronised before this thread goes on to do the present itself.
    gl_sync_render_thread("present_oversize");
  }
  if (gl_wide.width <= 0) return false;
  GlWideSurface* surface = surface_with_key(x);
  if (surface == nullptr) return false;
  GlPresentState& p = gl_present;
  // All pending work is flushed ahead of the skip test, so a skipped present also leaves the
  // batches drawn.
  gl_note_batch_flush(kFlatBatch, kSiteWidePresentFlat);
  gl_flush_flat_batch();
  gl_note_batch_flush(kTexturedBatch, kSiteWidePresentTextured);
  gl_flush_textured_batch();
  gl_upload_dirty_vram();
  gl_pack_surface_reads();
  gl_flush_hires_windows();
  gl_end_frame_stats();
  const int32_t wide_width = gl_wide.width;
  const int32_t args[4] = {x, y, wide_width, height};
  const bool same = p.last_path == kPathWideDisplay && std::equal(args, args + 4, p.last_rect);
  // The margins hold what the wide draws left there, so any change in the
  // displayed rows counts, whatever its columns.
  if (gl_present_skip_allowed() && same && !gl_present_tiles_dirty(0, y, 1023, y + height - 1)) {
    ++p.skipped_presents;
    return true;
  }
  // The 4:3 centre is whatever video memory shows there now.
  if (!gl_rt_ws_local_view_on() && !gl_rt_ws_ui_tags_active()) gl_wide_refresh_center(surface->framebuffer, x);
  const int ds = std::max(gl_device.display_scale, 1);
  // Surface texels per display pixel step: a surface scale of 4 with display scale 2 gives 2, so
  // the source height is 512 * 2 = 1024.
  const float level = float(surface->scale) / float(ds);
  const GlPresentSource source{surface->colour,   surface->framebuffer, float(wide_width) * level, 512.0f * level, 0,
                               float(y),          float(wide_width),    float(height),              ds};
  const int32_t probe[4] = {0, y, wide_width, height};
  const bool blended = gl_present_blended(kPathWideDisplay, source, smooth, 0);
  if (!blended) gl_present_source(kPathWideDisplay, source, smooth, p.aspect_num, p.aspect_den, false, probe);
  gl_present_dirty_mark(0, y, 1023, y + height - 1, 0);
  // Kept for the next call's comparison. A skipped present need not store it, as the values are
  // equal.
  std::copy(args, args + 4, p.last_rect);
  if (!blended) gl_coh_log(kCohPresent, 0, y, wide_width - 1, y + height - 1);
  return true;
}
