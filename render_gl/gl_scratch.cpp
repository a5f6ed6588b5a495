#include "render_gl/gl_scratch.h"

#include <algorithm>
#include <cstdio>

#include "render_gl/gl_state.h"

int gl_ensure_scratch_size(int32_t w, int32_t h) {
  GlObjects& o = gl_objects;
  if (w <= o.scratch_width && h <= o.scratch_height) return 1;
  const int32_t limit = gl_device.max_dimension;
  const int32_t nw = std::max(w, o.scratch_width), nh = std::max(h, o.scratch_height);
  if (nw <= 0 || nh <= 0 || (limit > 0 && (nw > limit || nh > limit))) {
    if (!o.scratch_refusal_told)
      std::printf("varnlode: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", "copy/stencil scratch", nw, nh,
                  limit, o.scratch_width, o.scratch_height);
    o.scratch_refusal_told = true;
    return 0;
  }
  while (gl.GetError() != GL_NO_ERROR) {
  }
  gl.BindTexture(GL_TEXTURE_2D, o.scratch_texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  if (gl.GetError() != GL_NO_ERROR) {
    // Keep the texture it had, so the copies that fit still work.
    if (o.scratch_width > 0)
      gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, o.scratch_width, o.scratch_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    nullptr);
    while (gl.GetError() != GL_NO_ERROR) {
    }
    gl.BindTexture(GL_TEXTURE_2D, 0);
    return 0;
  }
  gl.BindTexture(GL_TEXTURE_2D, 0);
  o.scratch_width = nw;
  o.scratch_height = nh;
  return 1;
}

void gl_blit_surface_to_scratch(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t to_x, int32_t to_y) {
  const int32_t s = gl_device.surface_scale;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_objects.surface_fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_objects.scratch_fbo);
  gl.BlitFramebuffer(sx * s, sy * s, (sx + w) * s, (sy + h) * s, to_x * s, to_y * s, (to_x + w) * s,
                     (to_y + h) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}
