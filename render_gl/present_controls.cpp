/*
 * Holds the settings and counters that steer presenting, and works out how wide an aspect the
 * device can carry. The setters call gl_sync_render_thread before they write gl_present, which the
 * drawing code reads, while the gl_get_ functions read it directly. Bad input is clamped, ignored
 * or replaced by a default, so the drawing code needn't check it again.
 */
#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <utility>

#include "render_gl/gl_coherency_state.h"
#include "render_gl/gl_state.h"
#include "render_gl/post_chain.h"
#include "render_gl/post_settings.h"
#include "render_gl/present_state.h"
#include "render_gl/render_gl.h"

int32_t fmv_chroma(int32_t on) {
  gl_sync_render_thread("fmv_chroma");
  return gl_present.fmv_chroma_on = on != 0;
}
int32_t gl_get_fmv_chroma() { return gl_present.fmv_chroma_on; }
uint64_t fmv_chroma_stats() {
  gl_sync_render_thread("fmv_chroma_stats");
  return gl_present.fmv_chroma_count;
}
int32_t present_d24(int32_t is_24bit) {
  gl_sync_render_thread("present_d24");
  return gl_present.frame_is_24bit = is_24bit != 0;
}

// A mode above 3 is ignored and the earlier filter stays.
void set_fmv_filter(uint32_t mode) {
  gl_sync_render_thread("set_fmv_filter");
  if (mode <= 3) gl_present.fmv_filter = mode;
}

int32_t set_display_aspect(int32_t numerator, int32_t denominator) {
  gl_sync_render_thread("set_display_aspect");
  // One bad number discards both and gives 4:3, so a half-valid pair is never stored.
  const bool valid = numerator > 0 && denominator > 0;
  gl_present.aspect_num = valid ? numerator : 4;
  gl_present.aspect_den = valid ? denominator : 3;
  return gl_present.aspect_num;
}

int32_t set_scanlines(int32_t on, float strength) {
  gl_sync_render_thread("set_scanlines");
  gl_present.scanlines_on = on != 0;
  // NaN is replaced first because std::clamp would pass it through: its comparisons are all false.
  gl_present.scanline_strength = std::clamp(std::isnan(strength) ? 0.0f : strength, 0.0f, 1.0f);
  return gl_present.scanlines_on;
}

int32_t gl_get_scanlines(float* strength) {
  if (strength != nullptr) *strength = gl_present.scanline_strength;
  return gl_present.scanlines_on;
}

void set_post_gamma(float gamma) {
  gl_sync_render_thread("set_post_gamma");
  if (!std::isfinite(gamma)) gamma = 1.0f;
  gamma = std::clamp(gamma, 0.5f, 3.0f);
  // Values such as 1.004 become exactly 1, which lets gl_use_present_program's exact comparison
  // choose the variant without the curve.
  if (std::fabs(gamma - 1.0f) <= 0.005f) gamma = 1.0f;
  GlPresentState& p = gl_present;
  if (gamma == p.post_gamma) return;
  p.post_gamma = gamma;
  // The next presents redraw with the new curve.
  std::fill(std::begin(gl_coh.present_tiles), std::end(gl_coh.present_tiles), ~0ull);
  // With no last path, the display present's sameness test fails and it can't skip.
  p.last_path = kPathNone;
  gl_coh.force_present_count = 2;
  // Drops the kept picture; present_hold_last returns 0 until another present stores one.
  p.capture_kind = 0;
}

float gl_get_post_gamma() { return gl_present.post_gamma; }

// Reads and zeroes the counters in one step. A null pointer leaves its counter running, and
// force_present_count is only read.
void present_probe_take(uint64_t* skipped, uint64_t* presents, uint64_t* tile_marks, int32_t* force_present_count) {
  gl_sync_render_thread("present_probe_take");
  if (skipped != nullptr) *skipped = std::exchange(gl_present.skipped_presents, 0);
  if (presents != nullptr) *presents = std::exchange(gl_present.presents_drawn, 0);
  if (tile_marks != nullptr) *tile_marks = std::exchange(gl_coh.tile_marks, 0);
  if (force_present_count != nullptr) *force_present_count = gl_coh.force_present_count;
}

int32_t present_rect_dirty(int32_t x, int32_t y, int32_t width, int32_t height) {
  gl_sync_render_thread("present_rect_dirty");
  if (width <= 0 || height <= 0 || !gl_active()) return 0;
  // The clamped range is half open, while the tile test takes inclusive corners: x 1000 with width
  // 100 becomes 1000 to 1024 and is tested as 1000 to 1023.
  const int32_t x0 = std::clamp(x, 0, 1024), x1 = std::clamp(x + width, 0, 1024);
  const int32_t y0 = std::clamp(y, 0, 512), y1 = std::clamp(y + height, 0, 512);
  if (x1 <= x0 || y1 <= y0) return 0;
  return gl_present_tiles_dirty(x0, y0, x1 - 1, y1 - 1) ? 1 : 0;
}

void present_probe_reset() {
  gl_sync_render_thread("present_probe_reset");
  gl_present.skipped_presents = 0;
  gl_present.presents_drawn = 0;
  gl_coh.tile_marks = 0;
}

int gl_wide_aspect_limit(int32_t max_dimension, int32_t scale, int32_t width, int32_t* num, int32_t* den) {
  const int64_t s = std::max(scale, 1);
  // The widest native width that fits at this scale: 16384 / 16 = 1024. If 512 lines alone exceed
  // the limit, nothing fits and 1 is used.
  const int64_t fit = s * 512 > max_dimension ? 1 : std::max<int64_t>(max_dimension / s, 1);
  const int64_t n = *num, d = *den, w = width;
  // The extra width of a wider aspect, rounded to an even count.
  const int64_t wide = n > 0 && d > 0 && 3 * n > 4 * d ? w + 2 * ((w * (3 * n - 4 * d) + 4 * d) / (8 * d)) : w;
  // For 320 columns at 16:9 the sum above gives 320 + 2 * 53 = 426. If that fits, num and den stay
  // unchanged.
  if (wide <= fit) return 0;
  if (w < fit - 1) {
    // Aims at fit - 1 because rounding to an even count can add one column. With width 320 and fit
    // 400 this is 1596:960, reduced to 133:80, which widens to exactly 400.
    const int64_t a = 4 * (fit - 1), b = 3 * w, g = std::gcd(a, b);
    *num = int32_t(a / g);
    *den = int32_t(b / g);
  } else {
    *num = 4;
    *den = 3;
  }
  return 1;
}

int32_t gl_limit_display_aspect(int32_t width, int32_t* num, int32_t* den) {
  if (gl_device.max_dimension <= 0 || !gl_active() || width <= 0 || num == nullptr || den == nullptr) return 0;
  // Uses the larger scale so the aspect still fits if the scale rises to dynres_ceiling.
  return gl_wide_aspect_limit(gl_device.max_dimension, std::max(gl_device.display_scale, gl_device.dynres_ceiling),
                              width, num, den);
}

void gl_present_release() {
  gl_postfx_release();
  gl_postfx_clear_failures();
  gl_present_release_objects();
}
