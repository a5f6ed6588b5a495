// The CPU-mode hooks carry precise values through registers and memory.
#include <cmath>

#include "tests/core/pgxp_test_support.h"

namespace VarnlodeV4 {
namespace {

constexpr uint32_t kT0 = 8, kT1 = 9, kT2 = 10;

// One executed instruction as the hook is told of it: the test passes result, a and b along with
// the word, so the integer outcome is given and just the record of t1 is left to work out.
struct AluCase {
  const char* name;
  bool cpu_mode;
  uint32_t word;
  PgxpRecord source;  // in t0
  uint32_t result, a, b;
  uint16_t flags;  // of t1 afterwards
  double x, y;
};

class PgxpAluTest : public PgxpTest, public ::testing::WithParamInterface<AluCase> {};

TEST_P(PgxpAluTest, DestinationRecord) {
  const AluCase& c = GetParam();
  pgxp_set_cpu_mode(c.cpu_mode);
  gpr(kT0) = c.source;
  // The table's records carry a fixed generation of 1, or 0 for an empty one. Without the current
  // generation stamped on it the source would count as dead and the tracked cases would lose their
  // precision.
  gpr(kT0).generation = pgxp_state.generation;
  pgxp_cpu_alu(nullptr, c.word, c.result, c.a, c.b);
  const PgxpRecord& d = gpr(kT1);
  // These two hold even where the flags come out as 0: an untracked result still rewrites the
  // record with the new integer, so t1 keeps nothing of its former value.
  EXPECT_EQ(d.generation, pgxp_state.generation);
  EXPECT_EQ(d.value, c.result);
  EXPECT_EQ(d.flags, c.flags);
  // A coordinate means something only under its valid flag, so the zeros in the table's x and y
  // for untracked halves are never compared.
  if (c.flags & kPgxpValidX) {
    EXPECT_EQ(d.x, fixed(c.x));
  }
  if (c.flags & kPgxpValidY) {
    EXPECT_EQ(d.y, fixed(c.y));
  }
}

const PgxpRecord kTen = {fixed(10.25), 0, 0, kPgxpValidX | kPgxpValidY, 10, 1, {}};
// 0xFFFFFFFB is -5 as a word. Its low half goes with -4.75, which lies in [-5, -4), and its high
// half 0xFFFF reads as -1, the value in y.
const PgxpRecord kMinusFive = {fixed(-4.75), fixed(-1), 0, kPgxpValidX | kPgxpValidY, 0xFFFFFFFB, 1, {}};
// A packed screen position: the low half 0x0064 is 100 and goes with x, the high half 0xFFEC is
// -20 and goes with y. Flags 7 add a valid depth, here 300.
const PgxpRecord kSxy = {fixed(100.5), fixed(-20.25), 300, 7, 0xFFEC0064, 1, {}};
const PgxpRecord k1500 = {fixed(1500.5), 0, 0, kPgxpValidX | kPgxpValidY, 1500, 1, {}};

// ANDI of 0xFFFFFFFB with 0x7FF gives 2043 and keeps the fraction, so x is 2043.25. 1500 & 0x3FF
// clears bit 10 and leaves 476, which drops x and keeps y. Adding -16 to 5 turns the high half
// from 0 to 0xFFFF, and the result is untracked. SRA by 16 brings y down into x and leaves the
// sign, -1, in y. LUI needs no source record: both halves of its result are known constants.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgxpAluTest,
    ::testing::Values(
        AluCase{"addiu_offset", true, i_word(0x09, kT0, kT1, 8), kTen, 18, 10, 8, 3, 18.25, 0},
        AluCase{"addiu_without_cpu_mode", false, i_word(0x09, kT0, kT1, 8), kTen, 18, 10, 8, 0, 0, 0},
        AluCase{"addiu_carry_out_of_low_half", true, i_word(0x09, kT0, kT1, 0xFFF0), {fixed(5.5), 0, 0, 3, 5, 1, {}},
                0xFFFFFFF5, 5, 0xFFFFFFF0, 0, 0, 0},
        AluCase{"andi_keeps_fraction", false, i_word(0x0C, kT0, kT1, 0x7FF), kMinusFive, 2043, 0xFFFFFFFB, 0x7FF, 3,
                2043.25, 0},
        AluCase{"andi_changing_bit_10", false, i_word(0x0C, kT0, kT1, 0x3FF), k1500, 1500 & 0x3FF, 1500, 0x3FF,
                kPgxpValidY, 0, 0},
        AluCase{"or_with_r0_copies", false, r_word(0x25, kT0, 0, kT1), kSxy, 0xFFEC0064, 0xFFEC0064, 0, 7, 100.5,
                -20.25},
        AluCase{"sra_16_moves_y", true, r_word(0x03, 0, kT0, kT1, 16), kSxy, 0xFFFFFFEC, 0xFFEC0064, 16, 3, -20.25,
                -1},
        AluCase{"sra_16_without_cpu_mode", false, r_word(0x03, 0, kT0, kT1, 16), kSxy, 0xFFFFFFEC, 0xFFEC0064, 16, 0,
                0, 0},
        AluCase{"lui", false, i_word(0x0F, 0, kT1, 0x1234), {}, 0x12340000, 0, 0, 3, 0, 0x1234}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The words 0x00140064 and 0x00150064 share the low half, so x survives. The high half went from
// 0x14 to 0x15, which costs y, and the depth goes with it.
TEST_F(PgxpTest, LoadOfAChangedWordWeakensTheHalvesThatDiffer) {
  const uint32_t address = 0x80001000;
  *pgxp_shadow_record(address) = tracked(0x00140064, 100.5, 20.25, 7, 300);
  pgxp_cpu_load(nullptr, i_word(0x23, 0, kT1, 0), address, 0x00150064);
  EXPECT_EQ(gpr(kT1).flags, kPgxpValidX);
  EXPECT_EQ(gpr(kT1).x, fixed(100.5));
  EXPECT_EQ(gpr(kT1).value, 0x00150064u);
  // The record in memory takes the loaded word too, not just the register's copy, so a second load
  // of the same word finds matching values.
  EXPECT_EQ(pgxp_shadow_slot(address)->value, 0x00150064u);
}

// Address + 2 is the high half of a little-endian word, so LH must move the record's y into the
// register's x.
TEST_F(PgxpTest, HalfwordLoadOfTheHighHalfTakesY) {
  const uint32_t address = 0x80001000;
  *pgxp_shadow_record(address) = tracked(0xFFEC0064, 100.5, -20.25, 7, 300);
  pgxp_cpu_load(nullptr, i_word(0x21, 0, kT1, 0), address + 2, 0xFFFFFFEC);
  EXPECT_EQ(gpr(kT1).flags, 3);
  EXPECT_EQ(gpr(kT1).x, fixed(-20.25));
  // The sign-extended result 0xFFFFFFEC has 0xFFFF in its high half. That is -1, or 0xFFFF0000 in
  // 16.16 form.
  EXPECT_EQ(gpr(kT1).y, int32_t(0xFFFF0000));
}

TEST_F(PgxpTest, ByteStoreDropsTheHalfItHits) {
  const uint32_t address = 0x80001000;
  *pgxp_shadow_record(address) = tracked(0x00140064, 100.5, 20.25, 7, 300);
  // Byte 3 is the top byte, so 0x00140064 becomes 0x99140064. The high half no longer fits its y,
  // and both y and the depth are dropped while x stays.
  pgxp_cpu_store(nullptr, i_word(0x28, 0, kT1, 0), address + 3, 0x99);
  const PgxpRecord& r = *pgxp_shadow_slot(address);
  EXPECT_EQ(r.value, 0x99140064u);
  EXPECT_EQ(r.flags, kPgxpValidX);
  EXPECT_EQ(r.z, 0);
}

// Stores in CPU mode take the register's double into the word's half.
TEST_F(PgxpTest, StoresOfARegistersDouble) {
  // SH fills one half and so makes x alone valid, while SW covers y as well. 99.6 lies below its
  // integer 100 and is marked inexact; 100.25 lies within [100, 101) and is not. 32768.5 * 65536
  // is above INT32_MAX, so it cannot be held in 16.16 form and the word ends up untracked.
  struct Case {
    uint32_t op, value;
    double precise;
    uint16_t flags;
    int32_t x;
  } const cases[] = {
      {0x29, 100, 99.6, kPgxpValidX | kPgxpInexactX, int32_t(std::floor(99.6 * 65536))},  // SH
      {0x2B, 100, 100.25, kPgxpValidX | kPgxpValidY, fixed(100.25)},                      // SW
      {0x2B, 32767, 32768.5, 0, 0},  // outside the 32-bit field: untracked
  };
  pgxp_set_cpu_mode(1);
  const uint32_t address = 0x80001000;
  for (const Case& c : cases) {
    *pgxp_shadow_record(address) = PgxpRecord{};
    // The register's record is made untracked first, so the precision seen after the store can
    // come only from the double set on the next line.
    gpr(kT1) = pgxp_untracked(c.value);
    set_precise(kT1, c.precise, c.value);
    pgxp_cpu_store(nullptr, i_word(c.op, 0, kT1, 0), address, c.value);
    const PgxpRecord& r = *pgxp_shadow_slot(address);
    EXPECT_EQ(r.flags, c.flags) << c.precise;
    EXPECT_EQ(r.value, c.value) << c.precise;
    if (c.flags) {
      EXPECT_EQ(r.x, c.x) << c.precise;
    }
  }
}

// The integer operands and the HI and LO they give are handed to the hook as they are; has_double
// says whether LO must end up with a usable double.
struct MulDivCase {
  const char* name;
  uint32_t funct;
  uint32_t rs, rt, hi, lo;
  bool has_double;
  double value;
};

class PgxpMulDivTest : public PgxpTest, public ::testing::WithParamInterface<MulDivCase> {};

TEST_P(PgxpMulDivTest, LoDouble) {
  const MulDivCase& c = GetParam();
  pgxp_set_cpu_mode(1);
  gpr(kT0) = pgxp_untracked(c.rs);
  // Just rs gets a double, 2.5 over the integer 2. rt takes part with its integer, so the product
  // is 2.5 * 4 = 10 and the quotient 2.5 / 4 = 0.625, although the integer quotient is 0.
  set_precise(kT0, 2.5, c.rs);
  pgxp_cpu_muldiv(nullptr, r_word(c.funct, kT0, kT1, 0), c.hi, c.lo, c.rs, c.rt);
  const PgxpPrecise& lo = precise(kPgxpLo);
  // A double counts only together with the integer it was made for, hence the check against the LO
  // value of the case.
  EXPECT_EQ(pgxp_precise_valid(lo, c.lo), c.has_double);
  if (c.has_double) {
    EXPECT_DOUBLE_EQ(lo.value, c.value);
  }
  EXPECT_EQ(gpr(kPgxpLo).value, c.lo);
  EXPECT_EQ(gpr(kPgxpHi).value, c.hi);
}

// 2 * 0x40000000 is 2^31, which does not fit a signed 32-bit LO, so no double may stand beside it.
// Division by zero leaves the hardware's fixed answer, -1 in LO and the dividend in HI, and there
// is no quotient to keep.
INSTANTIATE_TEST_SUITE_P(Cases, PgxpMulDivTest,
                         ::testing::Values(MulDivCase{"mult", 0x18, 2, 4, 0, 8, true, 10.0},
                                           MulDivCase{"mult_overflowing_lo", 0x18, 2, 0x40000000, 0, 0x80000000,
                                                      false, 0},
                                           MulDivCase{"div_by_zero", 0x1A, 2, 0, 2, 0xFFFFFFFF, false, 0},
                                           MulDivCase{"div", 0x1A, 2, 4, 2, 0, true, 0.625}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(PgxpTest, Mtc2ToSxypFillsSxy2AndSxyp) {
  gpr(kT2) = tracked(0x00140064, 100.5, 20.25);
  pgxp_gte_write(15, 0x00140064);
  // 0x48800000 is MTC2: opcode 0x12 with 4 in the rs field. The source is t2 and the target is
  // data register 15, the push end of the screen FIFO, whose newest entry is register 14. Both
  // must therefore show 100.5.
  pgxp_cpu_cop2(nullptr, 0x48800000 | kT2 << 16 | 15 << 11, 0x00140064, 0);
  EXPECT_EQ(pgxp_state.sets.data[14].x, fixed(100.5));
  EXPECT_EQ(pgxp_state.sets.data[15].x, fixed(100.5));
}

TEST_F(PgxpTest, HooksDoNothingWhileTrackingIsOff) {
  pgxp_shadow_enable(0);
  gpr(kT1) = pgxp_untracked(5);
  const PgxpRecord before = gpr(kT1);
  pgxp_cpu_alu(nullptr, i_word(0x09, kT0, kT1, 8), 18, 10, 8);
  // The whole record is compared as bytes. It holds 5 while the hook is given the result 18, so a
  // hook that ran would show.
  EXPECT_EQ(std::memcmp(&before, &gpr(kT1), sizeof before), 0);
}

}  // namespace
}  // namespace VarnlodeV4

namespace VarnlodeV4 {
namespace {

// The doubled area is exact where it fits in 64 bits and held at the ends of
// the range where three far-apart points would overflow it.
TEST(PgxpArea, HeldToSixtyFourBits) {
  // For (0,0), (1,0), (0,1) in 16.16 the doubled area is 2^16 * 2^16 = 2^32, and swapping two
  // points turns the sign. With sides of 2^32 - 1 the product is close to 2^64, past what int64_t
  // holds, so the answer stops at INT64_MAX or INT64_MIN.
  struct Case {
    int32_t x[3], y[3];
    int64_t area;
  } const cases[] = {
      {{0, 1 << 16, 0}, {0, 0, 1 << 16}, int64_t{1} << 32},
      {{0, 0, 1 << 16}, {0, 1 << 16, 0}, -(int64_t{1} << 32)},
      {{INT32_MIN, INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MIN, INT32_MAX}, INT64_MAX},
      {{INT32_MIN, INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX, INT32_MIN}, INT64_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(pgxp_doubled_area(c.x, c.y), c.area);
}

}  // namespace
}  // namespace VarnlodeV4
