/*
 * Defines the shared present state and the drawing steps the present paths build on. A draw picks
 * a program variant through gl_use_present_program, binds a texture, sets the source rectangle as
 * uv_rect, and draws one triangle into a viewport that marks the output area. Each draw ends with
 * no program bound, so the next must select its own. Releasing zeroes names, sizes and cached
 * locations together, so that later presents rebuild them.
 */
#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "render_gl/gl_state.h"
#include "render_gl/present_held_frame.h"
#include "render_gl/present_state.h"
#include "render_gl/render_gl.h"

GlPresentState gl_present;

// Beside the state it empties: the coherency code forgets the present history
// without bringing the present paths in.
void gl_temporal_reset() {
  // -1 marks an empty slot index; the textures themselves are kept.
  gl_present.blend_newest = -1;
  gl_present.blend_previous = -1;
}

namespace {

GlPresentUniforms uniforms[kPresentVariants];
// The program each set of locations was read from, with 0 for none yet.
GLuint uniforms_program[kPresentVariants];

// Present program with every feature off, sampling one texture.
void use_plain_present(GLuint texture, float u0, float v0, float u1, float v1, float gamma) {
  const GlPresentUniforms& u = gl_use_present_program(0, false, false, gamma);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.Uniform1i(u.tex, 0);
  gl.Uniform4f(u.uv_rect, u0, v0, u1, v1);
  gl.Uniform1f(u.gamma, gamma);
  gl.Uniform1i(u.scanline, 0);
}

// Uniforms must be set before this call, since it leaves no program in use.
void draw_triangle() {
  gl.BindVertexArray(gl_objects.present_vao);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
}

// Acts on the texture bound to the active unit, so the caller binds first.
void set_filter(GLenum filter) {
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
}

}  // namespace

// Makes a variant current and returns its uniform locations, looked up again only when the
// variant's program name has changed.
const GlPresentUniforms& gl_use_present_program(int resample, bool chroma, bool scanlines, float gamma) {
  // Scanlines and gamma share one flag, so with either on, the caller has to set the uniforms of
  // both. A gamma of 0 or less doesn't count as a curve.
  const bool look = scanlines || (gamma > 0.0f && gamma != 1.0f);
  const int variant = resample + (chroma ? kPresentChroma : 0) + (look ? kPresentLook : 0);
  const GLuint program = gl_objects.present_programs[variant];
  GlPresentUniforms& u = uniforms[variant];
  if (program != uniforms_program[variant]) {
    auto at = [program](const char* name) { return gl.GetUniformLocation(program, name); };
    // Assigned by position, in the order of GlPresentUniforms' fields.
    u = {at("u_tex"),           at("u_uv_rect"),           at("u_gamma"),          at("u_tex_size"),
         at("u_sharp_scale"),   at("u_scanline"),          at("u_scanline_strength"), at("u_scanline_lines"),
         at("u_scanline_scale")};
    uniforms_program[variant] = program;
  }
  gl.UseProgram(program);
  return u;
}

bool gl_drawable_size(int* w, int* h) {
  *w = *h = 0;
  // Asks for pixels, not window units, which differ on high-density displays. Without a window the
  // result is false and the size 0x0.
  return gl_device.window != nullptr && SDL_GetWindowSizeInPixels(gl_device.window, w, h);
}

// Draws a source rectangle, given in native units, into an output rectangle of the window.
// vram_oriented means that the texture's first row is the picture's top; otherwise the rows are
// flipped.
void gl_draw_present_image(GLuint texture, float native_w, float native_h, float src_x, float src_y, float src_w,
                           float src_h, int smooth, int out_x, int out_y, int out_w, int out_h, int vram_oriented,
                           int apply_gamma, int scale) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Viewport(out_x, out_y, out_w, out_h);
  // Downscaling a raised internal resolution averages its footprint.
  const bool sizes = src_w > 0 && src_h > 0 && out_w > 0 && out_h > 0;
  // Averages once either axis shrinks by more than 1.25 times. At scale 4, 320 columns are 1280
  // texels: shown on 960 pixels the ratio is 1.33 and averaging is on, on 1280 it is 1 and off.
  const bool area = scale >= 2 && sizes &&
                    (float(scale) * src_w / float(out_w) > 1.25f || float(scale) * src_h / float(out_h) > 1.25f);
  const float gamma = apply_gamma ? gl_present.post_gamma : 1.0f;
  // Window copies come in with vram_oriented 0 and already hold their scanlines, so none are
  // added.
  const bool scanlines = vram_oriented && gl_present.scanlines_on && src_h > 0 && out_h > 0;
  const GlPresentUniforms& u = gl_use_present_program(area ? 3 : 0, false, scanlines, gamma);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.Uniform1i(u.tex, 0);
  if (area) {
    gl.Uniform2f(u.tex_size, native_w * float(scale), native_h * float(scale));
    // Output pixels per texel, here 960 / 1280 = 0.75.
    gl.Uniform2f(u.sharp_scale, float(out_w) / (src_w * float(scale)), float(out_h) / (src_h * float(scale)));
  }
  set_filter(smooth || area ? GL_LINEAR : GL_NEAREST);
  gl.Uniform1f(u.gamma, gamma);
  gl.Uniform1i(u.scanline, scanlines ? 1 : 0);
  if (scanlines) {
    gl.Uniform1f(u.scanline_strength, gl_present.scanline_strength);
    gl.Uniform1f(u.scanline_lines, native_h);  // one beam per native line
    gl.Uniform1f(u.scanline_scale, float(out_h) / src_h);
  }
  // Half a texel in keeps bilinear taps inside the source.
  const float inset = scale >= 2 ? 0.5f / float(scale) : 0.5f;
  // The inset is in native units: at scale 4 it is 0.125, half of a texel that is a quarter unit
  // wide.
  const float top = (src_y + inset) / native_h, bottom = (src_y + src_h - inset) / native_h;
  // Exchanging top and bottom is what flips the picture.
  gl.Uniform4f(u.uv_rect, (src_x + inset) / native_w, vram_oriented ? top : bottom,
               (src_x + src_w - inset) / native_w, vram_oriented ? bottom : top);
  draw_triangle();
}

