// GTE transfers and commands in translated code give the register file that
// the same transfers and command give when called directly.
#include <gtest/gtest.h>

#include <cstring>

#include "core/core.h"
#include "gte_unit.h"
#include "tests/recompiled/translated_machine.h"
#include "tests/recompiler/differential_fixture.h"
#include "tests/recompiler/guest_elf.h"

namespace {

// The guest program leaves its results from here: data registers 0 to 31 at +0, control registers
// 0 to 31 at +128, one more word for data register 14 at +256 and one for data register 31 at
// +260.
constexpr uint32_t kOut = 0x100000;
// The program's control registers 0..7 and 24..30, and V0.
constexpr uint32_t kControl[32] = {
    0x00200FF0, 0xFFE0FFC0, 0x00100FF8, 0xFFF00040, 0x00000FF0, 0x00000010, 0xFFFFFFF0, 0x00000C00, 0,          0, 0,
    0,          0,          0,          0,          0,          0,          0,          0,          0,          0, 0,
    0,          0,          0x00A00000, 0x00780000, 0x0000015E, 0xFFFFF000, 0x01400000, 0x00000555, 0x00000400, 0};
// Two 16-bit coordinates share the first word, x in the low half: 0xFF38 is -200 and 0xFF6A is
// -150; the second word gives z = 100.
constexpr uint32_t kVertex[2] = {0xFF6AFF38, 0x00000064};

class TranslatedGteTest : public TranslatedMachineTest {};

TEST_F(TranslatedGteTest, RegisterFileMatchesDirectCalls) {
  const auto image = read_guest_elf(VARNLODE_GTE_ELF);
  ASSERT_TRUE(image);
  place_guest_image(*image);

  const GameModuleTables& t = rec_game_module;
  ASSERT_EQ(t.entries[0].guest_pc, image->entry);
  // A nonzero pc would select a resume label, so it is cleared to enter at the function's start.
  ctx.pc = 0;
  t.entries[0].host_function(&ctx);
  EXPECT_EQ(ctx.pc, 0u);

  GuestContext direct{};
  // The registers left out of this list stay zero from the value initialisation, as their entries
  // in kControl are.
  for (uint32_t r : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 24u, 25u, 26u, 27u, 28u, 29u, 30u})
    gte_write_control(&direct, r, kControl[r]);
  gte_write_data(&direct, 0, kVertex[0]);
  gte_write_data(&direct, 1, kVertex[1]);
  gte_command_untimed(&direct, 0x0180001);
  for (uint32_t r = 0; r < 32; ++r) {
    EXPECT_EQ(psx_load32(psx_memory_map.ram + kOut + 4 * r), gte_read_data(&direct, r)) << "data register " << r;
    EXPECT_EQ(psx_load32(psx_memory_map.ram + kOut + 128 + 4 * r), gte_read_control(&direct, r))
        << "control register " << r;
  }
  EXPECT_EQ(psx_load32(psx_memory_map.ram + kOut + 256), gte_read_data(&direct, 14));
  // This write waits until the whole file has been compared, because it changes registers 30 and
  // 31. Register 31 counts the leading bits equal to the sign bit: 0xFFF00000 begins with twelve
  // ones, hence 12.
  gte_write_data(&direct, 30, 0xFFF00000);
  EXPECT_EQ(psx_load32(psx_memory_map.ram + kOut + 260), gte_read_data(&direct, 31));
  EXPECT_EQ(psx_load32(psx_memory_map.ram + kOut + 260), 12u);
}

TEST_F(DifferentialTest, GteProgramInterpretedAndTranslated) {
  std::vector<Checkpoint> checkpoints;
  // The translated run goes first because it fills the checkpoints that the interpreted run is
  // then given.
  const MachineState b = translated(rec_game_module, VARNLODE_GTE_ELF, &checkpoints);
  const MachineState a = interpreted(VARNLODE_GTE_ELF, checkpoints);
  expect_same(a, b);
}

}  // namespace
