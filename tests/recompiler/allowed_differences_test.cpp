// The only places where interpreted and translated code may disagree, each
// pinned: the BIOS form of a translation traps signed overflow and misaligned
// word and halfword accesses as fatal reports; the game form and the
// interpreter wrap on overflow; on a misaligned access the game form goes to
// memory at the address as computed and the interpreter raises the guest's
// address-error exception. In kernel code the interpreter makes a load take
// effect one instruction late; translated code loads at once. RFE and MTC0
// to Cause keep the console's semantics in every form, so they are no
// difference at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "differences_unit.h"
#include "recompiled/recompiled.h"
#include "tests/recompiled/translated_machine.h"
#include "tests/recompiler/guest_elf.h"

extern const BiosModuleTables rec_differences_bios_module_tables;
extern const BiosModuleTables rec_kernel_load_bios_module_tables;

namespace {

// Leaves of translate_differences.S.
constexpr uint32_t kAddSigned = 0x80040000;
constexpr uint32_t kAddiSigned = 0x80040010;
constexpr uint32_t kLoadWord = 0x80040020;   // lw v0, 2(a0)
constexpr uint32_t kStoreWord = 0x80040030;  // sw a1, 1(a0)
constexpr uint32_t kLoadHalf = 0x80040040;   // lh v0, 1(a0)
constexpr uint32_t kPopModeStack = 0x80040050;
constexpr uint32_t kWriteCause = 0x80040070;
constexpr uint32_t kData = 0x80100000;
constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint32_t kVector = 0x80000080;
constexpr uint32_t kBadVaddr = 8;

class AllowedDifferences : public TranslatedMachineTest {
 protected:
  void SetUp() override {
    TranslatedMachineTest::SetUp();
    ASSERT_EQ(rec_game_module.text_base, load(VARNLODE_DIFFERENCES_ELF) & 0x1FFFFFFF);
    for (uint32_t i = 0; i < 16; ++i) psx_memory_map.ram[(kData & 0x1FFFFF) + i] = uint8_t(0x81 + 0x11 * i);
  }

  // Copies a program's image to its place in RAM; its load address.
  uint32_t load(const char* elf) {
    const auto image = read_guest_elf(elf);
    if (!image) return 0;
    place_guest_image(*image);
    return image->load_address;
  }

  void enter(uint32_t a0, uint32_t a1) {
    ctx.gpr[2] = kUntouched;
    ctx.gpr[4] = a0;
    ctx.gpr[5] = a1;
    ctx.gpr[31] = 0;
    ctx.pc = 0;
  }

  // Steps the leaf until it returns to 0 or enters the exception vector.
  void interpret(uint32_t pc) {
    for (int n = 0; n < 8 && pc != 0 && pc != kVector; ++n) {
      uint32_t next = 0;
      const int32_t result = psx_interp_step(&ctx, pc, psx_interp_fetch_word(pc), &next);
      pc = result == 0 ? next : ctx.pc;
    }
    ctx.pc = pc;
  }

  void run_game_form(uint32_t pc) {
    const GameModuleTables& t = rec_game_module;
    const uint32_t row = t.text_index[((pc & 0x1FFFFFFF) - t.text_base) / 4];
    ASSERT_NE(row, 0u);
    ctx.pc = t.entries[row - 1].resume_pc;
    t.entries[row - 1].host_function(&ctx);
  }

  void run_bios_form(uint32_t pc, const BiosModuleTables& t = rec_differences_bios_module_tables) {
    const BiosTableEntry* entry = rec_bios_table_find(t, rec_bios_table_key(t, pc));
    ASSERT_NE(entry, nullptr);
    entry->host_function(&ctx);
  }

  uint32_t data_word(uint32_t offset) const { return psx_load32(psx_memory_map.ram + (kData & 0x1FFFFF) + offset); }
  uint32_t exception_code() const { return (ctx.cop0[kCop0Cause] >> 2) & 0x1F; }
};

// ---- Signed overflow ----

struct OverflowCase {
  uint32_t pc, a0, a1, sum;
  bool traps;  // in the BIOS form
};

const OverflowCase kOverflowCases[] = {
    {kAddSigned, 0x7FFFFFFF, 1, 0x80000000, true},
    {kAddSigned, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, true},
    {kAddSigned, 0x80000000, 1, 0x80000001, false},
    {kAddiSigned, 0x7FFFFFFF, 0, 0x80000000, true},
    {kAddiSigned, 0x7FFFFFFE, 0, 0x7FFFFFFF, false},
};

TEST_F(AllowedDifferences, OverflowWrapsInterpretedAndInTheGameFormAndTrapsInTheBiosForm) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = test_own_dir();
  for (const OverflowCase& c : kOverflowCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "pc 0x" << c.pc << " a0 0x" << c.a0 << " a1 0x" << c.a1);
    enter(c.a0, c.a1);
    interpret(c.pc);
    EXPECT_EQ(ctx.gpr[2], c.sum);
    EXPECT_EQ(ctx.pc, 0u);
    enter(c.a0, c.a1);
    run_game_form(c.pc);
    EXPECT_EQ(ctx.gpr[2], c.sum);
    enter(c.a0, c.a1);
    if (!c.traps) {
      run_bios_form(c.pc);
      EXPECT_EQ(ctx.gpr[2], c.sum);
      continue;
    }
    char report[48];
    std::snprintf(report, sizeof report, "OVERFLOW @ PC=0x%08X", c.pc);
    EXPECT_EXIT(
        {
          if (chdir(dir.c_str()) != 0) std::exit(2);
          run_bios_form(c.pc);
        },
        testing::ExitedWithCode(1), report);
  }
}

