// Coherency controls and the read-outs of the surface and the mirror.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "gpu/gpu.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_wide.h"
#include "render_gl/gl_scratch.h"
#include "render_gl/present_state.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface.h"
#include "render_gl/render_gl.h"

namespace {

// Keeps the CPU copy and the GPU surface of video memory in step on request, and reads the GPU
// side back for inspection. The read-outs first flush queued batches and upload pending CPU
// writes, so that they see all work issued so far. Raw 16-bit words then come from the mirror
// texture, which must be packed from the surface first, while scaled pixels come straight from the
// surface or a high-resolution window. The remaining functions reset or report the coherency state
// in gl_coh that the drawing code shares.
void read_mirror_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out) {
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_objects.mirror_fbo);
  gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
  gl.ReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Accepts only non-empty rectangles wholly inside 1024x512: x 1000 with width 24 fits exactly,
// width 25 doesn't. The callers don't clip, they refuse.
bool inside_vram(int32_t x, int32_t y, int32_t w, int32_t h) {
  return w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= 1024 && y + h <= 512;
}

}  // namespace

void sync_cpu() {
  gl_sync_render_thread("sync_cpu");
  gl_download_vram();
}

void invalidate_present() {
  gl_sync_render_thread("invalidate_present");
  // Marks every tile as changed. With the last path and the temporal history forgotten as well,
  // the next present can't build on an earlier picture.
  std::fill(std::begin(gl_coh.present_tiles), std::end(gl_coh.present_tiles), ~0ull);
  gl_coh.force_present_count = 8;
  gl_present.last_path = kPathNone;
  gl_temporal_reset();
}

int32_t restage_vram_after_savestate() {
  gl_sync_render_thread("restage_vram_after_savestate");
  if (!gl_active()) return 0;
  // Rectangles queued before the load describe old contents, and one full upload replaces them
  // all. The corners are inclusive, hence 1023 and 511. The 24-bit state is cleared for the upload
  // and set up again afterwards from the restored display mode.
  gl_coh.pending_count = 0;
  gl_coh.rect_24bit.valid = 0;
  gl_coh.display_24bit = 0;
  gl_queue_dirty_vram_rect(0, 0, 1023, 511);
  gl_upload_dirty_vram();
  if (gpu_display_is_24bit()) {
    gl_coh.display_24bit = 1;
    gl_note_24bit_display_rect();
  }
  // While both rasterisers draw, the CPU copy is complete, so no GPU pixels are waiting to be read
  // back. The result is 1 only in this case.
  if (gl_coh.dual_raster) {
    gl_coh.gpu_dirty = 0;
    gl_coh.gpu_dirty_bounds.valid = 0;
    return 1;
  }
  return 0;
}

int32_t set_cpu_auth_dual(int32_t on) {
  gl_sync_render_thread("set_cpu_auth_dual");
  gl_coh.dual_raster = on != 0;
  // Switching on drops the record of GPU-only pixels, because the CPU copy now counts as
  // authoritative. Switching off leaves the record alone.
  if (gl_coh.dual_raster) {
    gl_coh.gpu_dirty = 0;
    gl_coh.gpu_dirty_bounds.valid = 0;
  }
  return gl_coh.dual_raster ? 1 : 0;
}

void flush_cpu_uploads() {
  gl_sync_render_thread("flush_cpu_uploads");
  if (!gl_active()) return;
  // The queued primitives were issued earlier, so they have to draw before the upload changes the
  // pixels they use.
  gl_flush_batches(kSiteFlushCpu);
  gl_upload_dirty_vram();
}

int32_t fbo_peek(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out) {
  gl_sync_render_thread("fbo_peek");
  if (!gl_active() || !inside_vram(x, y, w, h) || !out) return 0;
  gl_flush_batches(kSiteDownload);
  gl_upload_dirty_vram();
  // Widths become inclusive corners here: x 10 with w 4 packs columns 10 to 13. Without the pack
  // the mirror could still hold older words.
  gl_extend_pack(x, y, x + w - 1, y + h - 1);
  gl_pack_vram_mirror();
  gl_coh_log(kCohPeek, x, y, x + w - 1, y + h - 1);
  read_mirror_rect(x, y, w, h, out);
  return 1;
}

