/*
 * Runs the post effects in place over the picture already in the window. For each slot whose
 * setting is on, the chain loads the preset if needed, fetches the mask if the preset reads it,
 * and runs the passes: all but the last draw into textures of their own, the last into the window,
 * where the next effect picks the picture up again. Programs and textures are made on first use
 * and kept per slot until released. A GL context must be current, and the targets are also used by
 * the mask code.
 */
#include "render_gl/post_chain.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/print.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_programs.h"
#include "render_gl/gl_state.h"
#include "render_gl/post_bloom_mask.h"
#include "render_gl/post_settings.h"
#include "render_gl/present_state.h"
#include "render_gl/threaded.h"

namespace {

// The member out holds the pass's result for other passes, and down a copy of the window picture
// resized to the pass. The last pass draws into the window and leaves its out unsized.
struct PassGl {
  GLuint program;
  GLint rcp, size, org, uv_rect;
  GLint samplers[kPostFxMaxInputs];
  GLint uniforms[kPostFxMaxUniforms];
  PostFxTarget out, down;
};

// Once set, off lasts until gl_postfx_release_slot resets the slot.
struct SlotGl {
  bool off;  // a pass did not compile
  PassGl passes[kPostFxMaxPasses];
};

SlotGl slot_gl[kPostFxSlots];
PostFxTarget source_copy;
// Running totals, which no release sets back.
PostFxCounters counters;

// Goes in front of each pass's shader, followed by its sampler declarations, so the shader text
// can use these names without declaring them.
constexpr const char* kPrelude =
    "#version 330\nin vec2 v_uv; out vec4 o;\n"
    "uniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n";

// Creates or re-specifies a texture: format -1 one 8-bit channel, 1 RGBA
// half float, else RGBA8.
void postfx_texture(GLuint* texture, int w, int h, int format, bool linear) {
  if (*texture == 0) gl.GenTextures(1, texture);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, *texture);
  const GLint internal = format == -1 ? GL_R8 : format == 1 ? GL_RGBA16F : GL_RGBA8;
  gl.TexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format == -1 ? GL_RED : GL_RGBA,
                format == 1 ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, nullptr);
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// The image rectangle of the window into a target at its size.
void blit_window(const PostFxTarget& target, int x, int y, int w, int h, bool linear) {
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo);
  gl.BlitFramebuffer(x, y, x + w, y + h, 0, 0, target.w, target.h, GL_COLOR_BUFFER_BIT,
                     linear ? GL_LINEAR : GL_NEAREST);
}

bool build_pass(const PostFxPreset& preset, const PostFxPass& pass, PassGl* out) {
  std::string fragment = kPrelude;
  for (int i = 0; i < pass.input_count; ++i)
    fragment += std::string("uniform sampler2D ") + pass.inputs[i].sampler + ";\n";
  fragment += pass.shader;
  out->program = gl_build_program(gl_present_program_texts(0).vertex, fragment.c_str(), 0);
  ++counters.program_builds;
  if (out->program == 0) {
    platform_print_stdout("varnlode: post effect '%s' pass '%s' did not compile; effect off\n", preset.name, pass.name);
    return false;
  }
  // A uniform the program does not use yields -1, which the glUniform calls silently ignore, so a
  // pass need not use them all.
  auto at = [out](const char* name) { return gl.GetUniformLocation(out->program, name); };
  out->rcp = at("u_rcp");
  out->size = at("u_size");
  out->org = at("u_org");
  out->uv_rect = at("u_uv_rect");
  for (int i = 0; i < pass.input_count; ++i) out->samplers[i] = at(pass.inputs[i].sampler);
  for (int i = 0; i < pass.uniform_count; ++i) out->uniforms[i] = at(pass.uniforms[i].name);
  return true;
}

void set_declared_uniform(GLint location, const PostFxUniform& u) {
  switch (u.value_count) {
    case 1: gl.Uniform1f(location, u.values[0]); break;
    case 2: gl.Uniform2f(location, u.values[0], u.values[1]); break;
    case 3: gl.Uniform3f(location, u.values[0], u.values[1], u.values[2]); break;
    case 4: gl.Uniform4f(location, u.values[0], u.values[1], u.values[2], u.values[3]); break;
    default: break;
  }
}

