// The perspective transformation of one vertex (RTPS, and each vertex of RTPT).
// Values stay in locals until the end, so the three vertices of RTPT overlap.
#include <algorithm>
#include <bit>

#include "core/gte/gte_internal.h"
#include "core/gte/gte_math.h"

namespace VarnlodeV4 {
namespace {

[[gnu::always_inline]] inline int16_t saturate_screen(uint32_t& flag, int64_t value, uint32_t bit) {
  if (value < -0x400) {
    flag |= bit;
    return -0x400;
  }
  if (value > 0x3FF) {
    flag |= bit;
    return 0x3FF;
  }
  return static_cast<int16_t>(value);
}

// H' / SZ3 by the hardware's unsigned Newton-Raphson steps; 0x1FFFF with the
// overflow bit when H' >= 2 SZ3.
[[gnu::always_inline]] inline uint32_t divide(uint32_t& flag, uint32_t h, uint16_t sz3) {
  if (h >= 2u * sz3) {
    flag |= kGteFlagDivide;
    return 0x1FFFF;
  }
  const int z = std::countl_zero(uint32_t{sz3}) - 16;  // sz3 > h / 2 >= 0
  const uint64_t n = uint64_t{h} << z;
  uint32_t d = uint32_t{sz3} << z;
  const uint32_t u = kGteUnrTable[(d - 0x7FC0) >> 7] + 0x101u;
  d = (0x2000080 - d * u) >> 8;
  d = (0x80 + d * u) >> 8;
  return static_cast<uint32_t>(std::min<uint64_t>(0x1FFFF, (n * d + 0x8000) >> 16));
}

// Row i of RT x V + T x 0x1000.
[[gnu::always_inline]] inline int64_t row_sum(const GteWorkRegs& w, const GteVector& v, uint32_t& flag, int i, int64_t t) {
  return gte_stepwise_sum(flag, i + 1, t * 0x1000, w.rt[i][0], v.x, w.rt[i][1], v.y, w.rt[i][2], v.z);
}

// The row sums through the view override: its translation added to TR, or its
// rotation applied to the sums before the last overflow check.
void view_sums(const GteWorkRegs& w, const GteVector& v, uint32_t& flag, int64_t sums[3]) {
  const GteViewState& view = gte_view_state();
  if (!view.rotation_active) {
    for (int i = 0; i < 3; ++i) sums[i] = row_sum(w, v, flag, i, int64_t{w.tr[i]} + view.translation[i]);
    return;
  }
  int64_t raw[3];
  for (int i = 0; i < 3; ++i) {
    int64_t s = gte_mac_check(flag, i + 1, int64_t{w.tr[i]} * 0x1000 + int32_t{w.rt[i][0]} * v.x);
    s = gte_mac_check(flag, i + 1, s + int32_t{w.rt[i][1]} * v.y);
    raw[i] = s + int32_t{w.rt[i][2]} * v.z;
  }
  for (int i = 0; i < 3; ++i) {
    // 64-bit arithmetic that wraps rather than overflows.
    uint64_t r = 0;
    for (int k = 0; k < 3; ++k) r += static_cast<uint64_t>(int64_t{view.rotation[i][k]}) * static_cast<uint64_t>(raw[k]);
    const int64_t rotated = static_cast<int64_t>(r) >> 12;
    sums[i] = gte_mac_check(flag, i + 1, rotated + int64_t{view.translation[i]} * 0x1000);
  }
}

// One projected vertex before it enters the FIFOs. Computing the vertices of
// RTPT first and storing them afterwards lets their divisions overlap.
struct ProjectedVertex {
  uint32_t flag;
  int32_t mac1, mac2, mac3;
  int16_t ir1, ir2, ir3;
  uint16_t sz3;
  uint32_t q;
  GteScreenPoint point;
  GteVertexHandoff handoff;
};

// What all vertices of one command share.
struct CommandSetup {
  uint32_t command;
  uint32_t caller;
  int shift;
  bool lm;
  int64_t start[3];  // TR x 0x1000
  bool starts_small;  // no row sum can leave 43 bits
};

[[gnu::always_inline]] inline CommandSetup setup(const GteWorkRegs& w, uint32_t command, uint32_t caller) {
  CommandSetup c{command, caller, gte_shift(command), gte_lm(command), {}, true};
  for (int i = 0; i < 3; ++i) {
    c.start[i] = int64_t{w.tr[i]} * 0x1000;
    c.starts_small = c.starts_small && c.start[i] > -(int64_t{1} << 42) && c.start[i] < (int64_t{1} << 42);
  }
  return c;
}

// kPlain: no adjustment is set and precision tracking is suspended, so the
// hardware's projection runs with nothing handed on.
template <bool kPlain>
[[gnu::always_inline]] inline ProjectedVertex project(const GteWorkRegs& w, const GteVector& v,
                                                       const CommandSetup& c) {
  const int shift = c.shift;
  const bool lm = c.lm;
  const bool identity = kPlain || gte_projection_identity;
  ProjectedVertex p;
  uint32_t flag = 0;
  // Three scalars rather than an array: they stay in registers on the common path.
  int64_t sum1, sum2, sum3;
  if (identity && c.starts_small) {
    // Products of 16-bit factors stay within 2^30: nothing to check.
    auto row = [&](int i) {
      return c.start[i] + int64_t{w.rt[i][0]} * v.x + int64_t{w.rt[i][1]} * v.y + int64_t{w.rt[i][2]} * v.z;
    };
    sum1 = row(0);
    sum2 = row(1);
    sum3 = row(2);
  } else if (identity) {
    sum1 = row_sum(w, v, flag, 0, w.tr[0]);
    sum2 = row_sum(w, v, flag, 1, w.tr[1]);
    sum3 = row_sum(w, v, flag, 2, w.tr[2]);
  } else {
    int64_t sums[3];
    view_sums(w, v, flag, sums);
    sum1 = sums[0];
    sum2 = sums[1];
    sum3 = sums[2];
  }

  p.mac1 = static_cast<int32_t>(sum1 >> shift);
  p.mac2 = static_cast<int32_t>(sum2 >> shift);
  p.mac3 = static_cast<int32_t>(sum3 >> shift);
  p.ir1 = gte_saturate_ir(flag, 1, p.mac1, lm);
  p.ir2 = gte_saturate_ir(flag, 2, p.mac2, lm);
  // IR3 saturates from MAC3, but its flag follows the depth whatever sf and lm are.
  p.ir3 = static_cast<int16_t>(std::clamp(p.mac3, lm ? 0 : -0x8000, 0x7FFF));
  const int64_t depth = sum3 >> 12;
  if (depth < -0x8000 || depth > 0x7FFF) flag |= gte_flag_ir(3);
  if (depth < 0) {
    p.sz3 = 0;
    flag |= kGteFlagSz3Otz;
  } else if (depth > 0xFFFF) {
    p.sz3 = 0xFFFF;
    flag |= kGteFlagSz3Otz;
  } else {
    p.sz3 = static_cast<uint16_t>(depth);
  }

  const uint32_t h_scaled = identity ? w.h : gte_scaled_h(w.h);
  p.q = divide(flag, h_scaled, p.sz3);

  GteVertexHandoff& handoff = p.handoff;
  int64_t x;
  int64_t y = int64_t{p.ir2} * p.q + w.ofy;
  handoff.from_view_projection =
      !identity && gte_view_projection(p.ir1, p.ir2, p.sz3, w.ofx, w.ofy, h_scaled, &x, &y);
  if (identity) {
    handoff.ratio = {int64_t{p.ir1} * p.q, 1, 1, false};
    x = handoff.ratio.x + w.ofx;
  } else if (handoff.from_view_projection) {
    handoff.ratio = {x, 1, 1, false};
  } else {
    handoff.ratio = gte_scale_projected_x(int64_t{p.ir1} * p.q, p.sz3, c.caller);
    x = handoff.ratio.x + w.ofx;
  }
  gte_mac0_check(flag, x);
  gte_mac0_check(flag, y);
  // Built as one word: the FIFO moves whole points.
  const uint32_t packed = static_cast<uint16_t>(saturate_screen(flag, x >> 16, kGteFlagSx2)) |
                          static_cast<uint32_t>(static_cast<uint16_t>(saturate_screen(flag, y >> 16, kGteFlagSy2)))
                              << 16;
  p.point = std::bit_cast<GteScreenPoint>(packed);
  p.flag = flag;
  if (kPlain) return p;
  handoff.x = x;
  handoff.y = y;
  handoff.sums[0] = sum1;
  handoff.sums[1] = sum2;
  handoff.sums[2] = sum3;
  handoff.shift = shift;
  handoff.lm = lm;
  handoff.h_scaled = h_scaled;
  return p;
}

// MAC1..MAC3 and IR1..IR3 of the vertex, and for the last one MAC0 and IR0
// from its depth cue.
[[gnu::always_inline]] inline void store_results(GteWorkRegs& w, const ProjectedVertex& p, bool last) {
  w.mac[1] = p.mac1;
  w.mac[2] = p.mac2;
  w.mac[3] = p.mac3;
  w.ir[1] = p.ir1;
  w.ir[2] = p.ir2;
  w.ir[3] = p.ir3;
  w.flag |= p.flag;
  if (last) {
    const int64_t depth_cue = int64_t{p.q} * w.dqa + w.dqb;
    gte_mac0_check(w.flag, depth_cue);
    w.mac[0] = static_cast<int32_t>(depth_cue);
    const int64_t ir0 = depth_cue >> 12;
    if (ir0 < 0 || ir0 > 0x1000) w.flag |= kGteFlagIr0;
    w.ir[0] = static_cast<int16_t>(std::clamp<int64_t>(ir0, 0, 0x1000));
  }
}

// One vertex into the FIFOs and the registers, then its hand-offs.
template <bool kPlain>
[[gnu::always_inline]] inline void store(GteWorkRegs& w, const ProjectedVertex& p, bool last, bool suspended) {
  w.sz[0] = w.sz[1];
  w.sz[1] = w.sz[2];
  w.sz[2] = w.sz[3];
  w.sz[3] = p.sz3;
  w.sxy[0] = w.sxy[1];
  w.sxy[1] = w.sxy[2];
  w.sxy[2] = w.sxy[3] = p.point;
  store_results(w, p, last);
  if (!kPlain && !suspended) gte_precision_vertex(w, p.handoff);
}

template <bool kPlain>
void project_single(GteWorkRegs& w, uint32_t command, uint32_t caller, bool suspended) {
  store<kPlain>(w, project<kPlain>(w, w.v[0], setup(w, command, caller)), true, suspended);
}

template <bool kPlain>
void project_triple(GteWorkRegs& w, uint32_t command, uint32_t caller, bool suspended) {
  const CommandSetup c = setup(w, command, caller);
  const ProjectedVertex p0 = project<kPlain>(w, w.v[0], c);
  const ProjectedVertex p1 = project<kPlain>(w, w.v[1], c);
  const ProjectedVertex p2 = project<kPlain>(w, w.v[2], c);
  if (kPlain) {
    // Nothing is handed on between the vertices: the FIFOs take all three at
    // once, and only the last vertex's results remain.
    w.sz[0] = w.sz[3];
    w.sz[1] = p0.sz3;
    w.sz[2] = p1.sz3;
    w.sz[3] = p2.sz3;
    w.sxy[0] = p0.point;
    w.sxy[1] = p1.point;
    w.sxy[2] = w.sxy[3] = p2.point;
    w.flag |= p0.flag | p1.flag;
    store_results(w, p2, true);
    return;
  }
  store<kPlain>(w, p0, false, suspended);
  store<kPlain>(w, p1, false, suspended);
  store<kPlain>(w, p2, true, suspended);
}

}  // namespace

void gte_project_single(GteWorkRegs& w, uint32_t command, uint32_t caller, bool suspended) {
  if (suspended && gte_projection_identity) return project_single<true>(w, command, caller, suspended);
  project_single<false>(w, command, caller, suspended);
}

void gte_project_triple(GteWorkRegs& w, uint32_t command, uint32_t caller, bool suspended) {
  if (suspended && gte_projection_identity) return project_triple<true>(w, command, caller, suspended);
  project_triple<false>(w, command, caller, suspended);
}

}  // namespace VarnlodeV4
