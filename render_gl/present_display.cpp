/*
 * Puts pictures on the window: a rectangle of the display surface, an image from memory, plain
 * black, or the last picture again. A display present finishes pending drawing, skips if nothing
 * changed, picks its source texture, and then goes either to the blending path or to
 * gl_present_source. The direct draws run gl_present_postprocess and then finish_present, which
 * keeps a copy of the window and records the path for the next skip test. The state they share is
 * in gl_present and gl_coh.
 */
#include <algorithm>

#include "platform/print.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface_reads.h"
#include "render_gl/post_bloom_mask.h"
#include "render_gl/post_chain.h"
#include "render_gl/present_probe_record.h"
#include "render_gl/present_state.h"
#include "render_gl/render_gl.h"

namespace {

// Batch-flush sites of a display present.
constexpr int32_t kSitePresentFlat = 10049;
constexpr int32_t kSitePresentTextured = 10050;

// The scissor test also limits glClear, so it must be off for the clear to reach the whole window.
void clear_window(int w, int h) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Disable(GL_SCISSOR_TEST);
  gl.Viewport(0, 0, w, h);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
}

// Common end of the direct presents. The window is copied before gl_present_end, while framebuffer
// 0 still holds the picture just drawn. Each call uses up one forced present, and last_path is
// what the next display present compares.
void finish_present(int path) {
  gl_capture_last_present();
  gl_present_end();
  ++gl_present.presents_drawn;
  if (gl_coh.force_present_count > 0) --gl_coh.force_present_count;
  gl_present.last_path = path;
}

// The displayed columns come from the high-resolution window holding them
// when windows are on (the 1x surface when none fits), else from the surface.
GlPresentSource display_source(int32_t x, int32_t y, int32_t width, int32_t height) {
  const float fx = float(x), fy = float(y), fw = float(width), fh = float(height);
  if (!gl_device.hires_windows) return {gl_objects.surface_colour, gl_objects.surface_fbo, 1024, 512, fx, fy, fw, fh, gl_device.surface_scale};
  // Must come before the lookup, so that the window found holds the drawing done so far.
  gl_flush_hires_windows();
  gl_present.window_lookup_x0 = x;
  gl_present.window_lookup_x1 = x + width;
  // The window starts at its own column x0, so x is rebased: column 320 in a window starting at
  // 256 is read at 64.
  if (const GlHiresWindow* w = gl_hires_window_for(x, x + width))
    return {w->colour, w->framebuffer, float(w->x1 - w->x0), 512, float(x - w->x0), fy, fw, fh, gl_device.display_scale};
  return {gl_objects.surface_colour, gl_objects.surface_fbo, 1024, 512, fx, fy, fw, fh, 1};
}

}  // namespace

// Draws one source straight to the window. probe_source holds the rectangle in the caller's
// coordinates and is only passed on to post-processing, because source.x may have been rebased to
// a window.
void gl_present_source(int path, const GlPresentSource& source, int smooth, int aspect_num, int aspect_den,
                       bool bezel, const int32_t probe_source[4]) {
  int dw = 0, dh = 0;
  gl_drawable_size(&dw, &dh);
  int ox, oy, ow, oh;
  gl_output_rect(dw, dh, aspect_num, aspect_den, &ox, &oy, &ow, &oh);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_STENCIL_TEST);
  gl.Disable(GL_DEPTH_TEST);
  gl.Viewport(0, 0, dw, dh);
  if (ox > 0 || oy > 0 || ow < dw || oh < dh) {
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  // The bezel fills the whole window, so it goes under the image; drawn later it would cover the
  // picture.
  if (bezel) gl_draw_bezel(dw, dh, ox, oy, ow, oh);
  gl_draw_present_image(source.texture, source.native_w, source.native_h, source.x, source.y, source.w, source.h,
                        smooth, ox, oy, ow, oh, 1, 1, source.scale);
  // Chosen before post-processing, which may run the effect chain on this picture.
  gl_select_bloom_mask(source.framebuffer, source.native_w, source.native_h, source.x, source.y, source.w, source.h);
  gl_present_postprocess(path, probe_source[0], probe_source[1], probe_source[2], probe_source[3], ox, oy, ow, oh);
  finish_present(path);
}