// Runs one effect's passes; the last draws into the window rectangle.
void run_effect(const PostFxPreset& preset, SlotGl& slot, bool real_frame, GLuint mask, int x, int y, int w,
                int h) {
  // The copy is made at most once per effect, but anew for each effect, because the one before has
  // changed the window. It is needed since the last pass draws over the very pixels the effect
  // reads.
  bool source_copied = false;
  for (int p = 0; p < preset.pass_count && !slot.off; ++p) {
    const PostFxPass& pass = preset.passes[p];
    PassGl& pg = slot.passes[p];
    // A failed build switches off the whole effect, as later passes may depend on this one. The
    // picture stays as it was, since only the last pass draws into the window.
    if (pg.program == 0 && !build_pass(preset, pass, &pg)) {
      slot.off = true;
      return;
    }
    const bool last = p == preset.pass_count - 1;
    // A scale of 0.25 on 1280 x 960 gives 320 x 240. The lower limit of 1 keeps a small scale from
    // asking for an empty texture.
    const int ow = last ? w : std::max(1, int(pass.scale * float(w)));
    const int oh = last ? h : std::max(1, int(pass.scale * float(h)));
    // On a generated frame a pass marked this way keeps the output it already has, provided the
    // size still fits. The last pass is never skipped: its out was never sized, so its width of 0
    // cannot match.
    if (!real_frame && pass.generated == 1 && pg.out.w == ow && pg.out.h == oh) {
      ++counters.reused_passes;  // the real frame's output stands
      continue;
    }
    if (!last) gl_postfx_size_target(&pg.out, ow, oh, pass.format, pass.filter == 0);
    for (int i = 0; i < pass.input_count; ++i) {
      const int32_t source = pass.inputs[i].source;
      GLuint texture = 0;
      if (source == kPostFxSourceImage) {
        if (!source_copied) {
          gl_postfx_size_target(&source_copy, w, h, 0, true);
          blit_window(source_copy, x, y, w, h, false);
          source_copied = true;
        }
        texture = source_copy.texture;
      } else if (source == kPostFxSourceDown) {
        // Unlike the shared copy, this one is taken again for each pass that reads it, at that
        // pass's own size.
        gl_postfx_size_target(&pg.down, ow, oh, 0, true);
        blit_window(pg.down, x, y, w, h, true);
        texture = pg.down.texture;
      } else if (source == kPostFxSourceMask) {
        texture = mask;
      } else if (source >= 0) {
        // Other sources are indices of passes in the same effect, whose output texture is read.
        texture = slot.passes[source].out.texture;
      }
      gl.ActiveTexture(GLenum(GL_TEXTURE0 + i));
      gl.BindTexture(GL_TEXTURE_2D, texture);
    }
    if (last) {
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      gl.Viewport(x, y, w, h);
    } else {
      gl.BindFramebuffer(GL_FRAMEBUFFER, pg.out.fbo);
      gl.Viewport(0, 0, ow, oh);
    }
    gl.UseProgram(pg.program);
    for (int i = 0; i < pass.input_count; ++i) gl.Uniform1i(pg.samplers[i], i);
    gl.Uniform2f(pg.rcp, 1.0f / float(ow), 1.0f / float(oh));
    gl.Uniform2f(pg.size, float(ow), float(oh));
    // In the last pass gl_FragCoord counts from the window's corner, so the shader gets the
    // rectangle's corner to subtract; textures start at 0.
    gl.Uniform2i(pg.org, last ? x : 0, last ? y : 0);
    gl.Uniform4f(pg.uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
    for (int i = 0; i < pass.uniform_count; ++i) set_declared_uniform(pg.uniforms[i], pass.uniforms[i]);
    if (last && pass.blend == 1) {
      // The result is source + destination * (1 - source), so light adds up without passing 1: 0.5
      // over 0.5 gives 0.75. The alpha factors keep the window's alpha.
      gl.Enable(GL_BLEND);
      gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
    } else {
      gl.Disable(GL_BLEND);
    }
    gl.BindVertexArray(gl_objects.present_vao);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
  }
}

// Bloom and the user effect also run on generated frames, the two FXAA variants on real frames
// only. These two exclude each other, as both test post_aa.
bool slot_runs(int slot, bool real_frame) {
  const PostFxSettings& s = gl_postfx_settings();
  switch (slot) {
    case kSlotBloom: return s.bloom_strength > 0.0f;
    case kSlotUser: return s.preset_path[0] != '\0';
    case kSlotFxaa: return real_frame && gl_controls.post_aa == 1;
    case kSlotFxaaHq: return real_frame && gl_controls.post_aa == 2;
    default: return false;
  }
}

}  // namespace

void gl_postfx_size_target(PostFxTarget* target, int w, int h, int format, bool linear) {
  // Only the size is compared, so a target must keep its format and filter for life; to change
  // them, release it first. When it does create or resize, the target's framebuffer is left bound.
  if (target->texture != 0 && target->w == w && target->h == h) return;
  postfx_texture(&target->texture, w, h, format, linear);
  if (target->fbo == 0) gl.GenFramebuffers(1, &target->fbo);
  gl.BindFramebuffer(GL_FRAMEBUFFER, target->fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->texture, 0);
  target->w = w;
  target->h = h;
}