// ---- Misaligned word and halfword accesses ----

TEST_F(AllowedDifferences, MisalignedLoadsAndStoresDependOnTheForm) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = test_own_dir();
  uint8_t* data = psx_memory_map.ram + (kData & 0x1FFFFF);
  const std::vector<uint8_t> before(data, data + 16);
  const uint32_t expected_word = psx_load32(before.data() + 2);
  const uint32_t expected_half = uint32_t(int32_t(int16_t(before[1] | before[2] << 8)));

  struct Case {
    uint32_t pc, address, exception;
  };
  for (const Case& c : {Case{kLoadWord, kData + 2, 4}, Case{kStoreWord, kData + 1, 5}, Case{kLoadHalf, kData + 1, 4}}) {
    SCOPED_TRACE(testing::Message() << std::hex << "pc 0x" << c.pc);
    std::memcpy(data, before.data(), before.size());

    // Interpreted: the guest's address-error exception, nothing accessed.
    enter(kData, 0x11223344);
    ctx.cop0[kCop0Sr] = 0x401;
    interpret(c.pc);
    EXPECT_EQ(ctx.pc, kVector);
    EXPECT_EQ(ctx.cop0[kCop0Epc], c.pc);
    EXPECT_EQ(ctx.cop0[kBadVaddr], c.address);
    EXPECT_EQ(exception_code(), c.exception);
    EXPECT_EQ(ctx.cop0[kCop0Sr] & 0x3F, 0x04u) << "the mode stack pushed";
    EXPECT_EQ(ctx.gpr[2], kUntouched);
    EXPECT_EQ(std::memcmp(data, before.data(), before.size()), 0);

    // Game form: memory at the address as computed.
    enter(kData, 0x11223344);
    run_game_form(c.pc);
    if (c.pc == kLoadWord) {
      EXPECT_EQ(ctx.gpr[2], expected_word);
    }
    if (c.pc == kLoadHalf) {
      EXPECT_EQ(ctx.gpr[2], expected_half);
    }
    if (c.pc == kStoreWord) {
      EXPECT_EQ(data_word(0), before[0] | 0x22334400u);
      EXPECT_EQ(data[4], 0x11);
    }

    // BIOS form: the fatal misaligned-access report.
    enter(kData, 0x11223344);
    char report[64];
    std::snprintf(report, sizeof report, "ADEL: addr=0x%08X PC=0x%08X", c.address, c.pc);
    EXPECT_EXIT(
        {
          if (chdir(dir.c_str()) != 0) std::exit(2);
          run_bios_form(c.pc);
        },
        testing::ExitedWithCode(1), report);
  }
}

// ---- Loads in kernel code ----

TEST_F(AllowedDifferences, KernelCodeSeesALoadLateOnlyWhenInterpreted) {
  const uint32_t routine = load(VARNLODE_KERNEL_LOAD_ELF);  // lw t0; addu v0, t0; addu v1, t0
  ASSERT_EQ(routine, 0x80000000u);
  const uint32_t loaded = data_word(0);
  for (bool interpreted : {true, false}) {
    SCOPED_TRACE(interpreted ? "interpreted" : "BIOS form");
    enter(kData, 0);
    ctx.gpr[8] = 0x0BADF00D;
    ctx.gpr[3] = kUntouched;
    if (interpreted) {
      interpret(routine);
    } else {
      run_bios_form(routine, rec_kernel_load_bios_module_tables);
    }
    EXPECT_EQ(ctx.gpr[2], interpreted ? 0x0BADF00Du : loaded);
    EXPECT_EQ(ctx.gpr[3], loaded);
    EXPECT_EQ(ctx.gpr[8], loaded);
  }
}

// ---- Coprocessor 0 ----

TEST_F(AllowedDifferences, RfeAndCauseWritesAgreeInEveryForm) {
  struct Case {
    uint32_t pc, a0, v0;
  };
  const Case cases[] = {
      {kPopModeStack, 0x3C, 0x3F},  // the mode stack pops; bits 4 and 5 stay
      {kPopModeStack, 0x30, 0x3C},
      {kWriteCause, 0xFFFFFFFF, 0x300},  // only the software-interrupt bits are written
  };
  for (const Case& c : cases) {
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(testing::Message() << std::hex << "pc 0x" << c.pc << " a0 0x" << c.a0 << " form " << form);
      enter(c.a0, 0);
      ctx.cop0[kCop0Sr] = 0;  // no software interrupt is taken
      ctx.cop0[kCop0Cause] = 0;
      if (form == 0) interpret(c.pc);
      if (form == 1) run_game_form(c.pc);
      if (form == 2) run_bios_form(c.pc);
      EXPECT_EQ(ctx.gpr[2], c.v0);
    }
  }
}

}  // namespace
