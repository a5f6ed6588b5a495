/*
 * Manages the size of the scratch textures and copies surface pixels into one of them. Both ensure
 * functions pass their own texture, recorded size and refusal flag to gl_ensure_texture_size,
 * which changes the recorded size only after a successful allocation. Callers must ensure the size
 * before they copy, because the blit does not check it.
 */
#include "render_gl/gl_scratch.h"

#include <algorithm>

#include "platform/print.h"
#include "render_gl/gl_state.h"

int gl_ensure_texture_size(GLuint texture, int32_t* width, int32_t* height, int32_t w, int32_t h, const char* name,
                           bool* told) {
  if (w <= *width && h <= *height) return 1;
  const int32_t limit = gl_device.max_dimension;
  // Each side grows separately and never shrinks: a 100x50 texture asked for 80x60 becomes 100x60.
  const int32_t nw = std::max(w, *width), nh = std::max(h, *height);
  if (nw <= 0 || nh <= 0 || (limit > 0 && (nw > limit || nh > limit))) {
    if (!*told)
      platform_print_stdout("varnlode: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", name, nw, nh, limit,
                            *width, *height);
    *told = true;
    return 0;
  }
  // Clears older errors, so that the check after the allocation does not blame it for them.
  while (gl.GetError() != GL_NO_ERROR) {
  }
  gl.BindTexture(GL_TEXTURE_2D, texture);
  // Allocating with no data discards the old contents, so nothing kept in the scratch survives
  // growth.
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  if (gl.GetError() != GL_NO_ERROR) {
    // Keep the texture it had, so the copies that fit still work.
    if (*width > 0) gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, *width, *height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    while (gl.GetError() != GL_NO_ERROR) {
    }
    gl.BindTexture(GL_TEXTURE_2D, 0);
    return 0;
  }
  gl.BindTexture(GL_TEXTURE_2D, 0);
  *width = nw;
  *height = nh;
  return 1;
}

int gl_ensure_scratch_size(int32_t w, int32_t h) {
  GlObjects& o = gl_objects;
  return gl_ensure_texture_size(o.scratch_texture, &o.scratch_width, &o.scratch_height, w, h, "copy/stencil scratch",
                                &o.scratch_refusal_told);
}

int gl_ensure_window_scratch_size(int32_t w, int32_t h) {
  GlObjects& o = gl_objects;
  // Without a framebuffer for the window scratch there is nothing to grow, and callers get the
  // same 0 as for a refusal.
  if (o.window_fbo == 0) return 0;
  return gl_ensure_texture_size(o.window_texture, &o.window_width, &o.window_height, w, h,
                                "high-resolution copy scratch", &o.window_refusal_told);
}

// Scales both rectangles alike: at scale 4, sx = 10 and w = 16 read columns 40 up to 104. An
// enabled scissor test would clip the blit. Framebuffer 0 is bound on return.
void gl_blit_surface_to_scratch(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t to_x, int32_t to_y) {
  const int32_t s = gl_device.surface_scale;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_objects.surface_fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_objects.scratch_fbo);
  gl.BlitFramebuffer(sx * s, sy * s, (sx + w) * s, (sy + h) * s, to_x * s, to_y * s, (to_x + w) * s,
                     (to_y + h) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}
