// The lighting and colour commands, built from four shared stages. Their
// three-row loops are unrolled: at -O2 the compiler keeps such loops rolled.
#include <bit>

#include "core/gte/gte_internal.h"
#include "core/gte/gte_math.h"

namespace VarnlodeV4 {
namespace {

// Computes lit and depth-cued colours by chaining stages over the shared work registers. The light
// stage turns a vector into IR1 to IR3, the colour stage turns those into new ones, and later
// stages scale them by the primary colour or blend towards the far colour. Stages hand on their
// results in MAC and IR, so their order is fixed. A final push clamps MAC to bytes, noting clamps
// in the flag word, and moves the colour FIFO.
uint8_t saturate_colour(GteWorkRegs& w, int i, int32_t value) {
  if (value < 0) {
    w.flag |= gte_flag_colour(i);
    return 0;
  }
  if (value > 0xFF) {
    w.flag |= gte_flag_colour(i);
    return 0xFF;
  }
  return static_cast<uint8_t>(value);
}

// (R x IR1) << 4, (G x IR2) << 4, (B x IR3) << 4.
void colour_products(const GteWorkRegs& w, const GteColour& c, int64_t a[3]) {
  a[0] = (int64_t{c.r} * w.ir[1]) << 4;
  a[1] = (int64_t{c.g} * w.ir[2]) << 4;
  a[2] = (int64_t{c.b} * w.ir[3]) << 4;
}

void interpolate_colour_products(GteWorkRegs& w, uint32_t command) {
  int64_t a[3];
  // Taken first, because the interpolation overwrites the IR values they are made from.
  colour_products(w, w.rgbc, a);
  gte_stage_interpolate(w, a, command);
  gte_push_colour(w);
}

}  // namespace

// MAC carries four fraction bits here: 0x800 becomes 0x80, while 0x1230 becomes 0x123 and is
// clamped to 0xFF with its flag set. The code byte comes from the primary colour.
void gte_push_colour(GteWorkRegs& w) {
  w.rgb[0] = w.rgb[1];
  w.rgb[1] = w.rgb[2];
  // Built as one word: the FIFO moves whole colours.
  const uint32_t word = saturate_colour(w, 1, w.mac[1] >> 4) | uint32_t{saturate_colour(w, 2, w.mac[2] >> 4)} << 8 |
                        uint32_t{saturate_colour(w, 3, w.mac[3] >> 4)} << 16 | uint32_t{w.rgbc.code} << 24;
  w.rgb[2] = std::bit_cast<GteColour>(word);
}

void gte_stage_light(GteWorkRegs& w, const GteVector& v, uint32_t command) {
  const int shift = gte_shift(command);
  const int32_t lower = gte_ir_lower(gte_lm(command));
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    const int64_t sum = int64_t{w.llm[i][0]} * v.x + int64_t{w.llm[i][1]} * v.y + int64_t{w.llm[i][2]} * v.z;
    gte_set_mac_ir(w, i + 1, gte_mac_check(w.flag, i + 1, sum), shift, lower);
  }
}

void gte_stage_colour(GteWorkRegs& w, uint32_t command) {
  const int shift = gte_shift(command);
  const int32_t lower = gte_ir_lower(gte_lm(command));
  // Copied because row one already overwrites IR1, which rows two and three still need.
  const int16_t ir1 = w.ir[1];
  const int16_t ir2 = w.ir[2];
  const int16_t ir3 = w.ir[3];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    const int64_t sum = gte_stepwise_sum(w.flag, i + 1, int64_t{w.bk[i]} * 0x1000, w.lcm[i][0], ir1, w.lcm[i][1], ir2,
                                         w.lcm[i][2], ir3);
    gte_set_mac_ir(w, i + 1, sum, shift, lower);
  }
}

void gte_stage_colour_push(GteWorkRegs& w, uint32_t command) {
  const int shift = gte_shift(command);
  const int32_t lower = gte_ir_lower(gte_lm(command));
  int64_t a[3];
  colour_products(w, w.rgbc, a);
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) gte_set_mac_ir(w, i + 1, a[i], shift, lower);
  gte_push_colour(w);
}

// Works out a + (far colour - a) * IR0. With a shift of 12, a = 0x800000, FC = 0xFF0 and IR0 =
// 0x800, the first pass leaves 0x7F0 in IR and the second 0xBF8 in MAC, pushed as 0xBF, halfway
// from 0x80 to 0xFF.
void gte_stage_interpolate(GteWorkRegs& w, const int64_t a[3], uint32_t command) {
  const int shift = gte_shift(command);
  const int32_t lower = gte_ir_lower(gte_lm(command));
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    // The difference may be negative whatever the command's lm bit says, so that bit applies only
    // to the second pass.
    gte_set_mac_ir(w, i + 1, gte_mac_check(w.flag, i + 1, int64_t{w.fc[i]} * 0x1000 - a[i]), shift, gte_ir_lower(false));
  }
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    // Wraps the sum to 44 bits with its sign; the left shift is done unsigned so that losing high
    // bits is well defined.
    const int64_t sum = static_cast<int64_t>(static_cast<uint64_t>(a[i] + int64_t{w.ir[i + 1]} * w.ir[0]) << 20) >> 20;
    gte_set_mac_ir(w, i + 1, sum, shift, lower);
  }
}

void gte_step_ncs(GteWorkRegs& w, const GteVector& v, uint32_t command) {
  gte_stage_light(w, v, command);
  gte_stage_colour(w, command);
  gte_push_colour(w);
}

void gte_step_ncds(GteWorkRegs& w, const GteVector& v, uint32_t command) {
  gte_stage_light(w, v, command);
  gte_stage_colour(w, command);
  interpolate_colour_products(w, command);
}

void gte_exec_dpcs(GteWorkRegs& w, const GteColour& colour, uint32_t command) {
  // Shifted by 16 so that a shift of 12 and the push's 4 give the byte back when IR0 is 0.
  const int64_t a[3] = {int64_t{colour.r} << 16, int64_t{colour.g} << 16, int64_t{colour.b} << 16};
  gte_stage_interpolate(w, a, command);
  gte_push_colour(w);
}

void gte_exec_intpl(GteWorkRegs& w, uint32_t command) {
  const int64_t a[3] = {int64_t{w.ir[1]} << 12, int64_t{w.ir[2]} << 12, int64_t{w.ir[3]} << 12};
  gte_stage_interpolate(w, a, command);
  gte_push_colour(w);
}

// Has no light stage: IR1 to IR3 must already hold the light values.
void gte_exec_cdp(GteWorkRegs& w, uint32_t command) {
  gte_stage_colour(w, command);
  interpolate_colour_products(w, command);
}

void gte_exec_cc(GteWorkRegs& w, uint32_t command) {
  gte_stage_colour(w, command);
  gte_stage_colour_push(w, command);
}

void gte_exec_dcpl(GteWorkRegs& w, uint32_t command) { interpolate_colour_products(w, command); }

}  // namespace VarnlodeV4

void gte_step_ncc(GteWorkRegs* w, const GteVector* v, uint32_t command) {
  using namespace VarnlodeV4;
  gte_stage_light(*w, *v, command);
  gte_stage_colour(*w, command);
  gte_stage_colour_push(*w, command);
}
