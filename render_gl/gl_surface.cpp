/*
 * Sets and clears the GL state for drawing into the video memory surface. A draw binds the surface
 * with its scissor, chooses blending and mask stencil, issues its geometry, and finally calls
 * gl_leave_surface. Blend and stencil settings stay in force until changed, so they must be set
 * again whenever a draw needs different ones.
 */
#include "render_gl/gl_surface.h"

#include <algorithm>

#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_surface_reads.h"

void gl_scissor_native(int32_t x, int32_t y, int32_t w, int32_t h, int32_t s) {
  // GL rejects negative sizes and would keep the previous scissor; clamping to 0 makes an inverted
  // area draw nothing.
  gl.Scissor(x * s, y * s, std::max(w, 0) * s, std::max(h, 0) * s);
}

void gl_bind_vram_surface(bool limit_to_draw_area) {
  const int32_t s = gl_device.surface_scale;
  gl.BindFramebuffer(GL_FRAMEBUFFER, gl_objects.surface_fbo);
  gl.Viewport(0, 0, 1024 * s, 512 * s);
  gl.Enable(GL_SCISSOR_TEST);
  if (limit_to_draw_area) {
    // The right and bottom edges are inclusive, hence the + 1: 0 to 319 is 320 wide.
    gl_scissor_native(gl_draw.draw_left, gl_draw.draw_top, gl_draw.draw_right - gl_draw.draw_left + 1,
                      gl_draw.draw_bottom - gl_draw.draw_top + 1, s);
  } else {
    // Fills, copies and uploads draw here: surface reads drawn since the
    // last barrier must not see them.
    if (gl_coh.surface_reads.page.valid || gl_coh.surface_reads.clut.valid) gl_surface_barrier();
    gl.Scissor(0, 0, 1024 * s, 512 * s);
  }
}

// A negative semi means opaque; otherwise the low two bits pick the equation. Every mode takes
// alpha unblended from the source, which keeps the mask bit stored there intact.
void gl_apply_semi_blend(int32_t semi) {
  if (semi < 0) {
    gl.Disable(GL_BLEND);
    return;
  }
  gl.Enable(GL_BLEND);
  const bool accurate = gl_controls.accurate_blending != 0;
  switch (semi & 3) {
    case 0: {
      const float c = accurate ? 128.0f / 255.0f : 0.5f;
      gl.BlendColor(c, c, c, c);
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
      break;
    }
    case 1:
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
      break;
    case 2:
      // Computes destination minus source. Alpha keeps GL_FUNC_ADD, because reverse subtraction
      // with these factors would negate the source alpha and lose it.
      gl.BlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
      break;
    default: {
      const float c = accurate ? 64.0f / 255.0f : 0.25f;
      gl.BlendColor(c, c, c, c);
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      // Adds a quarter of the source to the full destination: 200 over 100 gives about 150.
      gl.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
      break;
    }
  }
}

void gl_apply_mask_stencil(bool set_mask, bool check_mask) {
  gl.Enable(GL_STENCIL_TEST);
  gl.StencilMask(1);
  if (check_mask) {
    gl.StencilFunc(GL_EQUAL, 0, 1);
    // Drawing passes only where the bit is 0, so inverting sets it to 1. GL_REPLACE would write
    // the reference, which is 0 here.
    gl.StencilOp(GL_KEEP, GL_KEEP, set_mask ? GL_INVERT : GL_KEEP);
  } else {
    // Without the check each drawn pixel overwrites the bit, so drawing with set_mask off clears
    // it.
    gl.StencilFunc(GL_ALWAYS, set_mask ? 1 : 0, 1);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  }
}

void gl_reset_surface_state() {
  gl.Disable(GL_BLEND);
  gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  gl.Disable(GL_STENCIL_TEST);
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_SCISSOR_TEST);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void gl_leave_surface() {
  gl_reset_surface_state();
  gl.UseProgram(0);
  gl.BindVertexArray(0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_draw_copy_rect(float x0, float y0, float x1, float y1) {
  // Two triangles share the diagonal from (x1, y0) to (x0, y1). The caller must have the program
  // and target bound already.
  const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
  gl.BindVertexArray(gl_objects.copy_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, gl_objects.copy_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
  gl.DrawArrays(GL_TRIANGLES, 0, 6);
}
