// Rendering options: stored, and pushed into the programs where they draw.
#include <algorithm>
#include <iterator>

#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_pgxp_depth.h"
#include "render_gl/gl_state.h"
#include "render_gl/render_gl.h"

// Stores the rendering options in one shared record that the draw code reads, and hands out a few
// drawing counters. Apart from gl_set_bloom_tagging, the setters and the counter read-outs call
// gl_sync_render_thread before they touch shared state, while the plain getters read the record
// directly. Four options feed one combined flag, pgxp_active. Anisotropy, accurate blending and
// dithering also live in shader uniforms, so their setters flush the queued batches, store the
// value and push it, in that order.
GlControls gl_controls;
int32_t gl_backdrop_by_class = 1;

namespace {

// The flag is derived, so a setter of any of its four inputs has to call this after storing.
// Turning depth off while pgxp_seam is 1 still leaves the flag at 1, and the setters return that
// combined flag, not their own option.
void recompute_pgxp_active() {
  GlControls& c = gl_controls;
  c.pgxp_active = (c.pgxp_depth || c.pgxp_color_perspective || c.pgxp_seam > 0 || c.bloom_tagging) ? 1 : 0;
}

void set_uniform(GLuint program, GLint location, int32_t value) {
  // A zero program or a negative location means there is nothing to set, so the GL state isn't
  // touched.
  if (!program || location < 0) return;
  // glUniform1i acts on the program in use, so this one is bound for the call and the caller's
  // program is put back afterwards.
  GLint saved = 0;
  gl.GetIntegerv(GL_CURRENT_PROGRAM, &saved);
  gl.UseProgram(program);
  gl.Uniform1i(location, value);
  gl.UseProgram(GLuint(saved));
}

}  // namespace

int32_t gl_set_bloom_tagging(bool on) {
  gl_controls.bloom_tagging = on;
  recompute_pgxp_active();
  return gl_controls.pgxp_active;
}

void gl_push_control_uniforms() {
  const GlObjects& o = gl_objects;
  for (const GlTexturedProgram& t : o.textured) {
    set_uniform(t.id, t.aniso, gl_controls.anisotropy);
    set_uniform(t.id, t.accurate, gl_controls.accurate_blending);
    set_uniform(t.id, t.dither, gl_controls.dithering);
  }
  set_uniform(o.flat.id, o.flat.accurate, gl_controls.accurate_blending);
  set_uniform(o.flat.id, o.flat.dither, gl_controls.dithering);
}

int32_t gl_post_aa(uint32_t mode) {
  gl_sync_render_thread("post_aa");
  // Out-of-range modes turn into 0, not into the nearest mode: 2 stays 2, 3 becomes 0.
  gl_controls.post_aa = mode < 3 ? mode : 0;
  return 1;
}
uint32_t gl_get_post_aa() { return gl_controls.post_aa; }

int32_t set_wide_fast(int32_t on) {
  gl_sync_render_thread("set_wide_fast");
  return gl_controls.wide_fast = on ? 1 : 0;
}
int32_t gl_get_wide_fast() { return gl_controls.wide_fast; }

int32_t set_pgxp_depth(uint32_t on) {
  gl_sync_render_thread("set_pgxp_depth");
  gl_controls.pgxp_depth = on ? 1 : 0;
  gl_pgxp_arm_clear(kClearConfig);
  // Depth handed over for an earlier triangle is switched off too; gl_set_depth_z turns it on
  // again.
  gl_draw.depth_on = false;
  recompute_pgxp_active();
  return gl_controls.pgxp_active;
}
int32_t gl_get_pgxp_depth() { return gl_controls.pgxp_depth; }
int32_t gl_pgxp_depth_active() { return gl_controls.pgxp_active; }

int32_t set_pgxp_color_perspective(int32_t on) {
  gl_sync_render_thread("set_pgxp_color_perspective");
  gl_controls.pgxp_color_perspective = on ? 1 : 0;
  recompute_pgxp_active();
  return gl_controls.pgxp_active;
}
int32_t gl_get_pgxp_color_perspective() { return gl_controls.pgxp_color_perspective; }

int32_t set_pgxp_seam(int32_t mode) {
  gl_sync_render_thread("set_pgxp_seam");
  // Here the nearest value wins: 7 becomes 2 and -4 becomes 0.
  gl_controls.pgxp_seam = std::clamp(mode, 0, 2);
  recompute_pgxp_active();
  return gl_controls.pgxp_active;
}
int32_t gl_get_pgxp_seam() { return gl_controls.pgxp_seam; }

