// The vector commands: NCLIP, OP, SQR, AVSZ3/AVSZ4, MVMVA, GPF and GPL.
#include <cstring>

#include "core/gte/gte_internal.h"
#include "core/gte/gte_math.h"

namespace VarnlodeV4 {

// Executes the GTE's vector commands on the unpacked working set. Most decode a shift and a lower
// IR limit from the command word, form each component in 64 bits and hand it to gte_set_mac_ir.
// NCLIP and AVSZ instead produce a single value in MAC0, checked for overflow before it is cut to
// 32 bits. GPF and GPL finish by pushing a colour, and MVMVA can also send a report of its inputs
// and results.
void gte_exec_nclip(GteWorkRegs& w) {
  const GteScreenPoint* p = w.sxy;
  const int64_t area = int64_t{p[0].x} * (p[1].y - p[2].y) + int64_t{p[1].x} * (p[2].y - p[0].y) +
                       int64_t{p[2].x} * (p[0].y - p[1].y);
  gte_mac0_check(w.flag, area);
  w.mac[0] = static_cast<int32_t>(area);
  gte_precision_nclip(w);
}

void gte_exec_op(GteWorkRegs& w, uint32_t command) {
  const int shift = gte_shift(command);
  const int32_t lower = gte_ir_lower(gte_lm(command));
  const int64_t d1 = w.rt[0][0];
  const int64_t d2 = w.rt[1][1];
  const int64_t d3 = w.rt[2][2];
  // Copied up front because gte_set_mac_ir replaces IR registers that later components still need.
  const int64_t ir1 = w.ir[1];
  const int64_t ir2 = w.ir[2];
  const int64_t ir3 = w.ir[3];
  gte_set_mac_ir(w, 1, ir3 * d2 - ir2 * d3, shift, lower);
  gte_set_mac_ir(w, 2, ir1 * d3 - ir3 * d1, shift, lower);
  gte_set_mac_ir(w, 3, ir2 * d1 - ir1 * d2, shift, lower);
}

void gte_exec_sqr(GteWorkRegs& w, uint32_t command) {
  const int shift = gte_shift(command);
  const int32_t lower = gte_ir_lower(gte_lm(command));
  for (int i = 1; i <= 3; ++i) gte_set_mac_ir(w, i, int64_t{w.ir[i]} * w.ir[i], shift, lower);
}

// OTZ is the product without its 12 fraction bits, clamped to 0..0xFFFF with a flag when it
// doesn't fit. With zsf 1365 and a depth sum of 3000, 4095000 >> 12 gives 999.
void gte_exec_avsz(GteWorkRegs& w, int16_t zsf, uint32_t depth_sum) {
  const int64_t product = int64_t{zsf} * depth_sum;
  gte_mac0_check(w.flag, product);
  w.mac[0] = static_cast<int32_t>(product);
  const int64_t otz = product >> 12;
  if (otz < 0 || otz > 0xFFFF) w.flag |= kGteFlagSz3Otz;
  w.otz = static_cast<uint16_t>(otz < 0 ? 0 : otz > 0xFFFF ? 0xFFFF : otz);
}

void gte_exec_mvmva(GteWorkRegs& w, uint32_t command) {
  const int shift = gte_shift(command);
  const int32_t lower = gte_ir_lower(gte_lm(command));
  const uint32_t mx = command >> 17 & 3;
  const uint32_t sv = command >> 15 & 3;
  const uint32_t cv = command >> 13 & 3;

  int16_t m[3][3];
  if (mx == 3) {
    // No matrix is wired to this selector; the hardware reads these.
    const int16_t r = static_cast<int16_t>(w.rgbc.r << 4);
    const int16_t garbage[3][3] = {{static_cast<int16_t>(-r), r, w.ir[0]},
                                   {w.rt[0][2], w.rt[0][2], w.rt[0][2]},
                                   {w.rt[1][1], w.rt[1][1], w.rt[1][1]}};
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) m[i][k] = garbage[i][k];
  } else {
    const int16_t(*source)[3] = mx == 0 ? w.rt : mx == 1 ? w.llm : w.lcm;
    std::memcpy(m, source, sizeof m);
  }
  // Must be a copy: with selector 3 the vector is IR1 to IR3, which the rows below overwrite one
  // at a time.
  const GteVector v = sv == 3 ? GteVector{w.ir[1], w.ir[2], w.ir[3]} : w.v[sv];
  const int32_t zero[3] = {0, 0, 0};
  const int32_t* t = cv == 0 ? w.tr : cv == 1 ? w.bk : cv == 2 ? w.fc : zero;

