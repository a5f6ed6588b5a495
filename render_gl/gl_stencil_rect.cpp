// Stencil bit 0 rebuilt from the mask bit in colour alpha, one tile of a
// framebuffer at a time through the scratch.
#include <algorithm>

#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_scratch.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface.h"

// Copies each tile's colour to the scratch first, because sampling a texture while drawing to the
// framebuffer it is attached to is undefined in GL.
void gl_rebuild_stencil_rect(GLuint framebuffer, int32_t width, int32_t height, int32_t x, int32_t y,
                             int32_t w, int32_t h) {
  // Caps the scratch this needs: a rectangle 5000 pixels wide is handled as 2048, 2048 and 904.
  constexpr int32_t kTile = 2048;
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = std::min(x + w, width), y1 = std::min(y + h, height);
  if (x1 <= x0 || y1 <= y0) return;
  // If the scratch cannot grow, the old stencil stays as it was.
  if (!gl_ensure_scratch_size(std::min(x1 - x0, kTile), std::min(y1 - y0, kTile))) return;
  for (int32_t ty = y0; ty < y1; ty += kTile) {
    for (int32_t tx = x0; tx < x1; tx += kTile) {
      const int32_t tw = std::min(kTile, x1 - tx), th = std::min(kTile, y1 - ty);
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
      gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_objects.scratch_fbo);
      // Blits obey the scissor, so a leftover rectangle could cut the copy short.
      gl.Disable(GL_SCISSOR_TEST);
      gl.BlitFramebuffer(tx, ty, tx + tw, ty + th, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      gl.Viewport(0, 0, width, height);
      gl.Enable(GL_SCISSOR_TEST);
      gl.Scissor(tx, ty, tw, th);
      gl.Disable(GL_BLEND);
      // The write mask also governs the clear, so only bit 0 is reset.
      gl.StencilMask(1);
      gl.ClearStencil(0);
      gl.Clear(GL_STENCIL_BUFFER_BIT);
      gl.Enable(GL_STENCIL_TEST);
      // Fragments that get this far write 1; elsewhere the cleared 0 remains.
      gl.StencilFunc(GL_ALWAYS, 1, 1);
      gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
      gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      gl.UseProgram(gl_objects.mask_program);
      gl.ActiveTexture(GL_TEXTURE0);
      gl.BindTexture(GL_TEXTURE_2D, gl_objects.scratch_texture);
      gl.Uniform1i(gl_objects.mask_src, 0);
      // The tile sits at the scratch's origin but is drawn at tx, ty, so the program needs the
      // offset.
      gl.Uniform2i(gl_objects.mask_off, tx, ty);
      gl.BindVertexArray(gl_objects.empty_vao);
      gl.DrawArrays(GL_TRIANGLES, 0, 3);
      gl_leave_surface();
    }
  }
}
