/*
 * Moves pixels between the CPU's video memory, the RGBA staging texture, the scaled surface and
 * the 16-bit mirror texture. CPU writes go from the pending list into both textures and are
 * redrawn into the surface; GPU draws go from the surface into the mirror by packing, and from
 * there to the CPU by download. The rectangles and flags in gl_coh say which copy lags, and draws
 * extend them through gl_note_draw_bounds. Order matters throughout: queued draws are flushed
 * before the pixels they use or produce are replaced or read.
 */
#include "render_gl/gl_coherency_ops.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstring>

#include "core/hooks/netplay.h"
#include "gpu/gpu.h"
#include "platform/platform.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface.h"
#include "render_gl/gl_surface_reads.h"
#include "render_gl/render_gl.h"

namespace {

VramUploadStats upload_stats;

bool upload_stats_on() {
  // The environment is read once, on the first call; later changes to the variable have no effect.
  static const bool on = [] {
    return platform_env_switch_parse(EnvSwitchStyle::default_off, platform_env_text("PSX_RUNTIME_PERF_DIAG"));
  }();
  return on;
}

// Writes tightly packed RGBA rows from the start of the staging buffer. Each 5-bit channel moves
// to the top of its byte and bit 15 becomes alpha, so 0x801F gives 248, 0, 0, 255.
void convert_to_staging(const VramDirtyRect& r) {
  const uint16_t* vram = gl_vram_view();
  const int32_t w = r.x1 - r.x0 + 1;
  uint8_t* out = gl_device.staging_buffer;
  for (int32_t y = r.y0; y <= r.y1; ++y) {
    const uint16_t* row = vram + y * 1024 + r.x0;
    for (int32_t i = 0; i < w; ++i) {
      const uint16_t p = row[i];
      *out++ = uint8_t((p & 31) << 3);
      *out++ = uint8_t(((p >> 5) & 31) << 3);
      *out++ = uint8_t(((p >> 10) & 31) << 3);
      *out++ = (p & 0x8000) ? 255 : 0;
    }
  }
}

void upload_rect(const VramDirtyRect& r, bool timed) {
  const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
  const uint64_t start = timed ? SDL_GetPerformanceCounter() : 0;
  convert_to_staging(r);
  const uint64_t converted = timed ? SDL_GetPerformanceCounter() : 0;
  // Row length 0 means rows are exactly w pixels long, which matches how convert_to_staging packed
  // them.
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.BindTexture(GL_TEXTURE_2D, gl_objects.vram_rgba);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, gl_device.staging_buffer);
  // The mirror is fed straight from the 1024-wide video memory array, so GL must step a full line
  // between rows. The defaults are put back afterwards for other uploads.
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 2);
  gl.BindTexture(GL_TEXTURE_2D, gl_objects.vram_mirror);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                   gl_vram_view() + r.y0 * 1024 + r.x0);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  if (timed) {
    upload_stats.pixels += uint64_t(w) * uint64_t(h);
    upload_stats.convert_ticks += converted - start;
    upload_stats.upload_ticks += SDL_GetPerformanceCounter() - converted;
  }
}

// Redraws rectangles of the staging texture into the surface: mask-clear
// pixels with stencil 0, then mask-set pixels with stencil 1.
void redraw_into_surface(const VramDirtyRect* rects, int count) {
  const int32_t s = gl_device.surface_scale;
  const GlCopyProgram& p = gl_objects.copy;
  gl_bind_vram_surface(false);
  gl.Disable(GL_BLEND);
  gl.UseProgram(p.id);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, gl_objects.vram_rgba);
  gl.Uniform1i(p.src, 0);
  gl.Uniform1i(p.maskset, 0);
  gl.Uniform1f(p.src_div, float(s));
  gl.Uniform2f(p.src_off, 0.0f, 0.0f);
  gl.Uniform1f(p.shift, gl_device.vram_shift);
  gl.Enable(GL_STENCIL_TEST);
  gl.StencilMask(1);
  gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  for (int i = 0; i < count; ++i) {
    const VramDirtyRect& r = rects[i];
    // Rectangles are inclusive, hence the + 1 for sizes here and for the far corner in the draw
    // below.
    gl_scissor_native(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, s);
    // The stencil reference is fixed for a whole draw, so writing both values takes two passes;
    // the reference is pass - 1.
    for (int pass = 1; pass <= 2; ++pass) {
      gl.StencilFunc(GL_ALWAYS, pass - 1, 1);
      gl.Uniform1i(p.stp_pass, pass);
      gl_draw_copy_rect(float(r.x0), float(r.y0), float(r.x1 + 1), float(r.y1 + 1));
    }
  }
  gl_leave_surface();
}