// Does nothing when there is no bezel or the image hides the whole window. Otherwise it fills the
// window, and the caller draws the image over it.
void gl_draw_bezel(int window_w, int window_h, int x, int y, int w, int h) {
  const bool covers = x <= 0 && y <= 0 && x + w >= window_w && y + h >= window_h;
  if (gl_present.bezel_texture == 0 || covers) return;
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_BLEND);
  gl.Viewport(0, 0, window_w, window_h);
  // A gamma of 1 keeps the user's curve off the bezel.
  use_plain_present(gl_present.bezel_texture, 0, 0, 1, 1, 1.0f);
  draw_triangle();
}

// Draws an image from memory over the window at a top-left position, clipped at the right and
// bottom edges.
void gl_draw_overlay_image(const uint32_t* pixels, int w, int h, int draw_w, int draw_h, int x, int y, int window_w,
                           int window_h) {
  // Needs variant 0, the plain program, to exist.
  if (pixels == nullptr || w <= 0 || h <= 0 || gl_objects.present_programs[0] == 0) return;
  // With draw_w 400 at x 1000 in a 1280-pixel window, 280 columns are shown.
  const int shown_w = std::min(draw_w, window_w - x), shown_h = std::min(draw_h, window_h - y);
  if (shown_w <= 0 || shown_h <= 0) return;
  if (gl_present.overlay_texture == 0) gl.GenTextures(1, &gl_present.overlay_texture);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, gl_present.overlay_texture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Storage of the right size is updated in place; otherwise it is allocated anew.
  if (w == gl_present.overlay_w && h == gl_present.overlay_h) {
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  } else {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl_present.overlay_w = w;
    gl_present.overlay_h = h;
  }
  set_filter(GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_STENCIL_TEST);
  gl.Disable(GL_SCISSOR_TEST);
  // Top-left origin into GL's bottom-left; a clipped image shows its top-left part.
  gl.Viewport(x, window_h - y - shown_h, shown_w, shown_h);
  // Samples only the shown share, 280 / 400 = 0.7 in that case, so clipping cuts the image instead
  // of squeezing it.
  const float u1 = float(shown_w) / float(draw_w), v1 = float(shown_h) / float(draw_h);
  use_plain_present(gl_present.overlay_texture, 0, 0, u1, v1, 1.0f);
  draw_triangle();
}

// Deletes the objects held in gl_present; the ring textures belong to gl_objects and aren't
// deleted here.
void gl_present_release_objects() {
  GlPresentState& p = gl_present;
  for (GLuint* texture : {&p.bezel_texture, &p.capture_texture, &p.overlay_texture}) {
    // The entry point is tested because the GL functions may not be loaded; the name is zeroed
    // either way.
    if (*texture != 0 && gl.DeleteTextures) gl.DeleteTextures(1, texture);
    *texture = 0;
  }
  for (GLuint* framebuffer : {&p.capture_fbo, &p.blend_fbo}) {
    if (*framebuffer != 0 && gl.DeleteFramebuffers) gl.DeleteFramebuffers(1, framebuffer);
    *framebuffer = 0;
  }
  gl_temporal_reset();
  gl_release_held_frame();
  // No real picture has a zero size, so the next use of each texture allocates storage again
  // instead of trusting the old dimensions.
  p.blend_w = p.blend_h = 0;
  p.capture_w = p.capture_h = p.capture_kind = 0;
  p.overlay_w = p.overlay_h = 0;
  p.last_image_w = p.last_image_h = 0;
  p.last_path = kPathNone;
  p.window_lookup_x0 = p.window_lookup_x1 = 0;
  // A new context can reuse an old program name, and the name comparison alone would then keep
  // stale locations.
  std::fill(std::begin(uniforms_program), std::end(uniforms_program), 0u);
}
