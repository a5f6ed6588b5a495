/*
 * Keeps a three-slot ring of recent display pictures in textures and draws a mix of two of them to
 * the window. gl_present_blended stores the source rectangle when the framegen hook reports
 * blending active, then passes control to the hook's present step. gl_temporal_frames hands out
 * the two newest textures, and gl_present_temporal_blend draws the pair it is given. Ring indices,
 * sizes and filter choice live in gl_present, and blend_newest below 0 means an empty ring, on
 * which both of those calls return 0.
 */
#include <algorithm>
#include <cstdint>

#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_state.h"
#include "render_gl/hooks/framegen.h"
#include "render_gl/present_probe_record.h"
#include "render_gl/present_state.h"
#include "render_gl/render_gl.h"

namespace {

// Locations in blend_program. GL gives -1 for a name the linked program doesn't use, and setting a
// uniform at -1 does nothing.
struct BlendUniforms {
  GLint prev, curr, alpha, mode, gamma, uv_rect;
  GLint scanline, scanline_strength, scanline_lines, scanline_scale;
};

const BlendUniforms& blend_uniforms() {
  static BlendUniforms uniforms;
  static GLuint looked_up;
  const GLuint program = gl_objects.blend_program;
  if (program != looked_up) {
    auto at = [program](const char* name) { return gl.GetUniformLocation(program, name); };
    // Filled by position, so the names must stay in the order of the struct's fields.
    uniforms = {at("u_prev"),      at("u_curr"),           at("u_alpha"),          at("u_blend_mode"),
                at("u_gamma"),     at("u_uv_rect"),        at("u_scanline"),       at("u_scanline_strength"),
                at("u_scanline_lines"), at("u_scanline_scale")};
    looked_up = program;
  }
  return uniforms;
}

// A change of the picture's size or kind starts the ring again.
void size_ring(int w, int h, int source_w, int source_h, bool fixed_aspect) {
  GlPresentState& p = gl_present;
  // The source size counts as well as the output size, because two different pictures can fit the
  // same output and must not be mixed.
  if (w == p.blend_w && h == p.blend_h && source_w == p.blend_source_w && source_h == p.blend_source_h &&
      fixed_aspect == p.blend_fixed_aspect)
    return;
  gl.ActiveTexture(GL_TEXTURE0);
  for (GLuint texture : gl_objects.blend_history) {
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  p.blend_w = w;
  p.blend_h = h;
  p.blend_source_w = source_w;
  p.blend_source_h = source_h;
  p.blend_fixed_aspect = fixed_aspect;
  // The new storage has undefined contents, so no slot may be read until a capture fills it.
  gl_temporal_reset();
}

// The source rectangle at the output size into the ring slot after the newest.
void temporal_capture(const GlPresentSource& source, int linear, int fixed_aspect) {
  GlPresentState& p = gl_present;
  // The source rectangle is in native units. At scale 4, 320x240 becomes 1280x960 texels; a scale
  // below 1 counts as 1.
  const int s = std::max(source.scale, 1);
  const int source_w = int(source.w) * s, source_h = int(source.h) * s;
  int32_t w = 0, h = 0;
  gl_output_aspect_size(source_w, source_h, fixed_aspect, &w, &h);
  if (w <= 0 || h <= 0) return;
  // Has to run before the slot is chosen, since a size change sets blend_newest back to -1.
  size_ring(w, h, source_w, source_h, fixed_aspect != 0);
  if (p.blend_fbo == 0) gl.GenFramebuffers(1, &p.blend_fbo);
  const uint64_t start = gl_present_timing_start();
  // An empty ring gives (-1 + 1) % 3 = 0, and slot 2 wraps to 0. With three slots the write lands
  // outside the current pair.
  const int slot = (p.blend_newest + 1) % 3;
  gl_blit_into_texture(source.framebuffer, int(source.x) * s, int(source.y) * s, source_w, source_h, p.blend_fbo,
                       gl_objects.blend_history[slot], w, h, linear && (w != source_w || h != source_h));
  // After the first capture this is still -1, which gl_temporal_frames covers by returning the
  // newest picture twice.
  p.blend_previous = p.blend_newest;
  p.blend_newest = slot;
  // Native lines, not scaled rows, so that scanlines follow the picture's own line count.
  p.blend_lines = int(source.h);
  p.blend_smooth = linear != 0;
  gl_present_timing_add(start, &gl_present_timing.capture_ns, nullptr);
}

// Sets the filters on each draw because size_ring sets only wrap modes, and GL's default minifying
// filter needs mipmaps the ring doesn't have. Leaves the given unit active.
void bind_unit(GLenum unit, GLuint texture, GLint filter) {
  gl.ActiveTexture(unit);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

}  // namespace

int32_t gl_temporal_frames(uint32_t* previous, uint32_t* current) {
  const GlPresentState& p = gl_present;
  // On 0 the outputs are left unwritten.
  if (!gl_active() || p.blend_newest < 0) return 0;
  *current = gl_objects.blend_history[p.blend_newest];
  *previous = gl_objects.blend_history[p.blend_previous >= 0 ? p.blend_previous : p.blend_newest];
  return 1;
}

// Returns false, with nothing touched, when blending is off; the caller then draws the picture
// itself. The capture comes first so that the hook's step finds the new picture in the ring.
bool gl_present_blended(int path, const GlPresentSource& source, int smooth, int fixed_aspect) {
  if (!framegen_hooks.framegen_blend_active()) return false;
  temporal_capture(source, smooth, fixed_aspect);
  framegen_hooks.framegen_blend_present_step();
  // Keeps the source region for present_hold_last. Note that the last two arguments are in the
  // opposite order to temporal_capture's.
  gl_capture_source_frame(source, fixed_aspect, smooth);
  if (gl_coh.force_present_count > 0) --gl_coh.force_present_count;
  gl_present.last_path = path;
  return true;
}

int32_t gl_present_temporal_blend(uint32_t previous, uint32_t current, float alpha, int32_t kind) {
  GlPresentState& p = gl_present;
  int dw = 0, dh = 0;
  if (!gl_active() || !framegen_hooks.framegen_blend_active() || p.blend_newest < 0 || !gl_drawable_size(&dw, &dh))
    return 0;
  const uint64_t start = gl_present_timing_start();
  int ox, oy, ow, oh;
  gl_output_rect(dw, dh, p.blend_fixed_aspect ? 4 : p.aspect_num, p.blend_fixed_aspect ? 3 : p.aspect_den, &ox, &oy,
                 &ow, &oh);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_STENCIL_TEST);
  gl.Disable(GL_DEPTH_TEST);
  // Blending is off and the picture overwrites its rectangle, so a clear is needed only when bars
  // remain around it.
  if (ox > 0 || oy > 0 || ow < dw || oh < dh) {
    gl.Viewport(0, 0, dw, dh);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  gl_draw_bezel(dw, dh, ox, oy, ow, oh);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // gl_draw_bezel may have changed the viewport and unbound the program, so both are set after it.
  gl.Viewport(ox, oy, ow, oh);
  const BlendUniforms& u = blend_uniforms();
  gl.UseProgram(gl_objects.blend_program);
  // At equal size each pixel maps to one texel, and nearest keeps it exact.
  const GLint filter = p.blend_smooth && (ow != p.blend_w || oh != p.blend_h) ? GL_LINEAR : GL_NEAREST;
  bind_unit(GL_TEXTURE1, current, filter);
  bind_unit(GL_TEXTURE0, previous, filter);
  gl.Uniform1i(u.prev, 0);
  gl.Uniform1i(u.curr, 1);
  gl.Uniform1f(u.alpha, std::clamp(alpha, 0.0f, 1.0f));
  gl.Uniform1i(u.mode, kind == 1 ? 1 : 0);
  gl.Uniform1f(u.gamma, p.post_gamma);
  gl.Uniform4f(u.uv_rect, 0, 0, 1, 1);  // ring rows run from the picture's top
  const bool scanlines = p.scanlines_on && p.blend_lines > 0;
  gl.Uniform1i(u.scanline, scanlines ? 1 : 0);
  if (scanlines) {
    gl.Uniform1f(u.scanline_strength, p.scanline_strength);
    gl.Uniform1f(u.scanline_lines, float(p.blend_lines));
    // Output pixels per native line: 960 rows for 240 lines give 4. The blend_lines test above
    // keeps the divisor from being zero.
    gl.Uniform1f(u.scanline_scale, float(oh) / float(p.blend_lines));
  }
  gl.BindVertexArray(gl_objects.present_vao);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  gl_present_postprocess(kPathBlend, 0, 0, p.blend_w, p.blend_h, ox, oy, ow, oh);
  // The window isn't captured here, and last_path and force_present_count stay as they are,
  // because gl_present_blended deals with those once per source picture.
  gl_present_end();
  ++p.presents_drawn;
  gl_present_timing_add(start, &gl_present_timing.blend_draw_ns, &gl_present_timing.blend_draw_count);
  return 1;
}
