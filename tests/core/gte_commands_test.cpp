// Commands: the published quirks and the edge cases of each command group.
#include <gtest/gtest.h>

#include "tests/core/gte_test_support.h"

namespace VarnlodeV4 {
namespace {

constexpr uint32_t kFlagDivide = 1u << 17;
constexpr uint32_t kFlagIr1 = 1u << 24;
constexpr uint32_t kFlagIr3 = 1u << 22;
constexpr uint32_t kFlagSz3 = 1u << 18;
constexpr uint32_t kMacOverflowBits = 0x7E000000;  // bits 30..25

// MAC0 to MAC3 are data registers 24 to 27, and IR0 to IR3 are 8 to 11, so the index matches the
// register's own number.
int32_t mac(const GteRegs& r, int i) { return static_cast<int32_t>(r.data[24 + i]); }
int32_t ir(const GteRegs& r, int i) { return static_cast<int32_t>(r.data[8 + i]); }

// RT = identity (1.0 = 0x1000).
void identity_rotation(GteRegs& r) {
  // Controls 0, 2 and 4 hold RT11, RT22 and RT33 in their low halves, and these writes zero RT12
  // and RT23 above them. Controls 1 and 3 are left alone, so the register set has to start with
  // zeros there.
  r.write_control(0, 0x1000);
  r.write_control(2, 0x1000);
  r.write_control(4, 0x1000);
}

class GteCommands : public ::testing::Test {
 protected:
  // A fresh GteRegs does not reset the projection scaling, so it is reset on both sides to keep
  // tests independent of their order.
  void SetUp() override { reset_projection_scaling(); }
  void TearDown() override { reset_projection_scaling(); }
};

TEST_F(GteCommands, RtpsDivideOverflow) {
  struct Case {
    uint32_t h;
    int32_t trz;
    bool overflow;
  };
  // The matrix and vertex are zero, so SZ3 equals TRZ, and the divide overflows when H is at least
  // twice SZ3. 100 against 2 x 50 overflows and 100 against 2 x 51 does not. At the top of the
  // range, 0xFFFF is above 2 x 0x7FFF = 0xFFFE but below 2 x 0x8000.
  const Case cases[] = {{0, 0, true}, {100, 50, true}, {100, 51, false}, {0xFFFF, 0x7FFF, true}, {0xFFFF, 0x8000, false}};
  for (const Case& c : cases) {
    GteRegs r;
    r.write_control(26, c.h);
    r.write_control(7, static_cast<uint32_t>(c.trz));
    const uint32_t flag = r.run(kGteRtps | kSf);
    EXPECT_EQ(flag & kFlagDivide, c.overflow ? kFlagDivide : 0) << c.h << "/" << c.trz;
    if (c.overflow && c.trz == 0) {
      // Bit 17 for the divide plus the summary in bit 31, with nothing else raised by all-zero
      // input.
      EXPECT_EQ(flag, 0x80020000u);
    }
  }
  // The quotient of an overflow is 0x1FFFF: IR0 = (0x1FFFF x DQA + DQB) >> 12.
  GteRegs r;
  // H and SZ3 are both 0, so the divide overflows. With DQA at 0x100 and DQB at 0, MAC0 is
  // 0x1FFFF00. Shifted right by 12 that is 0x1FFF, which IR0 clamps to 0x1000 while raising bit
  // 12.
  r.write_control(27, 0x100);
  EXPECT_EQ(r.run(kGteRtps), 0x80020000u | (1u << 12));
  EXPECT_EQ(mac(r, 0), 0x1FFFF * 0x100);
  EXPECT_EQ(ir(r, 0), 0x1000);
}

TEST_F(GteCommands, RtpsIr3FlagFollowsTheDepthNotTheShift) {
  struct Case {
    uint32_t command;
    int32_t trz;
    int32_t ir3;
    bool flag;
  };
  const Case cases[] = {
      {kGteRtps, 0x7FFF, 0x7FFF, false},          // MAC3 = 0x7FFF000 saturates, the depth does not
      {kGteRtps | kSf, 0x7FFF, 0x7FFF, false},
      {kGteRtps | kSf, 0x8000, 0x7FFF, true},     // depth 0x8000
      {kGteRtps, 0x8000, 0x7FFF, true},
      {kGteRtps | kSf | kLm, -1, 0, false},       // lm clamps to 0, depth -1 is in range
      {kGteRtps | kSf, -0x8000, -0x8000, false},
      {kGteRtps | kSf, -0x8001, -0x8000, true},
  };
  for (const Case& c : cases) {
    GteRegs r;
    r.write_control(26, 0x100);
    r.write_control(7, static_cast<uint32_t>(c.trz));
    const uint32_t flag = r.run(c.command);
    EXPECT_EQ(ir(r, 3), c.ir3) << std::hex << c.command << " " << c.trz;
    EXPECT_EQ(flag & kFlagIr3, c.flag ? kFlagIr3 : 0) << std::hex << c.command << " " << c.trz;
    // SZ3 is unsigned, so a negative depth clamps to 0 and raises its flag even where IR3 is in
    // range. A depth of 0x8000 is the opposite case: it fits SZ3 but not IR3.
    EXPECT_EQ((flag & kFlagSz3) != 0, c.trz < 0) << c.trz;
  }
}

TEST_F(GteCommands, RtptMatchesThreeRtpsInARow) {
  GteRegs r;
  identity_rotation(r);
  r.write_data(0, pair16(100, -50));
  r.write_data(1, 300);
  r.write_data(2, pair16(-2000, 700));
  r.write_data(3, 900);
  r.write_data(4, pair16(40, 30));
  r.write_data(5, static_cast<uint32_t>(-100));  // too near: divide overflow
  r.write_control(5, 10);
  r.write_control(6, static_cast<uint32_t>(-20));
  r.write_control(7, 200);
  r.write_control(24, 160 << 16);
  r.write_control(25, 120 << 16);
  r.write_control(26, 250);
  r.write_control(27, static_cast<uint32_t>(-0x1234));
  r.write_control(28, 0x1400000);
  r.write_data(19, 777);  // SZ3 before the command
  r.write_data(24, 0x5555);  // MAC0 before the command

  // Copied before either path runs, so both start from the same FIFOs, SZ3 and MAC0. The loop also
  // reads its vertices from r, which must still be untouched.
  GteRegs chained = r;
  uint32_t chained_flags = 0;
  for (int k = 0; k < 3; ++k) {
    // RTPS projects the vertex in registers 0 and 1, so each vertex is moved there in turn.
    chained.write_data(0, r.data[2 * k]);
    chained.write_data(1, r.data[2 * k + 1]);
    // Each command starts from a clear FLAG, so the three results are ORed to match the single
    // FLAG of RTPT.
    chained_flags |= chained.run(kGteRtps | kSf);
  }
  const uint32_t flag = r.run(kGteRtpt | kSf);
  EXPECT_EQ(flag, chained_flags);
  EXPECT_NE(flag & kFlagDivide, 0u);  // from the third vertex
  for (uint32_t reg : {8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 24u, 25u, 26u, 27u})
    EXPECT_EQ(r.data[reg], chained.data[reg]) << "register " << reg;
  // Three pushes move the old SZ3 down to SZ0. The new depths are Z plus TRZ: 300 + 200, 900 + 200
  // and -100 + 200. The last one, 100, overflows the divide because H = 250 is at least 200.
  EXPECT_EQ(r.data[16], 777u);  // SZ0 = the previous SZ3
  EXPECT_EQ(r.data[17], 500u);
  EXPECT_EQ(r.data[18], 1100u);
  EXPECT_EQ(r.data[19], 100u);
  // Third vertex: q = 0x1FFFF; MAC0 = q x DQA + DQB.
  EXPECT_EQ(mac(r, 0), 0x1FFFF * -0x1234 + 0x1400000);
  EXPECT_EQ(ir(r, 0), 0);  // negative before saturation
  EXPECT_NE(flag & (1u << 12), 0u);
}

TEST_F(GteCommands, MvmvaFarColourKeepsOnlyTheFlagsOfTheFirstColumn) {
  GteRegs r;
  r.write_control(0, 0x1000);  // RT11
  r.write_data(0, 0x7FFF);
  // The first column gives 0x1000 x 0x7FFF = 0x7FFF000, too large for IR1, so its flag is raised.
  // The value itself is then discarded, and the zero second and third columns leave MAC1 and IR1
  // at 0.
  const uint32_t flag = r.run(mvmva(0, 0, 2));
  EXPECT_EQ(mac(r, 1), 0);
  EXPECT_EQ(ir(r, 1), 0);
  EXPECT_EQ(flag, 0x80000000u | kFlagIr1);

  // The second and third columns still count, with the far colour dropped.
  GteRegs s;
  s.write_control(0, pair16(1, 2));  // RT11, RT12
  s.write_control(1, 3);            // RT13
  s.write_control(21, 1);           // RFC
  s.write_data(0, pair16(5, 7));
  s.write_data(1, 11);
  EXPECT_EQ(s.run(mvmva(0, 0, 2)), 0u);
  // This gives 14 + 33 = 47. RT11 x 5 and the far colour are both absent from the sum.
  EXPECT_EQ(mac(s, 1), 2 * 7 + 3 * 11);
}

TEST_F(GteCommands, MvmvaGarbageMatrix) {
  for (uint32_t red : {0x00u, 0x12u, 0xFFu}) {
    GteRegs r;
    r.write_data(6, 0xAABB00 | red);
    r.write_data(8, 0x100);                 // IR0
    // Matrix selector 3 builds its first row from -(red << 4), red << 4 and IR0, its second from
    // RT13 three times and its third from RT22 three times. The values 0x4444 and 0x6666, like the
    // green and blue bytes, are there to show up if the wrong field is used.
    r.write_control(1, pair16(3, 0x4444));  // RT13, RT21
    r.write_control(2, pair16(5, 0x6666));  // RT22, RT23
    r.write_data(0, pair16(1, 2));
    r.write_data(1, 3);
    EXPECT_EQ(r.run(mvmva(3, 0, 3)), 0u);
    const int32_t r4 = static_cast<int32_t>(red << 4);
    // For red 0x12 the entry is 0x120 = 288, so MAC1 is -288 + 576 + 768 = 1056.
    EXPECT_EQ(mac(r, 1), -r4 * 1 + r4 * 2 + 0x100 * 3) << red;
    EXPECT_EQ(mac(r, 2), 3 * 6);
    EXPECT_EQ(mac(r, 3), 5 * 6);
  }
}

TEST_F(GteCommands, MvmvaSelectorsAndOverflow) {
  GteRegs r;
  r.write_control(8, pair16(0x7FFF, 0x7FFF));  // L11, L12
  r.write_control(9, 0x7FFF);                  // L13
  r.write_control(13, 0x7FFFFFFF);             // RBK
  r.write_data(9, 0x7FFF);
  r.write_data(10, 0x7FFF);
  r.write_data(11, 0x7FFF);
  // BK x 0x1000 + 3 x 0x3FFF0001 passes 43 bits: positive MAC1 overflow, wrapped.
  const uint32_t flag = r.run(mvmva(1, 3, 1) | kSf);
  EXPECT_NE(flag & (1u << 30), 0u);
  const int64_t sum = (int64_t{0x7FFFFFFF} << 12) + 3 * int64_t{0x3FFF0001};
  // The accumulator is a signed 44-bit value, so a sum past 2^43 comes back 2^44 lower. The result
  // is negative, which is why IR1 clamps to -0x8000 although the true sum is positive.
  const int64_t wrapped = sum - (int64_t{1} << 44);
  EXPECT_EQ(mac(r, 1), static_cast<int32_t>(wrapped >> 12));
  EXPECT_EQ(ir(r, 1), -0x8000);
  EXPECT_NE(flag & kFlagIr1, 0u);
}

TEST_F(GteCommands, TripleCommandsPushThreeColours) {
  GteRegs base;
  base.write_control(8, pair16(0x800, 0));  // L11
  base.write_control(10, pair16(0x800, 0)); // L22
  base.write_control(12, 0x800);            // L33
  base.write_control(16, pair16(0x1000, 0));
  base.write_control(18, pair16(0x1000, 0));
  base.write_control(20, 0x1000);
  base.write_control(13, 0x10);
  base.write_control(21, 0x300);
  base.write_control(22, 0x200);
  base.write_control(23, 0x100);
  base.write_data(8, 0x800);  // IR0
  // The colour registers 20 to 22 carry the same top byte, 0x2A, as this one. Whole words can then
  // be compared for DPCT as well, whichever register supplies that byte.
  base.write_data(6, 0x2A804020);
  base.write_data(0, pair16(0x100, 0x200));
  base.write_data(1, 0x300);
  base.write_data(2, pair16(0x400, 0x500));
  base.write_data(3, 0x600);
  base.write_data(4, pair16(0x700, 0x100));
  base.write_data(5, 0x200);
  base.write_data(20, 0x2A102030);
  base.write_data(21, 0x2A405060);
  base.write_data(22, 0x2A708090);

  struct Triple {
    uint32_t triple, single;
  };
  for (const Triple t : {Triple{kGteNcdt, kGteNcds}, Triple{kGteNct, kGteNcs}, Triple{kGteNcct, kGteNccs}}) {
    GteRegs r = base;
    r.run(t.triple | kSf);
    for (int k = 0; k < 3; ++k) {
      GteRegs one = base;
      one.write_data(0, base.data[2 * k]);
      one.write_data(1, base.data[2 * k + 1]);
      one.run(t.single | kSf);
      // A single command pushes one colour, which lands in register 22. The triple pushes three,
      // so colour k ends in register 20 + k.
      EXPECT_EQ(r.data[20 + k], one.data[22]) << std::hex << t.triple << " colour " << k;
    }
  }
  GteRegs r = base;
  r.run(kGteDpct | kSf);
  for (int k = 0; k < 3; ++k) {
    GteRegs one = base;
    // DPCT takes its inputs from the colour FIFO that it also pushes to, while DPCS reads register
    // 6. Each input therefore comes from base and not from r, where the results have replaced
    // them.
    one.write_data(6, base.data[20 + k]);
    one.run(kGteDpcs | kSf);
    EXPECT_EQ(r.data[20 + k], one.data[22]) << "DPCT colour " << k;
  }
}

TEST_F(GteCommands, GplKeepsFullPrecision) {
  struct Case {
    uint32_t command;
    int32_t mac1;
    int32_t expected_mac1;
    int32_t expected_ir1;
  };
  // IR0 x IR1 is 0x3FFF0001. With sf, MAC1 is scaled up by 12 bits before the addition and the sum
  // is scaled back, so the first row gives 0x7FFFF000 + 0x3FFF0 = 0x8003EFF0. As a 32-bit value
  // that is negative, so IR1 clamps to its lower bound: -0x8000, or 0 with lm.
  const Case cases[] = {
      {kGteGpl | kSf, 0x7FFFF000, static_cast<int32_t>(0x8003EFF0u), -0x8000},
      {kGteGpl | kSf, 0x7FFFFFFF, static_cast<int32_t>(0x8003FFEFu), -0x8000},  // past 43 bits
      {kGteGpl | kSf | kLm, 0x7FFFF000, static_cast<int32_t>(0x8003EFF0u), 0},
      {kGteGpl, 0x7FFFFFFF, static_cast<int32_t>(0xBFFF0000u), -0x8000},
  };
  for (const Case& c : cases) {
    GteRegs r;
    r.write_data(8, 0x7FFF);
    r.write_data(9, 0x7FFF);
    r.write_data(25, static_cast<uint32_t>(c.mac1));
    const uint32_t flag = r.run(c.command);
    // The sum exceeds the 43-bit magnitude here, yet GPL raises no MAC overflow bit.
    EXPECT_EQ(flag & kMacOverflowBits, 0u);
    EXPECT_EQ(mac(r, 1), c.expected_mac1);
    EXPECT_EQ(ir(r, 1), c.expected_ir1);
    EXPECT_NE(flag & kFlagIr1, 0u);
  }
}

TEST_F(GteCommands, FlagSummaryCoversOnlyTheErrorBits) {
  struct Case {
    const char* what;
    uint32_t command;
    uint32_t reg;
    uint32_t value;
    uint32_t flag;
  };
  // Bit 31 sums up some flags only: IR3 (bit 22) and colour R (bit 21) leave it clear, while IR2
  // (bit 23) and OTZ (bit 18) set it. The colour row gives 0x1000 x 0x2000 >> 12 = 0x2000, and a
  // sixteenth of that, 0x200, is above 0xFF. The OTZ row averages to 0x1FFFE, above 0xFFFF.
  const Case cases[] = {
      {"IR3 alone", kGteSqr, 11, 0x7FFF, 0x00400000},
      {"IR2", kGteSqr, 10, 0x7FFF, 0x80800000},
      {"colour R alone", kGteGpf | kSf, 9, 0x2000, 0x00200000},
      {"OTZ", kGteAvsz3, 19, 0xFFFF, 0x80040000},
      {"nothing", kGteSqr | kSf, 9, 0x100, 0},
  };
  for (const Case& c : cases) {
    GteRegs r;
    r.write_data(8, 0x1000);            // IR0
    r.write_control(29, 0x1000);        // ZSF3
    r.write_data(17, 0xFFFF);           // SZ1
    r.write_data(c.reg, c.value);
    r.write_control(31, 0xFFFFFFFF);    // every command starts from a clear FLAG
    EXPECT_EQ(r.run(c.command), c.flag) << c.what;
  }
}

TEST_F(GteCommands, NclipAvszOpAndSqr) {
  GteRegs r;
  r.write_data(12, pair16(0, 0));
  r.write_data(13, pair16(10, 0));
  r.write_data(14, pair16(0, 10));
  EXPECT_EQ(r.run(kGteNclip), 0u);
  EXPECT_EQ(mac(r, 0), 100);
  r.write_data(12, pair16(-0x8000, -0x8000));
  r.write_data(13, pair16(0x7FFF, -0x8000));
  r.write_data(14, pair16(-0x8000, 0x7FFF));
  // The product 0xFFFF x 0xFFFF = 0xFFFE0001 does not fit a signed 32-bit MAC0. Bit 16 reports the
  // positive overflow, and the low 32 bits are kept.
  EXPECT_EQ(r.run(kGteNclip), 0x80010000u);
  EXPECT_EQ(mac(r, 0), static_cast<int32_t>(0xFFFF * int64_t{0xFFFF}));

  r.write_control(29, 0x555);
  r.write_control(30, static_cast<uint32_t>(-0x400));
  // SZ0 to SZ3 become 1000 to 4000. AVSZ3 skips SZ0 and sums 9000, while AVSZ4 takes all four for
  // 10000.
  for (int i = 0; i < 4; ++i) r.write_data(16 + i, 1000u * (i + 1));
  EXPECT_EQ(r.run(kGteAvsz3), 0u);
  EXPECT_EQ(mac(r, 0), 0x555 * 9000);
  EXPECT_EQ(r.data[7], uint32_t(0x555 * 9000) >> 12);
  EXPECT_EQ(r.run(kGteAvsz4), 0x80040000u);  // negative OTZ clamps to 0
  EXPECT_EQ(mac(r, 0), -0x400 * 10000);
  EXPECT_EQ(r.data[7], 0u);

  r.write_control(0, 2);                 // RT11
  r.write_control(2, 3);                 // RT22
  r.write_control(4, 5);                 // RT33
  r.write_data(9, 7);
  r.write_data(10, 11);
  r.write_data(11, 13);
  EXPECT_EQ(r.run(kGteOp), 0u);
  // OP is a cross product with the diagonal of RT, here (2, 3, 5): 39 - 55 = -16, 35 - 26 = 9 and
  // 22 - 21 = 1.
  EXPECT_EQ(mac(r, 1), 13 * 3 - 11 * 5);
  EXPECT_EQ(mac(r, 2), 7 * 5 - 13 * 2);
  EXPECT_EQ(mac(r, 3), 11 * 2 - 7 * 3);
  // OP writes its results into IR1 to IR3, so the operands have to be loaded again before the
  // second run.
  r.write_data(9, 7);
  r.write_data(10, 11);
  r.write_data(11, 13);
  EXPECT_EQ(r.run(kGteOp | kLm), 0x81000000u);  // MAC1 = -16 clamps to 0
  EXPECT_EQ(ir(r, 1), 0);

  GteRegs q;
  q.write_data(9, static_cast<uint32_t>(-0x4000));
  // The square 0x10000000 shifted right by 12 is 0x10000, which is above 0x7FFF, so IR1 saturates
  // and its flag sets the summary.
  EXPECT_EQ(q.run(kGteSqr | kSf), 0x81000000u);
  EXPECT_EQ(mac(q, 1), 0x10000);
  EXPECT_EQ(ir(q, 1), 0x7FFF);
}

TEST_F(GteCommands, UnknownCommandWritesNothingBack) {
  for (uint32_t funct : {0x00u, 0x02u, 0x3Cu}) {
    GteRegs r;
    // VZ0 is a 16-bit register, so a write-back would turn this into the sign-extended 0xFFFF8000.
    // The raw arrays are passed directly to keep the value as it is.
    r.data[1] = 0x00018000;  // non-canonical, would be rewritten by a pack
    r.ctrl[31] = 0x1234;
    EXPECT_EQ(gte_execute_registers(r.data, r.ctrl, funct, 0), 0);
    EXPECT_EQ(r.data[1], 0x00018000u);
    EXPECT_EQ(r.ctrl[31], 0x1234u);
  }
}

// The table has 257 entries because index 256 is a valid lookup. For i = 0 the formula gives
// (0x400 + 1) / 2 - 0x101 = 0xFF. At i = 256 it gives 256 - 257 = -1, the one place where the
// clamp to 0 matters.
TEST(GteUnrTable, MatchesItsDefinition) {
  ASSERT_EQ(kGteUnrTable.size(), 257u);
  for (int i = 0; i <= 256; ++i) {
    const int expected = std::max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101);
    EXPECT_EQ(kGteUnrTable[i], expected) << i;
  }
  EXPECT_EQ(kGteUnrTable[0], 0xFF);
  EXPECT_EQ(kGteUnrTable[255], 0);
  EXPECT_EQ(kGteUnrTable[256], 0);
}

}  // namespace
}  // namespace VarnlodeV4
