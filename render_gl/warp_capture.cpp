// Warp captures: two RGBA8 textures used in turn, each made again when the
// size of the displayed area changes.
#include "render_gl/warp_capture.h"

#include <algorithm>

#include "render_gl/gl_batches.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface_objects.h"
#include "render_gl/gl_wide.h"
#include "render_gl/present_thread_gl.h"

namespace {

struct WarpCaptures {
  // The slots take turns; newest indexes the last finished capture and is -1 before the first.
  WarpCapture slots[2];
  int32_t newest = -1;
};

WarpCaptures warp;

struct Source {
  GLuint framebuffer;
  int32_t x0, y0, x1, y1;
};

// Finds the wide surface for the key and covers its full width, scaled by that surface's own
// factor: y 16, h 240 at scale 2 gives rows 32 to 512. False when no surface matches, and out is
// then untouched.
bool wide_source(int32_t key, int32_t y, int32_t h, Source* out) {
  const GLuint framebuffer = gl_wide.width > 0 ? gl_wide_surface_for_key(key) : 0;
  for (const GlWideSurface& s : gl_wide.surfaces) {
    if (framebuffer == 0 || s.framebuffer != framebuffer) continue;
    const int32_t sc = std::max(s.scale, 1);
    *out = Source{framebuffer, 0, y * sc, gl_wide.width * sc, (y + h) * sc};
    return true;
  }
  return false;
}

void release(WarpCapture& c) {
  if (c.framebuffer) gl.DeleteFramebuffers(1, &c.framebuffer);
  if (c.texture) gl.DeleteTextures(1, &c.texture);
  // Zeroed handles make a second release harmless and make the next capture create the texture
  // again.
  c = WarpCapture{};
}

}  // namespace

int gl_rt_warp_capture(bool wide, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!gl_active() || w <= 0 || h <= 0) return 0;
  // Draws still waiting in the batches must reach the surface before it is copied.
  gl_flush_flat_batch();
  gl_flush_textured_batch();
  Source source{};
  // On the wide path x is only the key; in the fallback it is the left column of the ordinary
  // surface.
  if (!wide || !wide_source(x, y, h, &source)) {
    const int32_t s = std::max(gl_device.surface_scale, 1);
    source = Source{gl_objects.surface_fbo, x * s, y * s, (x + w) * s, (y + h) * s};
  }
  const int32_t width = source.x1 - source.x0, height = source.y1 - source.y0;
  // Writes over the older slot, so the newest capture survives if this one fails.
  const int32_t next = warp.newest < 0 ? 0 : 1 - warp.newest;
  WarpCapture& c = warp.slots[next];
  if (c.texture == 0 || c.width != width || c.height != height) {
    release(c);
    c.texture = gl_make_texture(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
    c.framebuffer = gl_framebuffer_on(c.texture, 0);
    c.width = width;
    c.height = height;
    if (!gl_framebuffer_complete(c.framebuffer)) {
      release(c);
      return 0;
    }
  }
  gl_bind_framebuffer_unhooked(GL_READ_FRAMEBUFFER, source.framebuffer);
  gl_bind_framebuffer_unhooked(GL_DRAW_FRAMEBUFFER, c.framebuffer);
  // A scissor left enabled would clip the blit.
  gl.Disable(GL_SCISSOR_TEST);
  // Both rectangles have the same size, so the copy is one to one.
  gl.BlitFramebuffer(source.x0, source.y0, source.x1, source.y1, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                     GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // Moved only after the blit, so a failed capture never becomes the newest.
  warp.newest = next;
  return 1;
}

WarpCapture gl_rt_warp_capture_texture(int age) {
  // After a single capture, age 1 passes this test but yields the other slot, still all zeros.
  if (warp.newest < 0 || age < 0 || age > 1) return WarpCapture{};
  return warp.slots[age == 0 ? warp.newest : 1 - warp.newest];
}

void gl_rt_warp_capture_release() {
  for (WarpCapture& c : warp.slots) release(c);
  warp.newest = -1;
}