// dst is where the first pixel lands, not the start of an array; row_length is the array's width
// in pixels, so a small rectangle can be read in place.
void read_mirror(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst, int32_t row_length) {
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_objects.mirror_fbo);
  gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  gl.PixelStorei(GL_PACK_ROW_LENGTH, row_length);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
  gl.ReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dst);
  gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

}  // namespace

void gl_upload_dirty_vram() {
  if (gl_coh.pending_count == 0 || !gl_active()) return;
  const bool timed = upload_stats_on();
  if (timed) {
    ++upload_stats.calls;
    upload_stats.rectangles += uint64_t(gl_coh.pending_count);
  }
  // Batches queued earlier belong before these CPU writes, so they are drawn while the textures
  // still hold the old pixels.
  gl_note_batch_flush(kFlatBatch, kSiteUpload);
  gl_flush_flat_batch();
  gl_note_batch_flush(kTexturedBatch, kSiteUpload);
  gl_flush_textured_batch();
  gl_flush_hires_windows();
  VramDirtyRect rects[kPendingUploadCapacity];
  // The list is copied and emptied after the flushes and before the uploads, so a rectangle queued
  // from here on stays for the next call instead of being wiped.
  const int count = gl_coh.pending_count;
  std::copy_n(gl_coh.pending, count, rects);
  gl_coh.pending_count = 0;
  for (int i = 0; i < count; ++i) {
    const VramDirtyRect& r = rects[i];
    gl_coh_log(kCohFlush, r.x0, r.y0, r.x1, r.y1);
    gl_present_dirty_mark(r.x0, r.y0, r.x1, r.y1, 1);
    ++gl_coh.tile_marks;
    // Every rectangle reuses the staging buffer from its start, which works because TexSubImage2D
    // has read the client memory by the time it returns.
    upload_rect(r, timed);
  }
  const uint64_t start = timed ? SDL_GetPerformanceCounter() : 0;
  // One redraw serves the whole list, and it samples vram_rgba, so all uploads must be finished
  // first.
  redraw_into_surface(rects, count);
  if (timed) upload_stats.redraw_ticks += SDL_GetPerformanceCounter() - start;
  for (int i = 0; i < count; ++i)
    gl_hires_windows_take_surface(rects[i].x0, rects[i].y0, rects[i].x1 - rects[i].x0 + 1,
                                  rects[i].y1 - rects[i].y0 + 1);
}

void gl_get_vram_upload_stats(VramUploadStats* out) {
  if (out) *out = upload_stats;
}

namespace {

// Both rectangles are inclusive: sharing a single column or line already counts as meeting.
bool meets(const VramBounds& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return x0 <= r.x1 && x1 >= r.x0 && y0 <= r.y1 && y1 >= r.y0;
}

// Encodes the pack regions `take` chooses into the mirror, each with its
// own scissor, and forgets them.
template <class Take>
void pack_regions(Take take) {
  if (!gl_active() || !gl_coh.pack.valid) return;
  // The pack reads the surface: batches set aside are drawn first.
  gl_release_held_batches();
  // Queued window draws sample the mirror as it was when they were drawn.
  gl_flush_hires_windows();
  gl.BindFramebuffer(GL_FRAMEBUFFER, gl_objects.mirror_fbo);
  // The mirror is at native size whatever the surface scale, so the viewport is 1024 by 512 and
  // the scissor scale below is 1.
  gl.Viewport(0, 0, 1024, 512);
  gl.Enable(GL_SCISSOR_TEST);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_STENCIL_TEST);
  gl.UseProgram(gl_objects.encode_program);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, gl_objects.surface_colour);
  gl.Uniform1i(gl_objects.encode_hr, 0);
  gl.Uniform1i(gl_objects.encode_scale, gl_device.surface_scale);
  // The draw uses no vertex attributes, but a vertex array still has to be bound; the three
  // vertices come from the shader and the scissor limits what is written.
  gl.BindVertexArray(gl_objects.empty_vao);
  gl_keep_pack_regions([&take](const VramBounds& r) {
    // True keeps the region for a later pack; false, after the draw, drops it and lets the
    // bounding box shrink.
    if (!take(r)) return true;
    gl_coh_log(kCohPack, r.x0, r.y0, r.x1, r.y1);
    gl_scissor_native(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, 1);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    return false;
  });
  gl_leave_surface();
}

}  // namespace

void gl_pack_vram_mirror() {
  pack_regions([](const VramBounds&) { return true; });
}

