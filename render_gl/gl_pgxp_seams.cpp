/*
 * Widens a triangle so that neighbours overlap slightly, then carries its attributes over to the
 * new corners. gl_pgxp_seam_distance gives the offset, gl_pgxp_seam_expand moves the corners and
 * fills the weights, and gl_pgxp_reinterpolate applies them to each attribute set. When the
 * expansion returns 0 the weights are unset and must not be applied.
 */
#include "render_gl/gl_pgxp_seams.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"
#include "render_gl/gl_pgxp_depth.h"

namespace {

float seam_pixels() {
  static const float value = [] {
    return std::max(float(platform_env_real_parse(platform_env_text("PSX_PGXP_SEAM_PX"), 1.0)), 0.0f);
  }();
  return value;
}

}  // namespace

float gl_pgxp_seam_distance(int32_t mode, int32_t scale) {
  if (scale < 2) return 0.0f;
  if (mode == 2) return 0.5f;
  // At scale 4 the default of 1.0 gives 0.25 native pixels, one pixel of the scaled target.
  if (mode == 1) return seam_pixels() / float(scale);
  return 0.0f;
}

int gl_pgxp_seam_expand(float xs[3], float ys[3], float d, float weights[9]) {
  const float area2 = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
  if (std::fabs(area2) < 1e-4f) return 0;
  // Outward unit normal of edge i (vertex i to vertex i + 1).
  float nx[3], ny[3];
  const float sign = area2 > 0 ? 1.0f : -1.0f;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    const float ex = xs[j] - xs[i], ey = ys[j] - ys[i];
    const float len = std::sqrt(ex * ex + ey * ey);
    if (len < 1e-5f) return 0;
    nx[i] = sign * ey / len;
    ny[i] = -sign * ex / len;
  }
  float out_x[3], out_y[3];
  for (int k = 0; k < 3; ++k) {
    const int a = (k + 2) % 3;  // the edge arriving at corner k
    float mx = nx[a] + nx[k], my = ny[a] + ny[k];
    // kk is 1 plus the cosine between the normals; dividing by it moves both edges out by exactly
    // d. Normals (1, 0) and (0, 1) give kk 1 and the offset (d, d). Sharper corners, under 0.25,
    // move 2d instead of shooting far out.
    const float kk = 1.0f + nx[a] * nx[k] + ny[a] * ny[k];
    if (kk >= 0.25f) {
      mx /= kk;
      my /= kk;
    } else {
      const float len = std::sqrt(mx * mx + my * my);
      if (len > 1e-6f) {
        mx *= 2.0f / len;
        my *= 2.0f / len;
      }
    }
    out_x[k] = xs[k] + d * mx;
    out_y[k] = ys[k] + d * my;
  }
  for (int k = 0; k < 3; ++k) {
    const float px = out_x[k], py = out_y[k];
    // Measured against the old corners, which is why xs and ys are overwritten last. The weights
    // can be negative but sum to 1.
    const float w1 = ((px - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (py - ys[0])) / area2;
    const float w2 = ((xs[1] - xs[0]) * (py - ys[0]) - (px - xs[0]) * (ys[1] - ys[0])) / area2;
    weights[k * 3] = 1.0f - w1 - w2;
    weights[k * 3 + 1] = w1;
    weights[k * 3 + 2] = w2;
  }
  for (int k = 0; k < 3; ++k) {
    xs[k] = out_x[k];
    ys[k] = out_y[k];
  }
  ++gl_pgxp.seam_tris;
  return 1;
}

void gl_pgxp_reinterpolate(const float weights[9], float* attributes, int32_t stride, int32_t count,
                           const float* q) {
  // Results are gathered here because each new corner reads all three old ones; count may be at
  // most 4.
  float out[3][4] = {};
  for (int k = 0; k < 3; ++k) {
    const float* b = weights + k * 3;
    for (int a = 0; a < count; ++a) {
      if (q) {
        float num = 0, den = 0;
        for (int i = 0; i < 3; ++i) {
          num += b[i] * q[i] * attributes[i * stride + a];
          den += b[i] * q[i];
        }
        if (den > 1e-12f) {
          out[k][a] = num / den;
          continue;
        }
      }
      float sum = 0;
      for (int i = 0; i < 3; ++i) sum += b[i] * attributes[i * stride + a];
      out[k][a] = sum;
    }
  }
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < count; ++a) attributes[k * stride + a] = out[k][a];
}