// Compares the whole mirror with the CPU copy. The result is 0 when no comparison took place,
// otherwise one more than the number of samples stored, so 1 means that both sides match.
int32_t vram_diff(uint32_t* mismatches, int32_t bbox[4], int32_t sample_xy[8][2],
                  uint16_t sample_values[8][2]) {
  gl_sync_render_thread("vram_diff");
  if (!gl_active()) return 0;
  uint16_t* mirror = static_cast<uint16_t*>(std::malloc(1024 * 512 * 2));
  if (!mirror) return 0;
  gl_flush_batches(kSiteDownload);
  gl_upload_dirty_vram();
  gl_extend_pack(0, 0, 1023, 511);
  gl_pack_vram_mirror();
  gl_coh_log(kCohDiff, 0, 0, 1023, 511);
  read_mirror_rect(0, 0, 1024, 512, mirror);
  const uint16_t* cpu = gl_vram_view();
  uint32_t n = 0;
  int32_t samples = 0;
  // An inverted box, so the first mismatch sets all four sides. It is handed out unchanged when
  // nothing differs.
  int32_t box[4] = {1024, 512, -1, -1};
  for (int32_t y = 0; y < 512; ++y) {
    for (int32_t x = 0; x < 1024; ++x) {
      const uint16_t g = mirror[y * 1024 + x], c = cpu[y * 1024 + x];
      if (g == c) continue;
      ++n;
      box[0] = std::min(box[0], x);
      box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x);
      box[3] = std::max(box[3], y);
      // Takes the 1st, 978th, 1955th mismatch and so on, up to eight, which spreads the samples
      // beyond the first bad row.
      if (n % 977 == 1 && samples < 8) {
        sample_xy[samples][0] = x;
        sample_xy[samples][1] = y;
        sample_values[samples][0] = g;
        sample_values[samples][1] = c;
        ++samples;
      }
    }
  }
  std::free(mirror);
  if (mismatches) *mismatches = n;
  if (bbox) std::copy(box, box + 4, bbox);
  return samples + 1;
}

void diag(int32_t* gpu_dirty, GlDiagPending* pending, GlDiagPack* pack) {
  gl_sync_render_thread("diag");
  if (gpu_dirty) *gpu_dirty = gl_coh.gpu_dirty;
  if (pending) {
    *pending = {0, 0, 0, 0, 0};
    for (int i = 0; i < gl_coh.pending_count; ++i) {
      const VramDirtyRect& e = gl_coh.pending[i];
      // The first entry replaces the zeros; merging with them would pull the upper left corner to
      // 0,0.
      if (i == 0) {
        *pending = {0, e.x0, e.y0, e.x1, e.y1};
      } else {
        pending->x0 = std::min(pending->x0, e.x0);
        pending->y0 = std::min(pending->y0, e.y0);
        pending->x1 = std::max(pending->x1, e.x1);
        pending->y1 = std::max(pending->y1, e.y1);
      }
    }
    pending->count = gl_coh.pending_count;
  }
  if (pack) *pack = {gl_coh.pack.valid, gl_coh.pack.x0, gl_coh.pack.y0, gl_coh.pack.x1, gl_coh.pack.y1};
}

int32_t gl_read_scaled_vram(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out, int32_t stride,
                            int32_t capacity, int32_t* out_width, int32_t* out_height) {
  const int32_t s = gl_device.display_scale;
  if (!out || !gl_active() || !inside_vram(x, y, w, h)) return 0;
  const int64_t pixels = int64_t(w) * s * int64_t(h) * s;
  // The stride is in bytes but GL wants it in pixels, so it must divide by four. At 4x, 320
  // columns need at least 5120 bytes.
  if (capacity < pixels || stride % 4 != 0 || stride < w * s * 4) return 0;
  gl_flush_batches(kSiteReadScaled);
  gl_upload_dirty_vram();
  // A windowed device holds the scaled picture only in its windows.
  GLuint source = gl_objects.surface_fbo;
  int32_t fs = gl_device.surface_scale, column = x;
  if (gl_device.hires_windows) {
    gl_flush_hires_windows();
    const GlHiresWindow* window = gl_hires_window_containing(x, w);
    if (!window) return 0;
    source = window->framebuffer;
    fs = s;
    // A window starts at its own column: x 400 in a window from 320 reads column 80. Rows aren't
    // shifted.
    column = x - window->x0;
  }
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source);
  gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  gl.PixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(column * fs, y * fs, w * fs, h * fs, GL_BGRA, GL_UNSIGNED_BYTE, out);
  gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // The alpha read back isn't meant for display, so each pixel's top byte is set to opaque.
  for (int32_t row = 0; row < h * fs; ++row)
    for (int32_t i = 0; i < w * fs; ++i) out[row * (stride / 4) + i] |= 0xFF000000u;
  if (out_width) *out_width = w * fs;
  if (out_height) *out_height = h * fs;
  return w * fs * h * fs;
}

// Does nothing while the stencil is still valid, so callers may ask freely. Queued window work is
// flushed first so that its pixels count.
void gl_rebuild_mask_stencil() {
  if (!gl_active() || gl_coh.mask_stencil_valid) return;
  gl_flush_hires_windows();
  const int32_t s = gl_device.surface_scale;
  const VramBounds& dirty = gl_coh.hires_dirty;
  if (gl_device.display_scale <= 1) {
    gl_rebuild_stencil_rect(gl_objects.surface_fbo, 1024 * s, 512 * s, 0, 0, 1024 * s, 512 * s);
  } else if (dirty.valid) {
    // Above 1x only where primitives drew since the last rebuild, on the
    // surface and on the windows holding those columns.
    const int32_t w = dirty.x1 - dirty.x0 + 1, h = dirty.y1 - dirty.y0 + 1;
    gl_rebuild_stencil_rect(gl_objects.surface_fbo, 1024 * s, 512 * s, dirty.x0 * s, dirty.y0 * s, w * s, h * s);
    gl_rebuild_hires_window_stencils(dirty.x0, dirty.y0, w, h);
  }
  gl_rebuild_all_wide_stencils();
  gl_coh.mask_stencil_valid = true;
  gl_coh.hires_dirty.valid = 0;
}