void gl_download_vram() {
  if (!gl_active() || !gl_coh.gpu_dirty) return;
  // Here the CPU copy is the one to trust, so the GPU marks are dropped without a read that would
  // overwrite it.
  if (gl_cpu_authoritative() || netplay_hooks.shell_netplay_active()) {
    gl_coh.gpu_dirty = 0;
    gl_coh.gpu_dirty_bounds.valid = 0;
    return;
  }
  // Queued draws must reach the surface first. Pending CPU writes follow, or the read back would
  // replace them with older pixels, and the pack then carries the surface into the mirror that is
  // read.
  gl_flush_batches(kSiteDownload);
  gl_upload_dirty_vram();
  gl_pack_vram_mirror();
  VramBounds r = gl_coh.gpu_dirty_bounds;
  // gpu_dirty can be set without bounds, as gl_note_draw_bounds does for an empty primitive; the
  // whole of video memory is then read.
  if (!r.valid) r = {0, 0, 1023, 511, 1};
  read_mirror(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, gl_vram_view() + r.y0 * 1024 + r.x0, 1024);
  gl_coh.gpu_dirty = 0;
  gl_coh.gpu_dirty_bounds.valid = 0;
  gl_coh_log(kCohEnsure, r.x0, r.y0, r.x1, r.y1);
}

void gl_note_24bit_display_rect() {
  if (!gpu_display_is_24bit()) return;
  DisplayGeometry g{};
  gpu_display_geometry(&g);
  const int32_t x = g.vram_x & 1023, y = g.vram_y & 511;
  // A 24-bit pixel takes one and a half 16-bit columns, rounded up: a width of 320 covers 480
  // columns, and 321 covers 482.
  const int32_t width = std::max((g.width * 3 + 1) >> 1, 8);
  const int32_t height = std::max(g.height, 1);
  gl_extend_dirty_bounds(&gl_coh.rect_24bit, x, y, std::min(x + width - 1, 1023),
                         std::min(y + height - 1, 511));
}

// Not on the render worker: threaded rendering hands it the context only
// while the display shows 15-bit colour, and the GPU's display state runs
// ahead of it.
void gl_sync_24bit_display_mode() {
  if (!gl_active() || gl_on_render_thread()) return;
  const int32_t now = gpu_display_is_24bit() ? 1 : 0;
  if (now && !gl_coh.display_24bit) {
    // This must run before display_24bit is set at the end: after that gl_cpu_authoritative is
    // true and the download would discard the GPU's pixels.
    gl_download_vram();
    gl_coh.pending_count = 0;
    gl_coh.rect_24bit.valid = 0;
  } else if (!now && gl_coh.display_24bit) {
    gl_coh.display_24bit = 0;
    if (gl_coh.rect_24bit.valid) {
      // The area that held 24-bit pixels is blanked in the surface, the mirror and the hires
      // windows, so it is not shown as 15-bit colour.
      const VramBounds r = gl_coh.rect_24bit;
      gl_flush_batches(kSite24bit);
      gl_bind_vram_surface(false);
      gl_scissor_native(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, gl_device.surface_scale);
      // Clear obeys the stencil write mask as well as the scissor, so the mask is opened first.
      gl.StencilMask(0xFF);
      gl.ClearColor(0, 0, 0, 0);
      gl.ClearStencil(0);
      gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      gl.BindFramebuffer(GL_FRAMEBUFFER, gl_objects.mirror_fbo);
      gl.Viewport(0, 0, 1024, 512);
      gl_scissor_native(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, 1);
      const GLuint zero[4] = {0, 0, 0, 0};
      // The mirror has an integer format, which needs the unsigned clear call rather than
      // ClearColor.
      gl.ClearBufferuiv(GL_COLOR, 0, zero);
      gl_leave_surface();
      gl_clear_hires_windows(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, 0.0f, 0.0f, 0.0f);
      gl_extend_pack(r.x0, r.y0, r.x1, r.y1);
      // The CPU copy still holds the old pixels, so the blanked area is marked for download; with
      // dual raster a download would drop the mark anyway.
      if (!gl_coh.dual_raster) {
        gl_extend_dirty_bounds(&gl_coh.gpu_dirty_bounds, r.x0, r.y0, r.x1, r.y1);
        gl_coh.gpu_dirty = 1;
      }
      gl_present_dirty_mark(r.x0, r.y0, r.x1, r.y1, 1);
      ++gl_coh.tile_marks;
      gl_coh.rect_24bit.valid = 0;
    }
    // Uploading after the blanking lets CPU writes still pending land on top of it.
    gl_upload_dirty_vram();
    gpu_display_reset_fmv_width();
    invalidate_present();
  }
  gl_coh.display_24bit = now;
}

