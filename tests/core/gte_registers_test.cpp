// Register file: stored forms, derived registers, FIFO pushes, FLAG writes and
// out-of-range numbers.
#include <gtest/gtest.h>

#include "tests/core/gte_test_support.h"

namespace VarnlodeV4 {
namespace {

// Checks what the register file stores and returns when it is written directly, apart from one use
// of RTPS to show how H is read. Most tests write a value whose upper or sign bits matter and
// compare both the read and the raw array, because the stored word itself must be in its final
// form. The later tests cover registers derived from others, invalid numbers, and the same rules
// on the unpacked working set.
struct DataCase {
  uint32_t reg;
  uint32_t written;
  uint32_t stored;
};

TEST(GteRegisters, DataWritesStoreTheirCanonicalForm) {
  const DataCase cases[] = {
      {1, 0x12345678, 0x00005678},  // VZ0
      {1, 0x8000, 0xFFFF8000},      {3, 0xABCD8001, 0xFFFF8001}, {5, 0x7FFF, 0x7FFF},
      {7, 0xFFFF1234, 0x1234},      // OTZ zero-extended
      {8, 0x0001F000, 0xFFFFF000},  // IR0
      {16, 0x8000FFFF, 0xFFFF},     {19, 0x00018000, 0x8000},    // SZ
      {0, 0x80017FFF, 0x80017FFF},  {6, 0xDEADBEEF, 0xDEADBEEF}, {24, 0x80000000, 0x80000000},
  };
  for (const DataCase& c : cases) {
    // A new register file for each case, so no earlier write can influence the stored word.
    GteRegs r;
    r.write_data(c.reg, c.written);
    EXPECT_EQ(r.data[c.reg], c.stored) << "register " << c.reg;
    EXPECT_EQ(r.read_data(c.reg), c.stored) << "register " << c.reg;
  }
}

TEST(GteRegisters, HReadsBackSignExtendedButDividesUnsigned) {
  GteRegs r;
  r.write_control(26, 0xFFFF);
  EXPECT_EQ(r.read_control(26), 0xFFFFFFFFu);
  GteWorkRegs w;
  gte_unpack(&w, r.data, r.ctrl);
  EXPECT_EQ(w.h, 0xFFFF);

  // H = 0xFFFF against SZ3 = 0x8000: unsigned, H < 2 x SZ3 and no divide overflow.
  r.write_control(7, 0x8000);  // TRZ, so SZ3 = 0x8000
  EXPECT_EQ(r.run(kGteRtps) & (1u << 17), 0u);
  EXPECT_EQ(r.data[19], 0x8000u);
}

TEST(GteRegisters, ScreenFifoPushesOnSxypOnly) {
  GteRegs r;
  r.write_data(12, 0xA);
  r.write_data(13, 0xB);
  r.write_data(14, 0xC);
  EXPECT_EQ(r.read_data(15), 0xCu);
  // Both halves of the test start from the same three entries: a write to 15 moves them along,
  // while a write to 14 replaces the newest and leaves the others.
  GteRegs pushed = r;
  pushed.write_data(15, 0xD);
  EXPECT_EQ(pushed.read_data(12), 0xBu);
  EXPECT_EQ(pushed.read_data(13), 0xCu);
  EXPECT_EQ(pushed.read_data(14), 0xDu);
  EXPECT_EQ(pushed.read_data(15), 0xDu);
  r.write_data(14, 0xD);
  EXPECT_EQ(r.read_data(12), 0xAu);
  EXPECT_EQ(r.read_data(13), 0xBu);
  EXPECT_EQ(r.read_data(14), 0xDu);
  EXPECT_EQ(r.read_data(15), 0xDu);
}

TEST(GteRegisters, ColourRegistersFollowIr) {
  GteRegs r;
  // Each five-bit field expands by 128, so 31 becomes 0xF80 in IR1 to IR3. The upper half of the
  // written word is dropped.
  r.write_data(28, 0xFFFF7FFF);
  for (uint32_t reg = 9; reg <= 11; ++reg) EXPECT_EQ(r.read_data(reg), 0xF80u);
  EXPECT_EQ(r.read_data(28), 0x7FFFu);
  EXPECT_EQ(r.read_data(29), 0x7FFFu);

  r.write_data(9, 0x1000);  // at or above 0xF80: 31
  r.write_data(10, static_cast<uint32_t>(-5));  // negative: 0
  // 0x1FF shifted right by 7 is 3, which lands in the third field, while the negative IR2
  // contributes 0.
  r.write_data(11, 0x80 * 3 + 0x7F);  // IR >> 7
  EXPECT_EQ(r.read_data(28), 31u | 0u << 5 | 3u << 10);
  EXPECT_EQ(r.data[29], r.data[28]);

  r.write_data(29, 0);  // ORGB is read-only
  EXPECT_EQ(r.read_data(29), 31u | 3u << 10);
}

TEST(GteRegisters, LeadingCountOfLzcs) {
  // Counts the leading bits equal to the top bit, for ones as well as zeros: 0xFFFFFFFE has 31
  // ones, and 0x80000000 has a single one.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 32}, {0xFFFFFFFF, 32}, {0x00008000, 16}, {1, 31}, {0x40000000, 1}, {0xFFFFFFFE, 31}, {0x80000000, 1},
  };
  for (const auto& [lzcs, count] : cases) {
    GteRegs r;
    r.write_data(30, lzcs);
    EXPECT_EQ(r.read_data(31), count) << std::hex << lzcs;
    EXPECT_EQ(r.data[31], count);
    // The count is derived from register 30, so writing it directly must change nothing.
    r.write_data(31, 7);
    EXPECT_EQ(r.read_data(31), count);
  }
}

TEST(GteRegisters, FlagWriteKeepsBits12To30AndAddsTheSummary) {
  // Bit 31 is computed and not stored, so writing it alone gives 0. Bits 13 and 18 raise it, while
  // bits 12 and 22 do not.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x00000FFF, 0},           {0x00001000, 0x00001000}, {0x00400000, 0x00400000},
      {0x00002000, 0x80002000}, {0xFFFFFFFF, 0xFFFFF000}, {0x80000000, 0},
      {0x00040000, 0x80040000},
  };
  for (const auto& [written, stored] : cases) {
    GteRegs r;
    r.write_control(31, written);
    EXPECT_EQ(r.read_control(31), stored) << std::hex << written;
  }
}