void set_pgxp_depth_threshold(float threshold) {
  gl_sync_render_thread("set_pgxp_depth_threshold");
  gl_controls.pgxp_depth_threshold = threshold;
}

int32_t set_texture_window_batching(int32_t on) {
  gl_sync_render_thread("set_texture_window_batching");
  return gl_controls.texture_window_batching = on ? 1 : 0;
}
int32_t gl_get_texture_window_batching() { return gl_controls.texture_window_batching; }

void gl_texture_lod(int32_t on, int32_t anisotropy) {
  gl_sync_render_thread("texture_lod");
  // Queued triangles were issued under the old setting but read the uniforms when they draw, so
  // they have to go out before the change.
  if (gl_device.context) gl_flush_batches(kSiteControls);
  gl_controls.texture_lod = on ? 1 : 0;
  // Anything below 2 means 1 and the top is 16, so 0 gives 1, 5 stays 5 and 64 gives 16.
  gl_controls.anisotropy = std::clamp(anisotropy < 2 ? 1 : anisotropy, 1, 16);
  // Without a context the value is just stored; start-up pushes it at the end of
  // lookup_program_uniforms.
  if (gl_device.context) gl_push_control_uniforms();
}
int32_t gl_get_texture_lod() { return gl_controls.texture_lod; }
int32_t gl_get_anisotropy() { return gl_controls.anisotropy; }

void gl_accurate_blending(int32_t on) {
  gl_sync_render_thread("accurate_blending");
  if (gl_device.context) gl_flush_batches(kSiteControls);
  gl_controls.accurate_blending = on ? 1 : 0;
  if (gl_device.context) gl_push_control_uniforms();
}
int32_t gl_get_accurate_blending() { return gl_controls.accurate_blending; }

void gl_dithering(uint32_t mode) {
  gl_sync_render_thread("dithering");
  const int32_t normalised = (mode == 1 || mode == 2) ? int32_t(mode) : 0;
  // An unchanged mode returns before the flush, so repeated calls don't break up batches.
  if (normalised == gl_controls.dithering) return;
  if (gl_device.context) gl_flush_batches(kSiteControls);
  gl_controls.dithering = normalised;
  if (gl_device.context) gl_push_control_uniforms();
}
int32_t gl_get_dithering() { return gl_controls.dithering; }

int32_t set_ws_ablate(uint32_t mode) {
  gl_sync_render_thread("set_ws_ablate");
  return gl_controls.ws_ablate = mode < 4 ? int32_t(mode) : 0;
}
int32_t gl_get_ws_ablate() { return gl_controls.ws_ablate; }

void batch_diag(uint64_t out[9]) {
  gl_sync_render_thread("batch_diag");
  out[0] = gl_batch_counters.textured_flushes;
  std::copy(std::begin(gl_batch_counters.breaks), std::end(gl_batch_counters.breaks), out + 1);
}

int32_t batch_sites(int32_t flat, int32_t* ids, uint64_t* counts, int32_t n) {
  gl_sync_render_thread("batch_sites");
  return gl_batch_sites(flat, ids, counts, n);
}

uint64_t perf_prim_split(double* ratio) {
  gl_sync_render_thread("perf_prim_split");
  const uint64_t total = gl_coh.primitives_total;
  // No primitives gives 0.0 instead of a division by zero; 300 textured polygons out of 400 give
  // 0.75.
  if (ratio) *ratio = total ? double(gl_coh.textured_polygons) / double(total) : 0.0;
  return total;
}

void pgxp_depth_clear_reasons(uint64_t out[5]) {
  gl_sync_render_thread("pgxp_depth_clear_reasons");
  std::copy(std::begin(gl_pgxp.reasons), std::end(gl_pgxp.reasons), out);
}

void pgxp_render_stats(uint64_t* depth_tris, uint64_t* clears, uint64_t* seam_tris) {
  gl_sync_render_thread("pgxp_render_stats");
  if (depth_tris) *depth_tris = gl_pgxp.depth_tris;
  if (clears) *clears = gl_pgxp.depth_clears;
  if (seam_tris) *seam_tris = gl_pgxp.seam_tris;
}
