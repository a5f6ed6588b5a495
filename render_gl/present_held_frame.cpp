/*
 * Keeps a copy of the finished window in one texture and framebuffer pair that is reused until the
 * drawable's size changes.
 */
#include "render_gl/present_held_frame.h"

#include "render_gl/gl_state.h"
#include "render_gl/gl_surface_objects.h"
#include "render_gl/present_state.h"

namespace {

GlHeldFrame held;

// A new size drops any waiting frame, since the release clears available too. The size is stored
// only once the framebuffer is complete, so after a failure the next call tries again.
bool ensure_size(int32_t w, int32_t h) {
  if (held.framebuffer != 0 && held.width == w && held.height == h) return true;
  gl_release_held_frame();
  held.texture = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  held.framebuffer = gl_framebuffer_on(held.texture, 0);
  if (!gl_framebuffer_complete(held.framebuffer)) {
    gl_release_held_frame();
    return false;
  }
  held.width = w;
  held.height = h;
  return true;
}

}  // namespace

GlHeldFrame& gl_held_frame() { return held; }

bool gl_hold_window_image() {
  int w = 0, h = 0;
  if (!gl_drawable_size(&w, &h) || w <= 0 || h <= 0 || !ensure_size(w, h)) return false;
  // Framebuffer 0 reads the present slot while the present thread runs.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, held.framebuffer);
  // The scissor box would clip the blit.
  gl.Disable(GL_SCISSOR_TEST);
  gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  held.available = true;
  return true;
}

// Works when nothing was made: zero names and unloaded GL functions are passed over.
void gl_release_held_frame() {
  if (held.framebuffer != 0 && gl.DeleteFramebuffers) gl.DeleteFramebuffers(1, &held.framebuffer);
  if (held.texture != 0 && gl.DeleteTextures) gl.DeleteTextures(1, &held.texture);
  held = GlHeldFrame{};
}
