// The workload translated with its functions cut into pieces of a few
// instructions, continuing into one another through the module's table,
// agrees with the interpreter as the whole functions do.
#include "tests/recompiler/differential_fixture.h"
#include "workload_pieces_unit.h"

namespace {

TEST_F(DifferentialTest, FunctionsInPiecesInterpretedAndTranslated) {
  std::vector<Checkpoint> checkpoints;
  const MachineState b = translated(rec_game_module, VARNLODE_WORKLOAD_ELF, &checkpoints);
  const MachineState a = interpreted(VARNLODE_WORKLOAD_ELF, checkpoints);
  expect_same(a, b);
  EXPECT_EQ(psx_load32(a.ram.data() + 0x100040), 0x600Du);
}

}  // namespace
