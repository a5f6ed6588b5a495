/*
 * Turns stencil marks into a texture the size of the presented image. A present first picks
 * stencil and rectangle with gl_select_bloom_mask; the chain then asks gl_postfx_mask_texture,
 * which draws the marks into a layer laid out like the source and resamples that into the image
 * mask. Both steps share one static state, in which the finished image outlives the choice of
 * source, so a later run that may not build a mask can still use it at the same size.
 */
#include "render_gl/post_bloom_mask.h"

#include <algorithm>
#include <cmath>

#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_programs.h"
#include "render_gl/gl_state.h"
#include "render_gl/gl_wide.h"
#include "render_gl/post_chain.h"

namespace {

// Stencil pixels of the source, the far ends exclusive.
struct MaskSource {
  // Borrowed from the framebuffer it belongs to; never deleted here.
  GLuint depth_stencil;
  int32_t x0, y0, x1, y1;
  bool valid;
};

struct MaskState {
  MaskSource source;
  // The layer shares the source's pixel coordinates, while the image has the size the chain asks
  // for.
  PostFxTarget layer, image;
  bool ready;
  GLuint constant_program, resample_program;
  GLint constant_value, resample_src, resample_rect, resample_dst;
  // Keeps a failed build from being repeated on every frame, until gl_postfx_release_mask clears
  // it.
  bool programs_failed;
};

MaskState mask;

constexpr const char* kConstantFragment = R"(#version 330
uniform float u_v;
out vec4 o;
void main() { o = vec4(u_v); }
)";

// A target pixel of the image mask takes the layer texel under it, the image
// being upright where the layer keeps video memory's line order.
constexpr const char* kResampleFragment = R"(#version 330
uniform sampler2D u_s;
uniform ivec4 u_src;
uniform ivec4 u_dst;
out vec4 o;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int sx = u_src.x + ((p.x - u_dst.x) * u_src.z) / u_dst.y;
  int sy = u_src.y + u_src.w - 1 - (p.y * u_src.w) / u_dst.z;
  o = vec4(texelFetch(u_s, ivec2(sx, sy), 0).r);
}
)";

// The stencil of a framebuffer the renderer draws into, and its pixel size.
bool find_depth_stencil(GLuint framebuffer, GLuint* depth_stencil, int32_t* width, int32_t* height) {
  // Framebuffer 0 is the window's own, whose stencil is no renderbuffer that could be attached
  // elsewhere.
  if (framebuffer == 0) return false;
  if (framebuffer == gl_objects.surface_fbo) {
    *depth_stencil = gl_objects.surface_depth_stencil;
    *width = 1024 * gl_device.surface_scale;
    *height = 512 * gl_device.surface_scale;
    return true;
  }
  // A window spans its own columns but all 512 lines: x0 = 0, x1 = 640 and a scale of 2 give 1280
  // x 1024.
  const int32_t s = std::max(gl_device.display_scale, 1);
  for (int i = 0; i < gl_windows.count; ++i) {
    const GlHiresWindow& w = gl_windows.list[i];
    if (w.framebuffer != framebuffer) continue;
    *depth_stencil = w.depth_stencil;
    *width = (w.x1 - w.x0) * s;
    *height = 512 * s;
    return true;
  }
  for (const GlWideSurface& w : gl_wide.surfaces) {
    if (w.framebuffer != framebuffer || w.framebuffer == 0) continue;
    *depth_stencil = w.depth_stencil;
    *width = gl_wide.width * w.scale;
    *height = 512 * w.scale;
    return true;
  }
  return false;
}

bool build_programs() {
  // One program stands for both, because a failure below zeroes the pair.
  if (mask.constant_program != 0) return true;
  if (mask.programs_failed) return false;
  const char* vertex = gl_present_program_texts(0).vertex;
  mask.constant_program = gl_build_program(vertex, kConstantFragment, 0);
  mask.resample_program = gl_build_program(vertex, kResampleFragment, 0);
  if (mask.constant_program == 0 || mask.resample_program == 0) {
    if (mask.constant_program != 0) gl.DeleteProgram(mask.constant_program);
    if (mask.resample_program != 0) gl.DeleteProgram(mask.resample_program);
    mask.constant_program = mask.resample_program = 0;
    mask.programs_failed = true;
    return false;
  }
  mask.constant_value = gl.GetUniformLocation(mask.constant_program, "u_v");
  mask.resample_src = gl.GetUniformLocation(mask.resample_program, "u_s");
  mask.resample_rect = gl.GetUniformLocation(mask.resample_program, "u_src");
  mask.resample_dst = gl.GetUniformLocation(mask.resample_program, "u_dst");
  return true;
}

