// Closing the seams between precise 3D triangles: each far triangle is
// widened a fraction of a pixel and its attributes re-interpolated.
#pragma once

#include <cstdint>

// The widening in native pixels for a seam mode at an internal scale.
float gl_pgxp_seam_distance(int32_t mode, int32_t scale);
// Pushes the edges of (xs, ys) outward by d; weights receives, per new
// corner, its barycentric weights in the old triangle. 0 when degenerate.
int gl_pgxp_seam_expand(float xs[3], float ys[3], float d, float weights[9]);
// Applies corner weights to `count` attributes of three vertices `stride`
// floats apart; with q (three perspective weights) perspective-correct.
void gl_pgxp_reinterpolate(const float weights[9], float* attributes, int32_t stride, int32_t count,
                           const float* q);