  // Unrolled: at -O2 the compiler keeps the row loop rolled.
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    // Lines the translation up with the products: a matrix element of 4096 is 1.0, so a
    // translation of 1 must also weigh 4096.
    const int64_t start = int64_t{t[i]} * 0x1000;
    if (cv == 2) {
      // The far-colour column is lost: its partial sum only leaves flags behind.
      const int64_t partial = gte_mac_check(w.flag, i + 1, start + int64_t{m[i][0]} * v.x) >> shift;
      // Tests the signed 16-bit range whatever lower limit the command selects.
      if (partial < -0x8000 || partial > 0x7FFF) w.flag |= gte_flag_ir(i + 1);
      // Starts afresh from the second column, so neither the translation nor the first column
      // reaches the result.
      int64_t s = gte_mac_check(w.flag, i + 1, int64_t{m[i][1]} * v.y);
      s = gte_mac_check(w.flag, i + 1, s + int64_t{m[i][2]} * v.z);
      gte_set_mac_ir(w, i + 1, s, shift, lower);
    } else {
      gte_set_mac_ir(w, i + 1, gte_stepwise_sum(w.flag, i + 1, start, m[i][0], v.x, m[i][1], v.y, m[i][2], v.z), shift,
                     lower);
    }
  }

  // Results are complete by now; the report only observes them, and is skipped when tracking is
  // off or precision is suspended.
  if (!pgxp_cpu_tracking || gte_precision_suspended()) return;
  GteMvmvaReport report{mx, sv, cv, static_cast<uint32_t>(shift)};
  for (int i = 0; i < 9; ++i) report.matrix[i] = m[i / 3][i % 3];
  report.vector[0] = v.x;
  report.vector[1] = v.y;
  report.vector[2] = v.z;
  for (int i = 0; i < 3; ++i) {
    report.translation[i] = int64_t{t[i]} * 0x1000;
    report.mac[i] = w.mac[i + 1];
    report.ir[i] = w.ir[i + 1];
  }
  report.flag = gte_finish_flag(w);
  pgxp_mvmva_report(&report);
}

// Scales IR1 to IR3 by IR0. The colour push has to follow all three components.
void gte_exec_gpf(GteWorkRegs& w, uint32_t command) {
  const int shift = gte_shift(command);
  const int32_t lower = gte_ir_lower(gte_lm(command));
  for (int i = 1; i <= 3; ++i) gte_set_mac_ir(w, i, int64_t{w.ir[0]} * w.ir[i], shift, lower);
  gte_push_colour(w);
}

void gte_exec_gpl(GteWorkRegs& w, uint32_t command) {
  const int shift = gte_shift(command);
  const int32_t lower = gte_ir_lower(gte_lm(command));
  // Full precision: the accumulated MAC is neither checked nor wrapped to 44 bits.
  for (int i = 1; i <= 3; ++i) {
    // Raises MAC to the scale of the product, which gte_set_mac_ir then shifts back down. With
    // shift 12, MAC 100, IR0 2048 and IR 200, 409600 + 409600 gives 200. Shifting as unsigned
    // avoids a left shift of a negative value, undefined before C++20.
    const int64_t sum = static_cast<int64_t>(static_cast<uint64_t>(int64_t{w.mac[i]}) << shift) + int64_t{w.ir[0]} * w.ir[i];
    gte_set_mac_ir(w, i, sum, shift, lower);
  }
  gte_push_colour(w);
}

}  // namespace VarnlodeV4
