/*
 * Copies framebuffer rectangles into textures and keeps the last shown picture for
 * present_hold_last. The kept picture is either the finished window (capture_kind 1) or the source
 * region of a blended present (capture_kind 2). Both use the same texture in gl_present, so the
 * newer one replaces the older. Another function picks the size at which a source is stored.
 */
#include <algorithm>
#include <cstdint>

#include "render_gl/gl_state.h"
#include "render_gl/present_state.h"
#include "render_gl/render_gl.h"

void gl_blit_into_texture(GLuint source_fbo, int x, int y, int w, int h, GLuint target_fbo, GLuint texture,
                          int target_w, int target_h, bool linear) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, target_fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  gl.Disable(GL_SCISSOR_TEST);
  // Binding GL_FRAMEBUFFER above set both the read and the draw side, so the source must be bound
  // afterwards to replace the read side alone.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source_fbo);
  gl.BlitFramebuffer(x, y, x + w, y + h, 0, 0, target_w, target_h, GL_COLOR_BUFFER_BIT,
                     linear ? GL_LINEAR : GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_ensure_capture_texture(int w, int h) {
  GlPresentState& p = gl_present;
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (p.capture_texture == 0) {
    gl.GenTextures(1, &p.capture_texture);
    gl.GenFramebuffers(1, &p.capture_fbo);
  }
  // Matching storage is kept; the blit that follows overwrites its contents.
  if (w == p.capture_w && h == p.capture_h) return;
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, p.capture_texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  p.capture_w = w;
  p.capture_h = h;
}

// Reads framebuffer 0, so the picture must already be drawn. Rows keep the window's bottom-up
// order, which is why the hold draws this kind with vram_oriented 0.
void gl_capture_last_present() {
  int w = 0, h = 0;
  if (!gl_device.context || !gl_drawable_size(&w, &h) || w <= 0 || h <= 0) return;
  GlPresentState& p = gl_present;
  gl_ensure_capture_texture(w, h);
  gl_blit_into_texture(0, 0, 0, w, h, p.capture_fbo, p.capture_texture, w, h, false);
  p.capture_kind = 1;
}

// A source without a framebuffer or area leaves the earlier capture in place. The aspect and
// smoothing are stored too, as the later redraw needs them.
void gl_capture_source_frame(const GlPresentSource& source, int fixed_aspect, int smooth) {
  if (!gl_device.context || source.framebuffer == 0 || source.w <= 0 || source.h <= 0) return;
  GlPresentState& p = gl_present;
  const int s = std::max(source.scale, 1);
  const int w = int(source.w) * s, h = int(source.h) * s;
  int32_t out_w = 0, out_h = 0;
  gl_output_aspect_size(w, h, fixed_aspect, &out_w, &out_h);
  gl_ensure_capture_texture(out_w, out_h);
  gl_blit_into_texture(source.framebuffer, int(source.x) * s, int(source.y) * s, w, h, p.capture_fbo,
                       p.capture_texture, p.capture_w, p.capture_h,
                       smooth && (p.capture_w != w || p.capture_h != h));
  p.capture_kind = 2;
  p.capture_fixed_aspect = fixed_aspect != 0;
  p.capture_smooth = smooth != 0;
}

void gl_output_aspect_size(int32_t w, int32_t h, int32_t native, int32_t* out_w, int32_t* out_h) {
  *out_w = w;
  *out_h = h;
  int dw = 0, dh = 0;
  if (!gl_device.hires_windows || !gl_drawable_size(&dw, &dh) || dw <= 0 || dh <= 0) return;
  int x = 0, y = 0, fit_w = 0, fit_h = 0;
  gl_output_rect(dw, dh, native ? 4 : gl_present.aspect_num, native ? 3 : gl_present.aspect_den, &x, &y, &fit_w,
                 &fit_h);
  fit_w = std::max(fit_w, 1);
  fit_h = std::max(fit_h, 1);
  // The fitted size wins only if it has fewer pixels. A 1280x960 source with a 960x720 fit is
  // stored at 960x720, but with a 1440x1080 fit it stays 1280x960, since enlarging adds no detail.
  if (int64_t(fit_w) * fit_h < int64_t(w) * h) {
    *out_w = fit_w;
    *out_h = fit_h;
  }
}