void draw_constant(float value) {
  gl.UseProgram(mask.constant_program);
  gl.Uniform1f(mask.constant_value, value);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
}

// The marked pixels of the source rectangle become 1 in the layer (drawn
// where the source's own stencil says so), then the layer is resampled into
// the image mask.
void build_mask(int w, int h) {
  const MaskSource& src = mask.source;
  // The layer reaches from the origin to the far corner, so a stencil pixel and its layer texel
  // have the same coordinates. A rectangle from column 640 to 1280 takes a layer 1280 wide, of
  // which only the right half is drawn.
  gl_postfx_size_target(&mask.layer, src.x1, src.y1, -1, false);
  gl.BindFramebuffer(GL_FRAMEBUFFER, mask.layer.fbo);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, src.depth_stencil);
  gl.Viewport(src.x0, src.y0, src.x1 - src.x0, src.y1 - src.y0);
  gl.BindVertexArray(gl_objects.present_vao);
  gl.Disable(GL_STENCIL_TEST);
  // A draw is confined to the rectangle by the viewport, which glClear would ignore.
  draw_constant(0.0f);
  gl.Enable(GL_STENCIL_TEST);
  // The write mask of 0 keeps the source's stencil unchanged. The test looks at bit 1 alone, so a
  // stencil value of 3 passes and 1 does not.
  gl.StencilMask(0);
  gl.StencilFunc(GL_EQUAL, 2, 2);
  draw_constant(1.0f);
  gl.StencilMask(0xFF);
  gl.Disable(GL_STENCIL_TEST);
  // The layer keeps no hold on the source's stencil.
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);

  gl.BindFramebuffer(GL_FRAMEBUFFER, mask.image.fbo);
  gl.Viewport(0, 0, w, h);
  gl.UseProgram(mask.resample_program);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, mask.layer.texture);
  gl.Uniform1i(mask.resample_src, 0);
  gl.Uniform4i(mask.resample_rect, src.x0, src.y0, src.x1 - src.x0, src.y1 - src.y0);
  gl.Uniform4i(mask.resample_dst, 0, w, h, 0);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  gl.UseProgram(0);
  gl.BindVertexArray(0);
}

}  // namespace

void gl_select_bloom_mask(GLuint framebuffer, float native_w, float native_h, float x, float y, float w, float h) {
  // Reset first, so each early return below leaves nothing chosen.
  mask.source = MaskSource{};
  if (!gl_controls.bloom_tagging || native_w <= 0 || native_h <= 0) return;
  GLuint depth_stencil = 0;
  int32_t tw = 0, th = 0;
  if (!find_depth_stencil(framebuffer, &depth_stencil, &tw, &th) || depth_stencil == 0) return;
  // Native units become stencil pixels: on a surface 4096 wide covering 1024 native pixels, x =
  // 320 and w = 320 give 1280 to 2560. The edges are rounded rather than the width, so rectangles
  // that touch in native units still touch here.
  MaskSource s{depth_stencil,
               int32_t(std::lrint(x * float(tw) / native_w)),
               int32_t(std::lrint(y * float(th) / native_h)),
               int32_t(std::lrint((x + w) * float(tw) / native_w)),
               int32_t(std::lrint((y + h) * float(th) / native_h)),
               true};
  s.x0 = std::max(s.x0, 0);
  s.y0 = std::max(s.y0, 0);
  s.x1 = std::min(s.x1, tw);
  s.y1 = std::min(s.y1, th);
  // A rectangle wholly outside the surface is empty after clamping and leaves no source.
  if (s.x1 > s.x0 && s.y1 > s.y0) mask.source = s;
}

void gl_clear_bloom_mask() { mask.source = MaskSource{}; }

GLuint gl_postfx_mask_texture(bool allowed, int w, int h) {
  // A mask of another size must not be handed out, even when no new one can be built now.
  if (mask.image.w != w || mask.image.h != h) mask.ready = false;
  if (allowed && mask.source.valid && build_programs()) {
    gl_postfx_size_target(&mask.image, w, h, -1, false);
    build_mask(w, h);
    mask.ready = true;
  }
  return mask.ready ? mask.image.texture : 0;
}

void gl_postfx_release_mask() {
  gl_postfx_release_target(&mask.layer);
  gl_postfx_release_target(&mask.image);
  if (mask.constant_program != 0 && gl.DeleteProgram) gl.DeleteProgram(mask.constant_program);
  if (mask.resample_program != 0 && gl.DeleteProgram) gl.DeleteProgram(mask.resample_program);
  // This also forgets the chosen source and a failed build, so the next use starts afresh.
  mask = MaskState{};
}
