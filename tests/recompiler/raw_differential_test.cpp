// The workload translated from its raw image, where the walk finds the
// functions, agrees with the interpreter as the translation from the ELF does.
#include "tests/recompiler/differential_fixture.h"
#include "workload_raw_unit.h"

namespace {

TEST_F(DifferentialTest, RawImageTranslationInterpretedAndTranslated) {
  std::vector<Checkpoint> checkpoints;
  const MachineState b = translated(rec_game_module, VARNLODE_WORKLOAD_ELF, &checkpoints);
  const MachineState a = interpreted(VARNLODE_WORKLOAD_ELF, checkpoints);
  expect_same(a, b);
  EXPECT_EQ(psx_load32(a.ram.data() + 0x100040), 0x600Du);
}

}  // namespace