// Shows a rectangle of the display surface. While recording is on, the call is stored as six
// integers and ends there; the rest is the actual present.
void gl_present_display(int32_t x, int32_t y, int32_t width, int32_t height, int32_t smooth, int32_t fixed_aspect) {
  if (!gl_active()) return;
  if (gl_rt_should_record()) {
    const int32_t args[6] = {x, y, width, height, smooth, fixed_aspect};
    if (gl_record_present(kOpPresentDisplay, 6, args)) return;
    // The recorder refused the call, so this thread waits for the render thread and draws the
    // picture itself.
    gl_sync_render_thread("present_oversize");
  }
  GlPresentState& p = gl_present;
  // Pending batches and VRAM uploads have to reach the surface before it is tested for changes and
  // read, or the picture would lack the latest drawing.
  gl_note_batch_flush(kFlatBatch, kSitePresentFlat);
  gl_flush_flat_batch();
  gl_note_batch_flush(kTexturedBatch, kSitePresentTextured);
  gl_flush_textured_batch();
  gl_upload_dirty_vram();
  gl_pack_surface_reads();
  gl_end_frame_stats();
  const int32_t args[4] = {x, y, width, height};
  const bool same = p.last_path == kPathDisplay && std::equal(args, args + 4, p.last_rect);
  // A skip needs all three: skipping allowed, the same rectangle shown last by this same path, and
  // no dirty tile under it. The corners are inclusive, hence the - 1.
  if (gl_present_skip_allowed() && same && !gl_present_tiles_dirty(x, y, x + width - 1, y + height - 1)) {
    ++p.skipped_presents;
    return;
  }
  const GlPresentSource source = display_source(x, y, width, height);
  // True means the hook's step has taken over showing the picture, so the direct draw below must
  // not run as well.
  const bool blended = gl_present_blended(kPathDisplay, source, smooth, fixed_aspect);
  if (!blended)
    gl_present_source(kPathDisplay, source, smooth, fixed_aspect ? 4 : p.aspect_num, fixed_aspect ? 3 : p.aspect_den,
                      true, args);
  gl_present_dirty_mark(x, y, x + width - 1, y + height - 1, 0);
  // Stored after blended and direct presents alike. A skipped call returns earlier, when the
  // stored rectangle already matches.
  std::copy(args, args + 4, p.last_rect);
  if (!blended) gl_coh_log(kCohPresent, x, y, x + width - 1, y + height - 1);
}

// Uploads and shows an image from memory. Bad input returns before the window is cleared, so the
// old picture stays.
void present(const uint32_t* pixels, int32_t width, int32_t height, int32_t smooth, int32_t fixed_aspect,
             int32_t crop_width) {
  gl_sync_render_thread("present");
  if (!gl_active() || pixels == nullptr || width <= 0 || height <= 0) return;
  GlPresentState& p = gl_present;
  // This picture doesn't go into the ring, and a later blend must not mix pictures from before and
  // after it.
  gl_temporal_reset();
  int dw = 0, dh = 0;
  gl_drawable_size(&dw, &dh);
  clear_window(dw, dh);
  int ox, oy, ow, oh;
  gl_output_rect(dw, dh, fixed_aspect ? 4 : p.aspect_num, fixed_aspect ? 3 : p.aspect_den, &ox, &oy, &ow, &oh);
  if (height < 192 && !gl_fill_screen()) {  // short pictures keep their proportions
    // Scales the height against 240 lines and centres the result: 160 lines in a 960-row area get
    // 640 rows, moved by 160.
    const int shorter = std::max(1, int(int64_t(oh) * height / 240));
    oy += (oh - shorter) / 2;
    oh = shorter;
  }
  const bool cropped = crop_width > 0 && crop_width < width;
  // Narrows the area by the share that is kept, so pixels aren't stretched: 304 of 320 columns
  // turn 1280 into 1216. The left edge stays where it was.
  if (cropped) ow = std::max(1, int(int64_t(ow) * crop_width / width));
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, gl_objects.present_texture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // An image of the same size reuses the texture's storage; gl_present_release_objects zeroes the
  // stored size to force a new allocation.
  if (width == p.last_image_w && height == p.last_image_h) {
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  } else {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    p.last_image_w = width;
    p.last_image_h = height;
  }
  // fmv_filter 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic.
  const int resample = smooth ? int(p.fmv_filter) - 1 : -1;
  // Without smoothing, or with filter 0, resample is -1 and sampling is nearest. Filter 1 gives 0,
  // linear sampling with the plain program; filters 2 and 3 give 1 and 2, which select a
  // resampling program.
  const GLint filter = resample >= 0 ? GL_LINEAR : GL_NEAREST;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  // The chroma step needs both the setting and a 24-bit frame.
  const bool chroma = p.fmv_chroma_on && p.frame_is_24bit;
  gl.Viewport(ox, oy, ow, oh);
  const bool scanlines = p.scanlines_on;
  const GlPresentUniforms& u = gl_use_present_program(resample >= 1 ? resample : 0, chroma, scanlines, p.post_gamma);
  gl.Uniform1i(u.tex, 0);
  gl.Uniform2f(u.tex_size, float(width), float(height));
  gl.Uniform2f(u.sharp_scale, float(ow) / float(width), float(oh) / float(height));
  gl.Uniform1f(u.gamma, p.post_gamma);
  gl.Uniform1i(u.scanline, scanlines ? 1 : 0);
  gl.Uniform1f(u.scanline_strength, p.scanline_strength);
  gl.Uniform1f(u.scanline_lines, float(height));
  gl.Uniform1f(u.scanline_scale, float(oh) / float(height));
  const float crop_u = cropped ? float(crop_width) / float(width) : 1.0f;
  // Half a texel in from each edge keeps linear sampling inside the picture. Cropped to 304 of 320
  // columns, the right edge is 303.5 / 320, so hidden columns don't bleed in.
  gl.Uniform4f(u.uv_rect, 0.5f / width, 0.5f / height, crop_u - 0.5f / width, 1.0f - 0.5f / height);
  if (chroma) ++p.fmv_chroma_count;
  gl.BindVertexArray(gl_objects.present_vao);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  gl_present_postprocess(kPathImage, 0, 0, width, height, ox, oy, ow, oh);
  finish_present(kPathImage);
}

