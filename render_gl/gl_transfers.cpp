// Fill, VRAM-to-VRAM copy, poke, CPU uploads and the read-backs.
#include <algorithm>

#include "gpu/gpu.h"
#include "render_gl/gl_backend_ops.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_pgxp_depth.h"
#include "render_gl/gl_scratch.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface.h"
#include "render_gl/render_gl.h"

namespace {

// One piece of a rectangle that wraps at the VRAM edges: its position in
// video memory and its offset inside the unwrapped rectangle.
struct WrapPiece {
  int32_t x, y, w, h, off_x, off_y;
};

// Needs x and y inside video memory and a size of at most 1024 by 512, so that each axis wraps
// once at most. A 100 by 20 rectangle at 1000, 500 has w0 = 24 and h0 = 12, and splits into 24x12,
// 76x12, 24x8 and 76x8. The second piece sits at column 0 with off_x 24.
int split_wrapped(int32_t x, int32_t y, int32_t w, int32_t h, WrapPiece out[4]) {
  const int32_t w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
  int n = 0;
  out[n++] = {x, y, w0, h0, 0, 0};
  if (w > w0) out[n++] = {0, y, w - w0, h0, w0, 0};
  if (h > h0) out[n++] = {x, 0, w0, h - h0, 0, h0};
  if (w > w0 && h > h0) out[n++] = {0, 0, w - w0, h - h0, w0, h0};
  return n;
}

// Corners are inclusive. The pack region grows in either case, but the bounds the CPU copy lacks
// grow only while that copy is not authoritative.
void note_gpu_write(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  gl_extend_pack(x0, y0, x1, y1);
  if (!gl_cpu_authoritative()) gl_extend_dirty_bounds(&gl_coh.gpu_dirty_bounds, x0, y0, x1, y1);
}

void mark_written_tiles(int32_t x, int32_t y, int32_t w, int32_t h) {
  gl_present_dirty_mark(x, y, std::min(x + w - 1, 1023), std::min(y + h - 1, 511), 1);
  ++gl_coh.tile_marks;
}

// The scale follows the blending mode: full intensity 31 becomes 248/255 with accurate blending
// and 1.0 without.
float fill_channel(uint32_t c15, int shift) {
  const float k = float((c15 >> shift) & 31);
  return gl_controls.accurate_blending ? k * 8.0f / 255.0f : k / 31.0f;
}

}  // namespace

void gl_clear_vram_rect(int x, int y, int w, int h, float r, float g, float b) {
  if (w <= 0 || h <= 0) return;
  gl_bind_vram_surface(false);
  gl_scissor_native(x, y, w, h, gl_device.surface_scale);
  // A GL clear obeys the colour mask, stencil mask and scissor, so both masks are opened here.
  // Otherwise leftovers from an earlier draw could keep old colours or mask bits.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.StencilMask(0xFF);
  gl.ClearColor(r, g, b, 0.0f);
  gl.ClearStencil(0);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl_leave_surface();
  note_gpu_write(x, y, std::min(x + w - 1, 1023), std::min(y + h - 1, 511));
}

void gl_fill(int x, int y, int w, int h, uint32_t c15) {
  if (gl_pgxp.seen) gl_pgxp_arm_clear(kClearFill);
  gl_sync_24bit_display_mode();
  // While the CPU copy is authoritative the fill is done in both places. With GL inactive the
  // software fill is the only one.
  if (!gl_active() || gl_cpu_authoritative()) gpu_soft_fill(x, y, w, h, c15);
  if (!gl_active() || w < 1 || h < 1) return;
  // Queued draws go first and pending CPU pixels next, so the fill lands on top of both.
  gl_flush_batches(kSiteFill);
  gl_upload_dirty_vram();
  const float r = fill_channel(c15, 0), g = fill_channel(c15, 5), b = fill_channel(c15, 10);
  // Positions wrap and sizes are capped at one full video memory, as split_wrapped requires: x
  // 1030 becomes 6.
  const int32_t fx = x & 1023, fy = y & 511, fw = std::min(w, 1024), fh = std::min(h, 512);
  WrapPiece pieces[4];
  const int n = split_wrapped(fx, fy, fw, fh, pieces);
  for (int i = 0; i < n; ++i) {
    gl_clear_vram_rect(pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h, r, g, b);
    gl_clear_hires_windows(pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h, r, g, b);
  }
  if (!gl_cpu_authoritative()) gl_coh.gpu_dirty = 1;
  gl_coh_log(kCohFill, fx, fy, fx + fw - 1, fy + fh - 1);
  mark_written_tiles(fx, fy, fw, fh);
}

