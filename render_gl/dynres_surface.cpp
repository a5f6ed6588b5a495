// Surfaces of the native-wide size at a dynamic-resolution level.
#include "render_gl/gl_functions.h"
#include "render_gl/gl_surface_objects.h"
#include "render_gl/render_gl.h"

// Returns 1 with all three names set, or 0 with the outputs untouched. Height follows the scale:
// level 2 gives 1024 rows.
int dynres_alloc_level_surface(int32_t scale, uint32_t* texture, uint32_t* depth_stencil, uint32_t* framebuffer) {
  const int32_t width = gl_wide_width() * scale, height = 512 * scale;
  if (!texture || !depth_stencil || !framebuffer || width <= 0 || scale <= 0) return 0;
  // Clears older errors so that the GetError check below speaks for this allocation alone.
  gl_drain_errors();
  const GLuint t = gl_make_texture(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
  const GLuint d = gl_make_depth_stencil(width, height), f = gl_framebuffer_on(t, d);
  bool ok = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (ok) {
    // A new surface starts black, unmasked and at the far depth.
    gl.Disable(GL_SCISSOR_TEST);
    // The scissor test and write masks also limit glClear, so they are opened first; otherwise
    // parts of the surface could stay undefined.
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.StencilMask(0xFF);
    gl.ClearColor(0, 0, 0, 0);
    gl.ClearStencil(0);
    gl.ClearDepth(1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  ok = ok && gl.GetError() == GL_NO_ERROR;
  if (!ok) {
    // GL ignores the name 0 in these deletes, so a partly created set can be released the same
    // way.
    gl.DeleteFramebuffers(1, &f);
    gl.DeleteRenderbuffers(1, &d);
    gl.DeleteTextures(1, &t);
    return 0;
  }
  *texture = t;
  *depth_stencil = d;
  *framebuffer = f;
  return 1;
}
