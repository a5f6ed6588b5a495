// The precision tracker switched on over 2 MB of RAM, with helpers that
// build instruction words and records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/mem/mem.h"
#include "core/pgxp/pgxp.h"
#include "core/pgxp/pgxp_internal.h"

namespace VarnlodeV4 {

// 16.16 fixed point, cut toward zero: 100.25 gives 6569984. The value must lie within -32768 and
// just under 32768 or the conversion is undefined.
constexpr int32_t fixed(double v) { return int32_t(v * 65536.0); }

inline uint32_t i_word(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  // The mask keeps the sign bits of a negative immediate out of the register fields.
  return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
inline uint32_t r_word(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}

// The record takes the generation of the moment it is built, so one made before an invalidation is
// dead afterwards.
inline PgxpRecord tracked(uint32_t value, double x, double y, uint16_t flags = kPgxpValidX | kPgxpValidY,
                          int16_t z = 0) {
  PgxpRecord r{};
  r.x = fixed(x);
  r.y = fixed(y);
  r.z = z;
  r.flags = flags;
  r.value = value;
  r.generation = pgxp_state.generation;
  return r;
}

class PgxpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_mem_set_8mb_ram(0);
    psx_mem_apply_ram_size();
    pgxp_shadow_enable(1);
    // The tracker's state is global. A new generation retires whatever records earlier tests left
    // behind.
    pgxp_shadow_invalidate_all();
    pgxp_set_cpu_mode(0);
    pgxp_set_tolerance(0.5f);
    pgxp_set_position_fallback(1);
    pgxp_set_preserve_projection(0);
    pgxp_set_projection_correction(0);
  }
  void TearDown() override {
    pgxp_shadow_enable(0);
    pgxp_set_cpu_mode(0);
  }
  // The record to read or change in place.
  static PgxpRecord& gpr(uint32_t n) { return pgxp_change_gpr(pgxp_state.sets, n); }
  static PgxpPrecise& precise(uint32_t n) { return pgxp_state.sets.gpr_precise[n]; }
  static void set_precise(uint32_t n, double value, uint32_t integer) {
    // The double is bound to this integer and generation; a change of either makes it invalid.
    precise(n) = {value, int32_t(integer), pgxp_state.generation};
  }
};

}  // namespace VarnlodeV4