// Ends like any other direct present, so the black window is captured and a hold afterwards
// repeats black.
void present_blank() {
  gl_sync_render_thread("present_blank");
  if (!gl_active()) return;
  gl_temporal_reset();
  int dw = 0, dh = 0;
  gl_drawable_size(&dw, &dh);
  clear_window(dw, dh);
  gl_present_postprocess(kPathBlank, 0, 0, 0, 0, 0, 0, dw, dh);
  finish_present(kPathBlank);
}

// Redraws the kept picture, or returns 0 with the window untouched when there is none. last_path
// isn't changed.
int32_t present_hold_last() {
  gl_sync_render_thread("present_hold_last");
  GlPresentState& p = gl_present;
  int dw = 0, dh = 0;
  if (!gl_active() || !gl_drawable_size(&dw, &dh) || p.capture_kind == 0 || p.capture_texture == 0) return 0;
  clear_window(dw, dh);
  const int64_t cw = p.capture_w, ch = p.capture_h;
  if (p.capture_kind == 2) {
    // The source region a blended present kept, as a display present shows it.
    GlRect r;
    gl_output_rect(dw, dh, p.capture_fixed_aspect ? 4 : p.aspect_num, p.capture_fixed_aspect ? 3 : p.aspect_den, &r.x,
                   &r.y, &r.w, &r.h);
    // This copy was taken before gamma and scanlines, so they are applied now, with the current
    // settings.
    gl_draw_present_image(p.capture_texture, float(cw), float(ch), 0, 0, float(cw), float(ch), p.capture_smooth, r.x,
                          r.y, r.w, r.h, 1, 1, 1);
    // Turns the kept picture into a window image (kind 1), so a further hold repeats exactly what
    // is shown here.
    gl_capture_last_present();
  } else {
    // The window image keeps its proportions inside the drawable.
    GlRect r{0, 0, dw, dh};
    // Compares the two aspects by cross-multiplying in 64 bits, without rounding. A 1280x960 copy
    // in a 1920x1080 window is narrower, so it gets 1280 * 1080 / 960 = 1440 columns, starting at
    // 240.
    if (cw * dh < ch * dw) {
      r.w = std::max<int>(1, int(cw * dh / ch));
      r.x = (dw - r.w) / 2;
    } else if (cw * dh > ch * dw) {
      r.h = std::max<int>(1, int(dw * ch / cw));
      r.y = (dh - r.h) / 2;
    }
    // The zeros turn off top-down rows and gamma: window rows run bottom-up, and the curve is
    // already in the pixels. Scanlines are off too, as they need vram_oriented.
    gl_draw_present_image(p.capture_texture, float(cw), float(ch), 0, 0, float(cw), float(ch), 0, r.x, r.y, r.w, r.h,
                          0, 0, 1);
  }
  gl_present_end();
  ++p.presents_drawn;
  return 1;
}

int32_t set_bezel(const uint32_t* pixels, int32_t width, int32_t height) {
  gl_sync_render_thread("set_bezel");
  if (!gl_active()) return 0;
  GlPresentState& p = gl_present;
  // The old bezel goes first in every case, so a null or empty picture simply removes it and
  // counts as success.
  if (p.bezel_texture != 0) gl.DeleteTextures(1, &p.bezel_texture);
  p.bezel_texture = 0;
  if (pixels == nullptr || width <= 0 || height <= 0) return 1;
  gl.GenTextures(1, &p.bezel_texture);
  if (p.bezel_texture == 0) return 0;
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, p.bezel_texture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // Put back to 4, GL's default.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return 1;
}

// Last step on the window before the present ends: logs, runs the effect chain where it applies,
// and records the probe.
void gl_present_postprocess(int path, int src_x, int src_y, int src_w, int src_h, int x, int y, int w, int h) {
  GlPresentState& p = gl_present;
  int dw = 0, dh = 0;
  gl_drawable_size(&dw, &dh);
  // Logs only when the path or image rectangle changes, to avoid a line per frame.
  if (path != p.logged_path || x != p.logged_rect.x || y != p.logged_rect.y || w != p.logged_rect.w ||
      h != p.logged_rect.h) {
    platform_print_stdout("CALVANE_PRESENT path=%d source=%dx%d drawable=%dx%d image_rect=%d,%d,%d,%d\n", path, src_w,
                          src_h, dw, dh, x, y, w, h);
    p.logged_path = path;
    p.logged_rect = {x, y, w, h};
  }
  // Images from memory and blank windows don't get the effect chain.
  const bool chain_path = path == kPathDisplay || path == kPathWideDisplay || path == kPathBlend;
  if (chain_path && gl_postfx_wanted()) gl_run_postfx_chain(path != kPathBlend, 1, x, y, w, h);
  // Comes after the chain, and runs for every path.
  gl_present_probe_record(path, src_x, src_y, src_w, src_h, x, y, w, h);
}
