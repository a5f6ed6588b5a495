/*
 * Decides which triangles use the depth buffer, empties it when that is due and sets the GL depth
 * state around a batch draw. Arming a clear only records it in gl_pgxp; the far quad is drawn when
 * the next accepted triangle passes through gl_pgxp_depth_triangle. gl_depth_begin and
 * gl_depth_end must enclose one draw with the same mode and program.
 */
#include "render_gl/gl_pgxp_depth.h"

#include <algorithm>

#include "platform/platform.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_controls_state.h"
#include "render_gl/gl_pgxp_tri_log.h"
#include "render_gl/gl_state.h"

GlPgxpDepthState gl_pgxp;

namespace {

float near_threshold() {
  static const float value = [] {
    return float(platform_env_real_parse(platform_env_text("PSX_PGXP_DEPTH_NEAR"), 1024.0));
  }();
  return value;
}

// The cap of 0.5 keeps the factor 1 - u_zbias in the vertex programs at a half or more.
float depth_tolerance() {
  static const float value = [] {
    return std::clamp(float(platform_env_real_parse(platform_env_text("PSX_PGXP_DEPTH_TOL"), 0.02)), 0.0f, 0.5f);
  }();
  return value;
}

}  // namespace

void gl_pgxp_arm_clear(int32_t reason) {
  gl_pgxp.clean = false;
  gl_pgxp.pending_reason = reason;
}

bool gl_pgxp_depth_triangle(int32_t semi, const float sz[3]) {
  if (semi >= 0 || !gl_controls.pgxp_depth || !gl_draw.precise_on || !gl_draw.depth_on) return false;
  if (std::min({sz[0], sz[1], sz[2]}) < near_threshold()) return false;
  gl_pgxp_depth_clear(sz);
  return true;
}

// Only a jump away from the viewer counts: with a threshold of 300, means of 2000 then 2400 clear,
// 2400 then 1000 do not. last_mean follows each triangle, so a slow drift does not clear.
void gl_pgxp_depth_clear(const float sz[3]) {
  GlPgxpDepthState& p = gl_pgxp;
  const float mean = (sz[0] + sz[1] + sz[2]) / 3.0f;
  int32_t reason = p.pending_reason;
  const float threshold = gl_controls.pgxp_depth_threshold;
  if (p.seen && threshold > 0 && mean - p.last_mean >= threshold) {
    reason = kClearThreshold;
  } else if (p.clean) {
    p.last_mean = mean;
    p.seen = true;
    ++p.depth_tris;
    return;
  }
  p.last_mean = mean;
  p.clean = true;
  // The queued triangles must be drawn against the old depths, and the flat batch is about to be
  // overwritten.
  gl_flush_batches(kSiteDepthClear);
  // One far quad over the draw area, wide enough for stretched surfaces.
  GlFlatBatch& b = gl_flat_batch;
  b.semi = -1;
  b.set_mask = gl_draw.set_mask;
  b.lines = false;
  b.depth_mode = kDepthOnly;
  b.is_3d = false;
  b.wide_class = 0;
  b.line_count = 0;
  const float x0 = float(gl_draw.draw_left - 1024), x1 = float(gl_draw.draw_right + 1 + 1024);
  const float y0 = float(gl_draw.draw_top), y1 = float(gl_draw.draw_bottom + 1);
  const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x0, y1}, {x1, y1}};
  // The last value, -1, is the negative code that kFlatVertex turns into depth 0.9999, behind the
  // depths of real triangles.
  for (int i = 0; i < 6; ++i) b.vertices[i] = {corners[i][0], corners[i][1], 0.0f, 0.0f, 0.0f, -1.0f};
  b.count = 6;
  gl_flush_flat_batch();
  ++p.depth_clears;
  ++p.reasons[reason];
  gl_pgxp_tri_log_clear();
  p.seen = true;
  ++p.depth_tris;
}

void gl_depth_begin(int32_t mode, int32_t zbias_location) {
  if (mode == kDepthTest) {
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LEQUAL);
    gl.DepthMask(GL_FALSE);
    gl.Uniform1f(zbias_location, depth_tolerance());
  } else if (mode == kDepthOnly) {
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthMask(GL_TRUE);
    gl.DepthFunc(GL_ALWAYS);
    gl.Disable(GL_STENCIL_TEST);
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  }
}

void gl_depth_end(int32_t mode, int32_t zbias_location, int32_t semipass_location, int32_t count) {
  if (mode == kDepthTest) {
    // The depths go in after the colour, so that the pieces of one surface
    // all pass the test against each other.
    gl.Uniform1f(zbias_location, 0.0f);
    const bool stencil = gl.IsEnabled(GL_STENCIL_TEST), blend = gl.IsEnabled(GL_BLEND);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_BLEND);
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // With the bias at zero and GL_LEQUAL still in force, pixels that passed by tolerance alone
    // keep the nearer stored depth.
    gl.DepthMask(GL_TRUE);
    // Pass 0 discards neither STP kind, so both leave their depth.
    if (semipass_location >= 0) gl.Uniform1i(semipass_location, 0);
    gl.DrawArrays(GL_TRIANGLES, 0, count);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (stencil) gl.Enable(GL_STENCIL_TEST);
    if (blend) gl.Enable(GL_BLEND);
  } else if (mode == kDepthOnly) {
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  if (mode != kDepthNone) gl.Disable(GL_DEPTH_TEST);
}
