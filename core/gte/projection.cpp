// The perspective transformation of one vertex (RTPS, and each vertex of RTPT).
#include "core/gte/gte_internal.h"
#include "core/gte/gte_math.h"

namespace VarnlodeV4 {
namespace {

int16_t saturate_screen(GteWorkRegs& w, int64_t value, uint32_t flag) {
  if (value < -0x400) {
    w.flag |= flag;
    return -0x400;
  }
  if (value > 0x3FF) {
    w.flag |= flag;
    return 0x3FF;
  }
  return static_cast<int16_t>(value);
}

// Row sums of RT x V + TR' x 0x1000, with the view override's rotation when active.
void view_sums(GteWorkRegs& w, const GteVector& v, int64_t sums[3]) {
  const GteViewState& view = gte_view_state();
  if (!view.rotation_active) {
    for (int i = 0; i < 3; ++i) {
      const int64_t start = (int64_t{w.tr[i]} + view.translation[i]) * 0x1000;
      sums[i] = gte_stepwise_sum(w, i + 1, start, w.rt[i][0], v.x, w.rt[i][1], v.y, w.rt[i][2], v.z);
    }
    return;
  }
  int64_t raw[3];
  for (int i = 0; i < 3; ++i) {
    int64_t s = gte_mac_check(w, i + 1, int64_t{w.tr[i]} * 0x1000 + int64_t{w.rt[i][0]} * v.x);
    s = gte_mac_check(w, i + 1, s + int64_t{w.rt[i][1]} * v.y);
    raw[i] = s + int64_t{w.rt[i][2]} * v.z;
  }
  for (int i = 0; i < 3; ++i) {
    // 64-bit arithmetic that wraps rather than overflows.
    uint64_t r = 0;
    for (int k = 0; k < 3; ++k) r += static_cast<uint64_t>(int64_t{view.rotation[i][k]}) * static_cast<uint64_t>(raw[k]);
    const int64_t rotated = static_cast<int64_t>(r) >> 12;
    sums[i] = gte_mac_check(w, i + 1, rotated + int64_t{view.translation[i]} * 0x1000);
  }
}

}  // namespace

void gte_project_vertex(GteWorkRegs& w, const GteVector& v, bool last, uint32_t command, uint32_t caller) {
  const int shift = gte_shift(command);
  const bool lm = gte_lm(command);
  int64_t sums[3];
  view_sums(w, v, sums);

  gte_set_mac_ir(w, 1, sums[0], shift, lm);
  gte_set_mac_ir(w, 2, sums[1], shift, lm);
  w.mac[3] = static_cast<int32_t>(sums[2] >> shift);
  const int64_t depth = sums[2] >> 12;
  const int32_t ir3_lower = lm ? 0 : -0x8000;
  w.ir[3] = static_cast<int16_t>(w.mac[3] < ir3_lower ? ir3_lower : w.mac[3] > 0x7FFF ? 0x7FFF : w.mac[3]);
  if (depth < -0x8000 || depth > 0x7FFF) w.flag |= gte_flag_ir(3);

  w.sz[0] = w.sz[1];
  w.sz[1] = w.sz[2];
  w.sz[2] = w.sz[3];
  if (depth < 0) {
    w.sz[3] = 0;
    w.flag |= kGteFlagSz3Otz;
  } else if (depth > 0xFFFF) {
    w.sz[3] = 0xFFFF;
    w.flag |= kGteFlagSz3Otz;
  } else {
    w.sz[3] = static_cast<uint16_t>(depth);
  }

  const uint32_t h_scaled = gte_scaled_h(w.h);
  const uint32_t q = gte_divide(w, h_scaled, w.sz[3]);

  GteVertexHandoff handoff;
  int64_t x;
  int64_t y;
  handoff.from_view_projection = gte_view_projection(w, h_scaled, &x, &y);
  if (handoff.from_view_projection) {
    handoff.ratio = {x, 1, 1, false};
  } else {
    handoff.ratio = gte_scale_projected_x(int64_t{w.ir[1]} * q, w.sz[3], caller);
    x = handoff.ratio.x + w.ofx;
    y = int64_t{w.ir[2]} * q + w.ofy;
  }
  gte_mac0_check(w, x);
  gte_mac0_check(w, y);

  const GteScreenPoint point{saturate_screen(w, x >> 16, kGteFlagSx2), saturate_screen(w, y >> 16, kGteFlagSy2)};
  w.sxy[0] = w.sxy[1];
  w.sxy[1] = w.sxy[2];
  w.sxy[2] = w.sxy[3] = point;

  if (!gte_precision_suspended()) {
    handoff.x = x;
    handoff.y = y;
    for (int i = 0; i < 3; ++i) handoff.sums[i] = sums[i];
    handoff.shift = shift;
    handoff.lm = lm;
    handoff.h_scaled = h_scaled;
    gte_precision_vertex(w, handoff);
  }

  if (last) {
    const int64_t depth_cue = int64_t{q} * w.dqa + w.dqb;
    gte_mac0_check(w, depth_cue);
    w.mac[0] = static_cast<int32_t>(depth_cue);
    const int64_t ir0 = depth_cue >> 12;
    if (ir0 < 0 || ir0 > 0x1000) w.flag |= kGteFlagIr0;
    w.ir[0] = static_cast<int16_t>(ir0 < 0 ? 0 : ir0 > 0x1000 ? 0x1000 : ir0);
  }
}

}  // namespace VarnlodeV4
