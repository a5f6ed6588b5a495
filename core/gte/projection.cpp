// The perspective transformation of one vertex (RTPS, and each vertex of RTPT).
// The plain projection (every adjustment the identity, precision tracking
// suspended) reads and writes the register arrays directly; the tracked one
// runs on a working set with the adjustments and the precision hand-offs.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/gte/gte_internal.h"
#include "core/gte/gte_math.h"

namespace VarnlodeV4 {
namespace {

// H' / SZ3 by the hardware's unsigned Newton-Raphson steps; 0x1FFFF with the
// overflow bit when H' >= 2 SZ3.
[[gnu::always_inline]] inline uint32_t divide(uint32_t& flag, uint32_t h, uint16_t sz3) {
  if (h >= 2u * sz3) [[unlikely]] {
    flag |= kGteFlagDivide;
    return 0x1FFFF;
  }
  // sz3 > h / 2 >= 0; the low bit tells the compiler so.
  const int z = std::countl_zero(uint32_t{sz3} | 1) - 16;
  const uint64_t n = uint64_t{h} << z;
  uint32_t d = uint32_t{sz3} << z;
  const uint32_t u = kGteUnrTable[(d - 0x7FC0) >> 7] + 0x101u;
  d = (0x2000080 - d * u) >> 8;
  d = (0x80 + d * u) >> 8;
  return static_cast<uint32_t>(std::min<uint64_t>(0x1FFFF, (n * d + 0x8000) >> 16));
}

// What every vertex of one command shares.
struct CommandSetup {
  int shift;
  bool lm;
  int32_t ir_lower;
  bool starts_small;  // TR x 0x1000 within +-2^42: no row sum can leave 43 bits
};

template <class Regs>
[[gnu::always_inline]] inline CommandSetup setup(const Regs& regs, uint32_t command) {
  // TR within -2^30..2^30-1 puts TR x 0x1000 within +-2^42: bit 31 of TR + 2^30
  // stays clear for all three.
  auto offset = [&](int i) { return static_cast<uint32_t>(regs.tr(i)) + 0x40000000u; };
  const bool small = ((offset(0) | offset(1) | offset(2)) >> 31) == 0;
  return {gte_shift(command), gte_lm(command), gte_ir_lower(gte_lm(command)), small};
}

// Row i of RT x V + T x 0x1000, checked after each product.
template <class Regs>
[[gnu::always_inline]] inline int64_t row_sum(const Regs& regs, const GteVector& v, uint32_t& flag, int i, int64_t t) {
  return gte_stepwise_sum(flag, i + 1, t * 0x1000, regs.rt(i, 0), v.x, regs.rt(i, 1), v.y, regs.rt(i, 2), v.z);
}

// MAC1..MAC3, IR1..IR3, SZ3 and the quotient of one vertex, and its screen
// point as the FIFO word.
struct ProjectedVertex {
  int32_t mac1, mac2, mac3;
  int16_t ir1, ir2, ir3;
  uint16_t sz3;
  uint32_t q;
  uint32_t point;
};

// The registers that follow from the row sums.
[[gnu::always_inline]] inline void set_depth_registers(ProjectedVertex& p, uint32_t& flag, int64_t sum1, int64_t sum2,
                                                       int64_t sum3, const CommandSetup& c) {
  p.mac1 = static_cast<int32_t>(sum1 >> c.shift);
  p.mac2 = static_cast<int32_t>(sum2 >> c.shift);
  p.mac3 = static_cast<int32_t>(sum3 >> c.shift);
  p.ir1 = gte_clamp_ir(flag, 1, p.mac1, c.ir_lower);
  p.ir2 = gte_clamp_ir(flag, 2, p.mac2, c.ir_lower);
  // IR3 saturates from MAC3, but its flag follows the depth whatever sf and lm are.
  p.ir3 = static_cast<int16_t>(std::clamp(p.mac3, c.ir_lower, 0x7FFF));
  const int64_t depth = sum3 >> 12;
  if (static_cast<uint64_t>(depth) <= 0x7FFF) [[likely]] {
    p.sz3 = static_cast<uint16_t>(depth);  // in front and within IR3: no flag
    return;
  }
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
}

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

// SX2 and SY2 from the 16.16 X and Y, as one FIFO word. Inside the screen
// range X and Y also fit MAC0, so one test per axis covers every flag.
[[gnu::always_inline]] inline uint32_t screen_point(uint32_t& flag, int64_t x, int64_t y) {
  constexpr uint64_t kOffset = uint64_t{0x400} << 16;
  if (static_cast<uint64_t>(x) + kOffset < 2 * kOffset && static_cast<uint64_t>(y) + kOffset < 2 * kOffset) [[likely]] {
    return static_cast<uint16_t>(x >> 16) | static_cast<uint32_t>(static_cast<uint16_t>(y >> 16)) << 16;
  }
  gte_mac0_check(flag, x);
  gte_mac0_check(flag, y);
  return static_cast<uint16_t>(saturate_screen(flag, x >> 16, kGteFlagSx2)) |
         static_cast<uint32_t>(static_cast<uint16_t>(saturate_screen(flag, y >> 16, kGteFlagSy2))) << 16;
}

// MAC0 and IR0 from the last vertex's depth cue.
[[gnu::always_inline]] inline void depth_cue(uint32_t& flag, uint32_t q, int16_t dqa, int32_t dqb, int32_t& mac0,
                                             int16_t& ir0) {
  const int64_t cue = int64_t{q} * dqa + dqb;
  mac0 = static_cast<int32_t>(cue);
  if (static_cast<uint64_t>(cue) <= 0x1000FFF) [[likely]] {
    ir0 = static_cast<int16_t>(cue >> 12);  // within 0..0x1000 and MAC0: no flag
    return;
  }
  gte_mac0_check(flag, cue);
  const int64_t v = cue >> 12;
  if (v < 0 || v > 0x1000) flag |= kGteFlagIr0;
  ir0 = static_cast<int16_t>(std::clamp<int64_t>(v, 0, 0x1000));
}

// What the plain projection of one command reads besides the vectors,
// widened once so that each vertex multiplies without further conversion.
struct PlainInputs {
  CommandSetup c;
  int64_t rt[3][3];
  int64_t start[3];  // TR x 0x1000
  int64_t ofx, ofy;
  uint32_t h;
};

template <class Regs>
[[gnu::always_inline]] inline PlainInputs plain_inputs(const Regs& regs, uint32_t command) {
  auto start = [&](int i) { return int64_t{regs.tr(i)} * 0x1000; };
  return {setup(regs, command),
          {{regs.rt(0, 0), regs.rt(0, 1), regs.rt(0, 2)},
           {regs.rt(1, 0), regs.rt(1, 1), regs.rt(1, 2)},
           {regs.rt(2, 0), regs.rt(2, 1), regs.rt(2, 2)}},
          {start(0), start(1), start(2)},
          regs.ofx(),
          regs.ofy(),
          regs.h()};
}

// The hardware's projection of one vertex.
[[gnu::always_inline]] inline ProjectedVertex project_plain(const PlainInputs& in, const GteVector& v, uint32_t& flag) {
  ProjectedVertex p;
  // Rows written out: the compiler keeps loops at this size.
  auto row = [&](int i) { return in.start[i] + in.rt[i][0] * v.x + in.rt[i][1] * v.y + in.rt[i][2] * v.z; };
  // Checked after each product, for a translation too large for the plain sums.
  auto checked_row = [&](int i) {
    const int64_t s = gte_mac_check(flag, i + 1, in.start[i] + in.rt[i][0] * v.x);
    return gte_mac_check(flag, i + 1, gte_mac_check(flag, i + 1, s + in.rt[i][1] * v.y) + in.rt[i][2] * v.z);
  };
  if (in.c.starts_small) [[likely]] {
    // Products of 16-bit factors stay within 2^30: nothing to check.
    set_depth_registers(p, flag, row(0), row(1), row(2), in.c);
  } else {
    const int64_t sum1 = checked_row(0);
    const int64_t sum2 = checked_row(1);
    set_depth_registers(p, flag, sum1, sum2, checked_row(2), in.c);
  }
  p.q = divide(flag, in.h, p.sz3);
  p.point = screen_point(flag, int64_t{p.ir1} * p.q + in.ofx, int64_t{p.ir2} * p.q + in.ofy);
  return p;
}

// The registers a projection reads, straight from the arrays, taking 16-bit
// registers from their low halves as the unpack does.
static_assert(std::endian::native == std::endian::little);

struct ArrayRegs {
  const uint32_t* data;
  const uint32_t* ctrl;
  // The nine elements are the first nine halves of the five words, the words
  // being little-endian in host memory.
  int16_t rt(int i, int k) const {
    int16_t element;
    std::memcpy(&element, reinterpret_cast<const char*>(ctrl) + (3 * i + k) * sizeof element, sizeof element);
    return element;
  }
  int32_t tr(int i) const { return static_cast<int32_t>(ctrl[5 + i]); }
  int32_t ofx() const { return static_cast<int32_t>(ctrl[24]); }
  int32_t ofy() const { return static_cast<int32_t>(ctrl[25]); }
  uint16_t h() const { return static_cast<uint16_t>(ctrl[26]); }
  int16_t dqa() const { return static_cast<int16_t>(ctrl[27]); }
  int32_t dqb() const { return static_cast<int32_t>(ctrl[28]); }
  GteVector vector(int n) const {
    return {static_cast<int16_t>(data[2 * n]), static_cast<int16_t>(data[2 * n] >> 16),
            static_cast<int16_t>(data[2 * n + 1])};
  }
};

// The same registers in a working set.
struct WorkRegs {
  const GteWorkRegs& w;
  int16_t rt(int i, int k) const { return w.rt[i][k]; }
  int32_t tr(int i) const { return w.tr[i]; }
  int32_t ofx() const { return w.ofx; }
  int32_t ofy() const { return w.ofy; }
  uint16_t h() const { return w.h; }
};

uint32_t sign_extended(int16_t v) { return static_cast<uint32_t>(int32_t{v}); }

// MAC, IR and FLAG after the last vertex, and the colour that follows IR.
[[gnu::always_inline]] inline void store_last_registers(uint32_t* data, uint32_t* ctrl, const ProjectedVertex& p,
                                                        int32_t mac0, int16_t ir0, uint32_t flag) {
  data[8] = sign_extended(ir0);
  data[9] = sign_extended(p.ir1);
  data[10] = sign_extended(p.ir2);
  data[11] = sign_extended(p.ir3);
  data[24] = static_cast<uint32_t>(mac0);
  data[25] = static_cast<uint32_t>(p.mac1);
  data[26] = static_cast<uint32_t>(p.mac2);
  data[27] = static_cast<uint32_t>(p.mac3);
  data[28] = data[29] = gte_colour_of_ir(sign_extended(p.ir1), sign_extended(p.ir2), sign_extended(p.ir3));
  ctrl[kGteCtrlFlag] = flag & kGteFlagSummaryMask ? flag | kGteFlagSummary : flag;
}

// MAC1..MAC3 and IR1..IR3 of the vertex, and for the last one MAC0 and IR0.
void store_results(GteWorkRegs& w, const ProjectedVertex& p, bool last) {
  w.mac[1] = p.mac1;
  w.mac[2] = p.mac2;
  w.mac[3] = p.mac3;
  w.ir[1] = p.ir1;
  w.ir[2] = p.ir2;
  w.ir[3] = p.ir3;
  if (last) depth_cue(w.flag, p.q, w.dqa, w.dqb, w.mac[0], w.ir[0]);
}

void push_fifos(GteWorkRegs& w, const ProjectedVertex& p) {
  w.sz[0] = w.sz[1];
  w.sz[1] = w.sz[2];
  w.sz[2] = w.sz[3];
  w.sz[3] = p.sz3;
  w.sxy[0] = w.sxy[1];
  w.sxy[1] = w.sxy[2];
  w.sxy[2] = w.sxy[3] = std::bit_cast<GteScreenPoint>(p.point);
}

// The plain projection on a working set.
void project_work_plain(GteWorkRegs& w, uint32_t command, bool triple) {
  const PlainInputs in = plain_inputs(WorkRegs{w}, command);
  if (triple) {
    push_fifos(w, project_plain(in, w.v[0], w.flag));
    push_fifos(w, project_plain(in, w.v[1], w.flag));
  }
  const ProjectedVertex p = project_plain(in, w.v[triple ? 2 : 0], w.flag);
  push_fifos(w, p);
  store_results(w, p, true);
}

// The row sums through the view override: its translation added to TR, or its
// rotation applied to the sums before the last overflow check.
void view_sums(const GteWorkRegs& w, const GteVector& v, const GteViewState& view, uint32_t& flag, int64_t sums[3]) {
  const WorkRegs regs{w};
  if (!view.rotation_active) {
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) sums[i] = row_sum(regs, v, flag, i, int64_t{w.tr[i]} + view.translation[i]);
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

// One vertex with the adjustments of the projection scaling and view override
// and the precision hand-off; `flag` collects this vertex's bits.
ProjectedVertex project_tracked(const GteWorkRegs& w, const GteVector& v, const CommandSetup& c,
                                const GteViewState& view, uint32_t h_scaled, uint32_t caller, uint32_t& flag,
                                GteVertexHandoff& handoff) {
  const bool identity = gte_projection_identity;
  int64_t sums[3];
  if (identity) {
    const WorkRegs regs{w};
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) sums[i] = row_sum(regs, v, flag, i, w.tr[i]);
  } else {
    view_sums(w, v, view, flag, sums);
  }
  ProjectedVertex p;
  set_depth_registers(p, flag, sums[0], sums[1], sums[2], c);
  p.q = divide(flag, h_scaled, p.sz3);

  int64_t x;
  int64_t y = int64_t{p.ir2} * p.q + w.ofy;
  handoff.from_view_projection = !identity && view.projection_active &&
                                 gte_view_projection(p.ir1, p.ir2, p.sz3, w.ofx, w.ofy, h_scaled, &x, &y);
  if (identity) {
    handoff.ratio = {int64_t{p.ir1} * p.q, 1, 1, false};
    x = handoff.ratio.x + w.ofx;
  } else if (handoff.from_view_projection) {
    handoff.ratio = {x, 1, 1, false};
  } else {
    handoff.ratio = gte_scale_projected_x(int64_t{p.ir1} * p.q, p.sz3, caller);
    x = handoff.ratio.x + w.ofx;
  }
  p.point = screen_point(flag, x, y);
  handoff.x = x;
  handoff.y = y;
  std::copy(sums, sums + 3, handoff.sums);
  handoff.shift = c.shift;
  handoff.lm = c.lm;
  handoff.h_scaled = h_scaled;
  return p;
}

// The tracked projection: each vertex enters the FIFOs and the registers, then
// its hand-off follows.
void project_work_tracked(GteWorkRegs& w, uint32_t command, uint32_t caller, bool suspended, int count) {
  const CommandSetup c = setup(WorkRegs{w}, command);
  const GteViewState& view = gte_view_state();
  const uint32_t h_scaled = gte_projection_identity ? w.h : gte_scaled_h(w.h);
  for (int k = 0; k < count; ++k) {
    GteVertexHandoff handoff;
    const ProjectedVertex p =
        project_tracked(w, w.v[count == 1 ? 0 : k], c, view, h_scaled, caller, w.flag, handoff);
    push_fifos(w, p);
    store_results(w, p, k == count - 1);
    if (!suspended) gte_precision_vertex(w, handoff);
  }
}

}  // namespace

void gte_project_single(GteWorkRegs& w, uint32_t command, uint32_t caller, bool suspended) {
  if (suspended && gte_projection_identity) return project_work_plain(w, command, false);
  project_work_tracked(w, command, caller, suspended, 1);
}

void gte_project_triple(GteWorkRegs& w, uint32_t command, uint32_t caller, bool suspended) {
  if (suspended && gte_projection_identity) return project_work_plain(w, command, true);
  project_work_tracked(w, command, caller, suspended, 3);
}

namespace {

// kFields: the sf and lm bits of the command, so that the shifts and the IR
// bounds are immediates.
template <uint32_t kFields, bool kTriple>
void project_registers(uint32_t* data, uint32_t* ctrl) {
  const ArrayRegs regs{data, ctrl};
  const PlainInputs in = plain_inputs(regs, kFields);
  uint32_t flag = 0;
  int32_t mac0;
  int16_t ir0;
  if (kTriple) {
    // All three vertices before any store: the stores may not alias the inputs.
    const ProjectedVertex p0 = project_plain(in, regs.vector(0), flag);
    const ProjectedVertex p1 = project_plain(in, regs.vector(1), flag);
    const ProjectedVertex p2 = project_plain(in, regs.vector(2), flag);
    depth_cue(flag, p2.q, regs.dqa(), regs.dqb(), mac0, ir0);
    data[16] = data[19] & 0xFFFF;
    data[17] = p0.sz3;
    data[18] = p1.sz3;
    data[19] = p2.sz3;
    data[12] = p0.point;
    data[13] = p1.point;
    data[14] = data[15] = p2.point;
    store_last_registers(data, ctrl, p2, mac0, ir0, flag);
    return;
  }
  const ProjectedVertex p = project_plain(in, regs.vector(0), flag);
  depth_cue(flag, p.q, regs.dqa(), regs.dqb(), mac0, ir0);
  for (int k = 16; k < 19; ++k) data[k] = data[k + 1] & 0xFFFF;
  data[19] = p.sz3;
  data[12] = data[13];
  data[13] = data[14];
  data[14] = data[15] = p.point;
  store_last_registers(data, ctrl, p, mac0, ir0, flag);
}

constexpr uint32_t kSf = 1u << 19;
constexpr uint32_t kLm = 1u << 10;

}  // namespace

void gte_project_registers(uint32_t* data, uint32_t* ctrl, uint32_t command) {
  const bool triple = (command & 0x3F) == kGteRtpt;
  switch (command & (kSf | kLm)) {
    case 0:
      return triple ? project_registers<0, true>(data, ctrl) : project_registers<0, false>(data, ctrl);
    case kLm:
      return triple ? project_registers<kLm, true>(data, ctrl) : project_registers<kLm, false>(data, ctrl);
    case kSf:
      return triple ? project_registers<kSf, true>(data, ctrl) : project_registers<kSf, false>(data, ctrl);
    default:
      return triple ? project_registers<kSf | kLm, true>(data, ctrl) : project_registers<kSf | kLm, false>(data, ctrl);
  }
}

}  // namespace VarnlodeV4