void gl_postfx_release_target(PostFxTarget* target) {
  if (target->texture != 0 && gl.DeleteTextures) gl.DeleteTextures(1, &target->texture);
  if (target->fbo != 0 && gl.DeleteFramebuffers) gl.DeleteFramebuffers(1, &target->fbo);
  *target = PostFxTarget{};
}

bool gl_postfx_wanted() {
  const PostFxSettings& s = gl_postfx_settings();
  // Has to list the same settings as slot_runs: an effect added only there would not run while the
  // others are off.
  return s.bloom_strength > 0.0f || s.preset_path[0] != '\0' || gl_controls.post_aa == 1 || gl_controls.post_aa == 2;
}

int gl_run_postfx_chain(int mask_allowed, int real_frame, int x, int y, int w, int h) {
  int dw = 0, dh = 0;
  if (!gl_device.context || !gl_drawable_size(&dw, &dh)) return 0;
  // The part outside the window is cut off: x = -10 with w = 650 becomes x = 0 with w = 640.
  // Rectangles of 7 pixels or less on a side are then skipped.
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  w = std::min(w, dw - x);
  h = std::min(h, dh - y);
  if (w <= 7 || h <= 7) return 0;
  ++counters.chain_runs;
  const GLenum saved_caps[4] = {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST};
  // The passes need these tests off to reach each pixel, so their state is saved here and put back
  // at the end.
  bool was_on[4];
  for (int i = 0; i < 4; ++i) {
    was_on[i] = gl.IsEnabled(saved_caps[i]);
    gl.Disable(saved_caps[i]);
  }
  GLint viewport[4];
  gl.GetIntegerv(GL_VIEWPORT, viewport);
  bool mask_prepared = false;
  GLuint mask = 0;
  // Slot order is drawing order: antialiasing comes last and therefore sees the glow and the user
  // effect.
  for (int slot = 0; slot < kPostFxSlots; ++slot) {
    // The setting is tested before the load, so a preset that is switched off is never read.
    if (!slot_runs(slot, real_frame != 0) || !gl_postfx_load_slot(slot) || slot_gl[slot].off) continue;
    PostFxPreset& preset = gl_postfx_slot_preset(slot);
    // The glow is limited to marked primitives; until a mask has been built,
    // effects that read it wait.
    if (preset.uses_mask && !mask_prepared) {
      // Asked for once per run and shared by the effects; a result of 0 is remembered too.
      mask = gl_postfx_mask_texture(mask_allowed != 0, w, h);
      mask_prepared = true;
    }
    if (preset.uses_mask && mask == 0) continue;
    if (slot == kSlotBloom) {
      const PostFxSettings& s = gl_postfx_settings();
      // Handed over on every run, so a changed setting takes effect without loading the preset
      // again.
      gl_postfx_set_uniform(&preset, "u_strength", 1, &s.bloom_strength);
      gl_postfx_set_uniform(&preset, "u_thr", 1, &s.bloom_threshold);
      ++counters.bloom_runs;
    }
    if (slot == kSlotFxaa || slot == kSlotFxaaHq) ++counters.aa_runs;
    run_effect(preset, slot_gl[slot], real_frame != 0, mask, x, y, w, h);
    // Counting down leaves unit 0 active at the end.
    for (int unit = 3; unit >= 0; --unit) {
      gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
      gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    gl.BindVertexArray(0);
    gl.UseProgram(0);
  }
  // The chosen stencil belongs to this present alone; the mask image built from it stays for later
  // runs.
  gl_clear_bloom_mask();
  for (int i = 0; i < 4; ++i)
    if (was_on[i]) gl.Enable(saved_caps[i]);
    else gl.Disable(saved_caps[i]);
  // Switches and viewport return to the caller's values, whereas framebuffer 0 and texture unit 0
  // are set regardless of what was bound before.
  gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.ActiveTexture(GL_TEXTURE0);
  return 0;
}

void gl_postfx_release_slot(int slot) {
  // Walks the whole array whatever the preset's pass count; entries never built hold zeros and are
  // skipped. The reset also clears off, so an effect that failed to compile gets another try.
  for (PassGl& pass : slot_gl[slot].passes) {
    if (pass.program != 0 && gl.DeleteProgram) gl.DeleteProgram(pass.program);
    gl_postfx_release_target(&pass.out);
    gl_postfx_release_target(&pass.down);
  }
  slot_gl[slot] = SlotGl{};
}

void gl_postfx_release() {
  for (int slot = 0; slot < kPostFxSlots; ++slot) gl_postfx_release_slot(slot);
  gl_postfx_release_target(&source_copy);
  gl_postfx_release_mask();
}

PostFxCounters gl_postfx_counters() { return counters; }

uint64_t post_aa_stats() {
  // The counters have no lock, so the render thread is synchronised before they are read.
  gl_sync_render_thread("post_aa_stats");
  return counters.aa_runs;
}
