// Bilinear texture filtering: the fetch of four texels and the clamp range
// that keeps it from reading texels beside the primitive's own.
#include "gpu/soft_filter.h"

#include <cmath>
#include <cstdlib>

namespace {

// Stores a range; one that leaves the 256 texels of a page becomes 0..255.
void store_range(int lo, int hi, int32_t* min, int32_t* max) {
  if (uint32_t(lo ^ hi) > 255) {
    *min = 0;
    *max = 255;
  } else {
    *min = lo & 255;
    *max = hi & 255;
  }
}

// The range of texels from `from` towards `to`, `to` excluded.
void rect_range(int from, int to, int32_t* min, int32_t* max) {
  const int w = to - from;
  const int hi = w > 0 ? std::max(from, to) - 1 : std::max(from, to);
  int lo = std::min(from, to);
  if (w < 0 && lo < hi) ++lo;
  store_range(lo, hi, min, max);
}

// Splits a texel coordinate into its whole texel and the 1/256 fraction.
void split(float c, int* whole, int* fraction) {
  c = std::clamp(c, -65536.0f, 65536.0f);
  const float f = std::floor(c);
  *whole = int(f);
  *fraction = int((c - f) * 256);
}

}  // namespace

uint16_t soft_fetch_bilinear(const SoftTexture& tex, float u, float v) {
  int iu, iv, fu, fv;
  split(u, &iu, &fu);
  split(v, &iv, &fv);
  // A texture window is applied by the texel fetch; without one the samples
  // stay inside the primitive's range.
  const bool clamped = soft.window_mask_x == 0 && soft.window_mask_y == 0;
  const auto in_u = [&](int c) {
    c &= 255;
    return clamped ? std::min(std::max(c, int(soft.filter_u_min)), int(soft.filter_u_max)) : c;
  };
  const auto in_v = [&](int c) {
    c &= 255;
    return clamped ? std::min(std::max(c, int(soft.filter_v_min)), int(soft.filter_v_max)) : c;
  };
  const int bu = in_u(iu), bv = in_v(iv);
  const uint16_t t0 = tex.fetch(bu, bv);
  if (t0 == 0) return 0;
  const int nu = in_u(iu + (fu < 128 ? -1 : 1));
  const int nv = in_v(iv + (fv < 128 ? -1 : 1));
  const uint16_t samples[4] = {t0, tex.fetch(nu, bv), tex.fetch(bu, nv), tex.fetch(nu, nv)};
  const int gu = std::min(std::abs(fu - 128), 128), gv = std::min(std::abs(fv - 128), 128);
  const int hu = 256 - gu, hv = 256 - gv;
  const int weights[4] = {hu * hv, gu * hv, hu * gv, gu * gv};
  int sum = 0, masked = 0, r = 0, g = 0, b = 0;
  for (int i = 0; i < 4; ++i) {
    const int w = samples[i] ? weights[i] : 0;
    const uint16_t t = samples[i];
    sum += w;
    if (t & 0x8000) masked += w;
    r += (t & 0x1F) * w;
    g += ((t >> 5) & 0x1F) * w;
    b += ((t >> 10) & 0x1F) * w;
  }
  const uint16_t mask = 2 * masked >= sum ? 0x8000 : 0;
  return uint16_t(r / sum | (g / sum) << 5 | (b / sum) << 10 | mask);
}

uint16_t gpu_soft_fetch_bilinear(float u, float v, uint32_t texpage, int clut_x, int clut_y) {
  return soft_fetch_bilinear(SoftTexture(clut_x, clut_y, texpage), u, v);
}

void gpu_soft_filter_range_tri(const int* x, const int* y, const int* u, const int* v) {
  // Without perspective the range gives up one texel at the side the
  // coordinates grow towards, so the filter does not reach past the last one.
  const int64_t area = int64_t(y[2] - y[0]) * (x[1] - x[0]) + int64_t(x[0] - x[2]) * (y[1] - y[0]);
  const auto range = [&](const int* t, int32_t* min, int32_t* max) {
    int lo = std::min({t[0], t[1], t[2]}), hi = std::max({t[0], t[1], t[2]});
    if (!soft.perspective_flag) {
      const int64_t gx = int64_t(t[1]) * (y[2] - y[0]) - int64_t(t[0]) * (y[2] - y[1]) -
                         int64_t(t[2]) * (y[1] - y[0]);
      const int64_t gy = int64_t(t[2]) * (x[1] - x[0]) + int64_t(t[0]) * (x[2] - x[1]) -
                         int64_t(t[1]) * (x[2] - x[0]);
      int64_t direction = gx == 0 ? gy : gy != 0 ? 0 : gx;
      if (area < 0) direction = -direction;
      if (area == 0) direction = 0;
      if (direction > 0 && lo < hi) --hi;
      if (direction < 0 && lo < hi) ++lo;
    }
    store_range(lo, hi, min, max);
  };
  range(u, &soft.filter_u_min, &soft.filter_u_max);
  range(v, &soft.filter_v_min, &soft.filter_v_max);
}

void soft_filter_range_rect(int u_from, int u_to, int v_from, int v_to) {
  rect_range(u_from, u_to, &soft.filter_u_min, &soft.filter_u_max);
  rect_range(v_from, v_to, &soft.filter_v_min, &soft.filter_v_max);
}