TEST(GteRegisters, SignExtendedControlRegisters) {
  // Register 31 is left out because FLAG has its own write rule. The value 0x8765 has its sign bit
  // set, so extension is visible as 0xFFFF in the upper half.
  for (uint32_t reg = 0; reg < 31; ++reg) {
    GteRegs r;
    r.write_control(reg, 0x12348765);
    const bool extended = reg == 4 || reg == 12 || reg == 20 || reg == 26 || reg == 27 || reg == 29 || reg == 30;
    EXPECT_EQ(r.read_control(reg), extended ? 0xFFFF8765u : 0x12348765u) << "register " << reg;
  }
}

TEST(GteRegisters, WritesNormaliseWhatOthersStoredDirectly) {
  GteRegs r;
  r.data[1] = 0x00018000;  // VZ0 written raw
  r.data[7] = 0x12345678;  // OTZ
  r.data[9] = 0x00010F80;  // IR1
  r.data[14] = 0x00050006;
  r.data[30] = 0x0000FFFF;
  r.ctrl[26] = 0x00008000;  // H
  // Writing one unrelated register brings the whole file into stored form, control words included,
  // and refreshes the derived registers from the raw values.
  r.write_data(0, 0);
  EXPECT_EQ(r.data[1], 0xFFFF8000u);
  EXPECT_EQ(r.data[7], 0x5678u);
  EXPECT_EQ(r.data[9], 0xF80u);
  EXPECT_EQ(r.data[15], 0x00050006u);
  EXPECT_EQ(r.data[28], 31u);
  EXPECT_EQ(r.data[29], 31u);
  EXPECT_EQ(r.data[31], 16u);
  EXPECT_EQ(r.ctrl[26], 0xFFFF8000u);
}

TEST(GteRegisters, NumbersAbove31ReadZeroAndWriteNothing) {
  GteRegs r;
  for (uint32_t i = 0; i < 32; ++i) {
    // The words are deliberately not in stored form, so the comparison also shows that an ignored
    // write does not normalise the rest.
    r.data[i] = 0x00018000 + i;  // not canonical
    r.ctrl[i] = 0x00018000 + i;
  }
  const GteRegs before = r;
  EXPECT_EQ(r.read_data(32), 0u);
  EXPECT_EQ(r.read_control(200), 0u);
  r.write_data(32, 0x1234);
  r.write_control(200, 0x1234);
  EXPECT_EQ(0, std::memcmp(r.data, before.data, sizeof r.data));
  EXPECT_EQ(0, std::memcmp(r.ctrl, before.ctrl, sizeof r.ctrl));
  // Only the low 8 bits name the register.
  r.write_data(0x100 + 6, 0x55);
  EXPECT_EQ(r.read_data(6), 0x55u);
}

TEST(GteRegisters, WorkingSetAppliesTheSameTable) {
  GteRegs r;
  GteWorkRegs w;
  gte_unpack(&w, r.data, r.ctrl);
  // Goes through the unpacked form from here on, where fields have their own types: H is held
  // unsigned as 0xFFFF yet reads back sign-extended.
  gte_work_write_data(&w, 28, 0x7FFF);
  EXPECT_EQ(gte_work_read_data(&w, 9), 0xF80u);
  EXPECT_EQ(gte_work_read_data(&w, 29), 0x7FFFu);
  gte_work_write_data(&w, 12, 1);
  gte_work_write_data(&w, 13, 2);
  gte_work_write_data(&w, 14, 3);
  gte_work_write_data(&w, 15, 4);
  EXPECT_EQ(gte_work_read_data(&w, 12), 2u);
  EXPECT_EQ(gte_work_read_data(&w, 15), 4u);
  gte_work_write_data(&w, 1, 0x8000);
  EXPECT_EQ(gte_work_read_data(&w, 1), 0xFFFF8000u);
  gte_work_write_data(&w, 30, 1);
  EXPECT_EQ(gte_work_read_data(&w, 31), 31u);
  gte_work_write_control(&w, 31, 0x00002000);
  EXPECT_EQ(gte_work_read_control(&w, 31), 0x80002000u);
  gte_work_write_control(&w, 26, 0xFFFF);
  EXPECT_EQ(w.h, 0xFFFF);
  EXPECT_EQ(gte_work_read_control(&w, 26), 0xFFFFFFFFu);
  EXPECT_EQ(gte_work_read_data(&w, 40), 0u);
  EXPECT_EQ(gte_work_read_control(&w, 40), 0u);
}

}  // namespace
}  // namespace VarnlodeV4
