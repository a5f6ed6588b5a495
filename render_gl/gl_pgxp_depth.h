// Precision-geometry depth: when the depth buffer is cleared, and the depth
// set-up around a batch draw.
#pragma once

#include <cstdint>

enum GlDepthClearReason : int32_t {
  kClearConfig = 0,
  kClearArea = 1,
  kClearFill = 2,
  kClearThreshold = 3,
  kClearPresent = 4,
};

struct GlPgxpDepthState {
  bool clean;
  int32_t pending_reason;
  bool seen;
  float last_mean;
  uint64_t depth_tris, depth_clears, seam_tris;
  uint64_t reasons[5];
};

extern GlPgxpDepthState gl_pgxp;

// Arms a clear for the next depth-tested triangle.
void gl_pgxp_arm_clear(int32_t reason);
// Whether a triangle with these screen depths is depth-tested: opaque, depth
// requested, precise vertices and depths given, and every depth at or past
// the near threshold. Runs the clear when one is due.
bool gl_pgxp_depth_triangle(int32_t semi, const float sz[3]);
// The far clear for a triangle of mean depth: when armed or when the mean
// jumps by the threshold.
void gl_pgxp_depth_clear(const float sz[3]);
// Depth state before and the depth-only pass after a colour draw, with the
// bound program's depth-bias and semi-pass uniforms (-1: none).
void gl_depth_begin(int32_t mode, int32_t zbias_location);
void gl_depth_end(int32_t mode, int32_t zbias_location, int32_t semipass_location, int32_t count);