namespace {

// The corners a primitive may write within the draw area, x1 and y1 not yet
// limited to video memory; `past_max` columns and lines past the largest
// vertex are included.
VramBounds draw_corners(const int32_t xs[3], const int32_t ys[3], int32_t vertex_count, int32_t past_max) {
  // For a line the third vertex is never read.
  const int n = vertex_count == 2 ? 2 : 3;
  int32_t min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
  for (int i = 1; i < n; ++i) {
    min_x = std::min(min_x, xs[i]);
    max_x = std::max(max_x, xs[i]);
    min_y = std::min(min_y, ys[i]);
    max_y = std::max(max_y, ys[i]);
  }
  const int32_t x0 = std::max({min_x, gl_draw.draw_left, 0});
  const int32_t x1 = std::min(max_x + past_max, gl_draw.draw_right);
  const int32_t y0 = std::max({min_y, gl_draw.draw_top, 0});
  const int32_t y1 = std::min(max_y + past_max, gl_draw.draw_bottom);
  // Validity is tested against the memory limits although x1 and y1 are returned without them: a
  // primitive starting at column 1030 is not valid, since 1023 is less than 1030.
  return {x0, y0, x1, y1, std::min(x1, 1023) >= x0 && std::min(y1, 511) >= y0};
}

}  // namespace

VramBounds gl_draw_footprint(const int32_t xs[3], const int32_t ys[3], int32_t vertex_count) {
  // Integer triangle corners sit just left of and above their pixel centres
  // (the surface shift), so the last column and line are never covered.
  const int32_t past_max = gl_draw.precise_on ? 1 : vertex_count == 2 ? 0 : -1;
  const VramBounds c = draw_corners(xs, ys, vertex_count, past_max);
  return {c.x0, c.y0, std::min(c.x1, 1023), std::min(c.y1, 511), c.valid};
}

void gl_note_draw_bounds(const int32_t xs[3], const int32_t ys[3], int32_t vertex_count) {
  const VramBounds footprint = gl_draw_footprint(xs, ys, vertex_count);
  // Surface reads are settled against the tight footprint, while the marks below use wider bounds
  // that include the last column and line of a triangle.
  if (footprint.valid) gl_settle_surface_reads(footprint);
  const VramBounds c = draw_corners(xs, ys, vertex_count, gl_draw.precise_on ? 1 : 0);
  const int32_t x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
  const bool empty = !c.valid;
  ++gl_coh.primitives_total;
  ++gl_coh.primitives_frame;
  if (!empty) {
    gl_extend_pack(x0, y0, x1, y1);
    if (gl_device.display_scale > 1) gl_extend_dirty_bounds(&gl_coh.hires_dirty, x0, y0, x1, y1);
  }
  if (!gl_cpu_authoritative()) {
    if (!empty) gl_extend_dirty_bounds(&gl_coh.gpu_dirty_bounds, x0, y0, x1, y1);
    // Set even when the primitive is empty; without valid bounds the next download then reads
    // everything.
    gl_coh.gpu_dirty = 1;
  }
  gl_coh_log(kCohDraw, x0, y0, x1, y1);
  if (!empty) {
    gl_present_dirty_mark(x0, y0, x1, y1, 1);
    ++gl_coh.tile_marks;
  }
}

namespace {

// Whether a pack region holds texels of the page or the CLUT.
struct TextureSpan {
  int32_t page_x, page_y, depth, clut_x, clut_y;
  bool operator()(const VramBounds& r) const {
    // Widths are in 16-bit columns: a 256-texel page takes 64 at four texels per column, 128 at
    // two and 256 at one. Only depths 0 and 1 use a CLUT, of 16 or 256 entries on one line.
    const int32_t page_w = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    const int32_t clut_w = depth == 0 ? 16 : 256;
    return (page_x >= 0 && meets(r, page_x, page_y, page_x + page_w - 1, page_y + 255)) ||
           (depth < 2 && meets(r, clut_x, clut_y, clut_x + clut_w - 1, clut_y));
  }
};

}  // namespace

bool gl_texture_stale(int32_t page_x, int32_t page_y, int32_t depth, int32_t clut_x, int32_t clut_y) {
  const TextureSpan read{page_x, page_y, depth, clut_x, clut_y};
  // The bounding box gives a quick no, but it also spans gaps between regions, so a hit has to be
  // confirmed region by region.
  if (!gl_coh.pack.valid || !read(gl_coh.pack)) return false;
  for (int32_t i = 0; i < gl_coh.pack_region_count; ++i)
    if (read(gl_coh.pack_regions[i])) return true;
  return false;
}

void gl_pack_if_texture_stale(int32_t page_x, int32_t page_y, int32_t depth, int32_t clut_x, int32_t clut_y) {
  // Only the regions the page or the CLUT meets: what is drawn elsewhere
  // waits for a read that needs it.
  if (!gl_texture_stale(page_x, page_y, depth, clut_x, clut_y)) return;
  // Draws still queued are not in the surface yet, and the pack would miss them.
  gl_flush_batches(kSiteStaleTexture);
  pack_regions(TextureSpan{page_x, page_y, depth, clut_x, clut_y});
}

// Unlike gl_pack_if_texture_stale, this makes no gl_flush_batches call of its own.
void gl_pack_mirror_for(const TextureReads& reads) {
  pack_regions([&reads](const VramBounds& r) { return gl_reads_meet(reads, r); });
}
