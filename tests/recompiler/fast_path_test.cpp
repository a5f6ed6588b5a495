// Translated blocks that leave their fast path for the general code part way
// (scratchpad accesses, cache misses, loads into the pending register and
// into r0, accesses in delay slots) end in the interpreter's machine state.
#include "fast_path_unit.h"
#include "tests/recompiler/differential_fixture.h"

namespace {

TEST_F(DifferentialTest, FastPathHandOversInterpretedAndTranslated) {
  std::vector<Checkpoint> checkpoints;
  const MachineState b = translated(rec_game_module, VARNLODE_FAST_PATH_ELF, &checkpoints);
  const MachineState a = interpreted(VARNLODE_FAST_PATH_ELF, checkpoints);
  expect_same(a, b);
  EXPECT_NE(a.ctx.gpr[17], 0u);
}

}  // namespace