void gl_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  gl_sync_24bit_display_mode();
  if (!gl_active() || gl_cpu_authoritative()) gpu_soft_copy(src_x, src_y, dst_x, dst_y, w, h);
  if (!gl_active() || w < 1 || h < 1) return;
  gl_flush_batches(kSiteCopy);
  gl_upload_dirty_vram();
  gl_flush_hires_windows();
  // Source and destination wrap at the VRAM edges, as the console's copy
  // does; the whole source goes through the scratch first, so a copy over
  // its own source reads the old pixels.
  const int32_t sx = src_x & 1023, sy = src_y & 511, dx = dst_x & 1023, dy = dst_y & 511;
  w = std::min(w, 1024);
  h = std::min(h, 512);
  const int32_t s = gl_device.surface_scale;
  if (!gl_ensure_scratch_size(w * s, h * s)) return;
  WrapPiece pieces[4];
  int n = split_wrapped(sx, sy, w, h, pieces);
  // Each piece lands at its offset, so the scratch holds the source as one unwrapped rectangle.
  for (int i = 0; i < n; ++i) {
    const WrapPiece& p = pieces[i];
    gl_blit_surface_to_scratch(p.x, p.y, p.w, p.h, p.off_x, p.off_y);
  }
  const GlCopyProgram& prog = gl_objects.copy;
  gl_bind_vram_surface(false);
  gl.Disable(GL_BLEND);
  gl.UseProgram(prog.id);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, gl_objects.scratch_texture);
  gl.Uniform1i(prog.src, 0);
  gl.Uniform1i(prog.maskset, gl_draw.set_mask ? 1 : 0);
  gl.Uniform1f(prog.src_div, 1.0f);
  gl.Uniform1f(prog.shift, gl_device.vram_shift);
  // The destination is split on its own, since it can cross the edges at other points than the
  // source.
  n = split_wrapped(dx, dy, w, h, pieces);
  for (int i = 0; i < n; ++i) {
    const WrapPiece& p = pieces[i];
    gl_scissor_native(p.x, p.y, p.w, p.h, s);
    // Added to a target position, this gives the scratch position. With the destination at 1000
    // and width 100, the piece at column 0 has off_x 24, so column 0 reads scratch column 24.
    gl.Uniform2f(prog.src_off, float((p.off_x - p.x) * s), float((p.off_y - p.y) * s));
    for (int pass = 1; pass <= 2; ++pass) {
      // The stencil value is fixed for a whole draw, so the mask bit cannot vary by pixel within
      // one. Pass 2 sets it regardless, pass 1 only under set_mask, and stp_pass tells the program
      // which pass is running.
      gl_apply_mask_stencil(pass == 2 || gl_draw.set_mask, gl_draw.check_mask);
      gl.Uniform1i(prog.stp_pass, pass);
      gl_draw_copy_rect(float(p.x), float(p.y), float(p.x + p.w), float(p.y + p.h));
    }
    note_gpu_write(p.x, p.y, p.x + p.w - 1, p.y + p.h - 1);
    mark_written_tiles(p.x, p.y, p.w, p.h);
  }
  gl_leave_surface();
  // Takes the wrapped positions and capped sizes. Pending window work was flushed before the
  // surface changed.
  gl_hires_windows_copy(sx, sy, dx, dy, w, h);
  if (!gl_cpu_authoritative()) gl_coh.gpu_dirty = 1;
  gl_coh_log(kCohCopySrc, sx, sy, sx + w - 1, sy + h - 1);
  gl_coh_log(kCohCopy, dx, dy, dx + w - 1, dy + h - 1);
}

void gl_poke(int x, int y, uint16_t pixel) {
  gl_sync_24bit_display_mode();
  gpu_soft_poke(x, y, pixel);
  // The position the rasteriser wrote, so the queued pixel is the one written.
  const int32_t px = x & 1023, py = y & 511;
  gl_queue_dirty_vram_rect(px, py, px, py);
}

void gl_upload(int x, int y, int w, int h, const uint16_t* pixels) {
  gl_sync_24bit_display_mode();
  // The CPU copy gets the pixels in every case. The branches below only decide whether the surface
  // gets them too.
  gpu_soft_upload(x, y, w, h, pixels);
  if (!gl_coh.display_24bit) {
    gl_queue_upload_rect(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
  } else if (w > 1023 && h > 511) {
    gl_queue_upload_rect(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
    // The upload replaces all of video memory, so the rectangle noted so far is dropped and
    // started afresh.
    gl_coh.rect_24bit.valid = 0;
    gl_note_24bit_display_rect();
  } else if (gl_is_movie_frame(x, y, w, h)) {
    // The CPU copy shows the movie; the surface is cleared there when the
    // 24-bit display ends.
    gl_note_24bit_display_rect();
  } else {
    gl_queue_upload_rect(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
  }
  gl_coh_log(kCohUpload, x, y, x + w - 1, y + h - 1);
}

bool gl_is_movie_frame(int x, int y, int w, int h) {
  // Uploads of at most 256 in both directions are ruled out before the display is looked up.
  if (w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return false;
  DisplayGeometry g{};
  gpu_display_geometry(&g);
  // A 24-bit pixel takes three bytes and a column holds two, so a 320-pixel display spans 480
  // columns.
  const int dw = std::max((g.width * 3 + 1) / 2, 8), dh = std::max(g.height, 1);
  const int dx = g.vram_x & 1023, dy = g.vram_y & 511;
  if (x > dx + dw - 1 || x + w - 1 < dx || y > dy + dh - 1 || y + h - 1 < dy) return false;
  // For a 480 by 240 area this takes heights 232..256 with a width of 360 or more. Failing that,
  // an upload counts if its own area is at least half the display's.
  const bool frame_shaped = h >= dh - 8 && h <= dh + 16 && w * 4 >= dw * 3;
  return frame_shaped || int64_t(w) * h * 2 >= int64_t(dw) * dh;
}

uint16_t gl_vram_read(int x, int y) {
  gl_sync_24bit_display_mode();
  // The software readers look only at the CPU copy, so what the GPU drew must be brought down
  // first. The read-backs below follow the same order.
  gl_download_vram();
  return gpu_soft_vram_read(x, y);
}

void gl_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) {
  gl_sync_24bit_display_mode();
  gl_download_vram();
  gpu_soft_vram_transfer_out(x, y, w, h, out);
}

int gl_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
  gl_sync_24bit_display_mode();
  gl_download_vram();
  return gpu_soft_render_display(out, pitch, x, y, w, h);
}

int gl_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
  gl_sync_24bit_display_mode();
  gl_download_vram();
  return gpu_soft_render_display_hires(out, pitch, x, y, w, h);
}
