#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "render_gl/gl_coherency_state.h"
#include "render_gl/post_chain.h"
#include "render_gl/post_settings.h"
#include "render_gl/present_state.h"
#include "render_gl/render_gl.h"

int32_t fmv_chroma(int32_t on) { return gl_present.fmv_chroma_on = on != 0; }
int32_t gl_get_fmv_chroma() { return gl_present.fmv_chroma_on; }
uint64_t fmv_chroma_stats() { return gl_present.fmv_chroma_count; }
int32_t present_d24(int32_t is_24bit) { return gl_present.frame_is_24bit = is_24bit != 0; }

void set_fmv_filter(uint32_t mode) {
  if (mode <= 3) gl_present.fmv_filter = mode;
}

int32_t set_display_aspect(int32_t numerator, int32_t denominator) {
  const bool valid = numerator > 0 && denominator > 0;
  gl_present.aspect_num = valid ? numerator : 4;
  gl_present.aspect_den = valid ? denominator : 3;
  return gl_present.aspect_num;
}

int32_t set_scanlines(int32_t on, float strength) {
  gl_present.scanlines_on = on != 0;
  gl_present.scanline_strength = std::clamp(std::isnan(strength) ? 0.0f : strength, 0.0f, 1.0f);
  return gl_present.scanlines_on;
}

int32_t gl_get_scanlines(float* strength) {
  if (strength != nullptr) *strength = gl_present.scanline_strength;
  return gl_present.scanlines_on;
}

void set_post_gamma(float gamma) {
  if (!std::isfinite(gamma)) gamma = 1.0f;
  gamma = std::clamp(gamma, 0.5f, 3.0f);
  if (std::fabs(gamma - 1.0f) <= 0.005f) gamma = 1.0f;
  GlPresentState& p = gl_present;
  if (gamma == p.post_gamma) return;
  p.post_gamma = gamma;
  // The next presents redraw with the new curve.
  std::fill(std::begin(gl_coh.present_tiles), std::end(gl_coh.present_tiles), ~0ull);
  p.last_path = kPathNone;
  gl_coh.force_present_count = 2;
  p.capture_kind = 0;
}

float gl_get_post_gamma() { return gl_present.post_gamma; }

void present_probe_take(uint64_t* skipped, uint64_t* presents, uint64_t* tile_marks, int32_t* force_present_count) {
  if (skipped != nullptr) *skipped = std::exchange(gl_present.skipped_presents, 0);
  if (presents != nullptr) *presents = std::exchange(gl_present.presents_drawn, 0);
  if (tile_marks != nullptr) *tile_marks = std::exchange(gl_coh.tile_marks, 0);
  if (force_present_count != nullptr) *force_present_count = gl_coh.force_present_count;
}

void gl_present_release() {
  gl_postfx_release();
  gl_postfx_clear_failures();
  gl_present_release_objects();
}
