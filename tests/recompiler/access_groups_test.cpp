// Translated loads and stores off one base register, tested once for a page
// of main RAM, end in the interpreter's machine state, with the bus's count
// of stores and the store-PC word, at every hand-back and at the end: where
// the test fails (across a page, in the scratchpad), where the page has
// notes, and where a byte load's charge finds events due.
#include "access_groups_unit.h"
#include "tests/recompiler/differential_fixture.h"

namespace {

TEST_F(DifferentialTest, AccessGroupsInterpretedAndTranslated) {
  std::vector<Checkpoint> checkpoints;
  const MachineState b = translated(rec_game_module, VARNLODE_ACCESS_GROUPS_ELF, &checkpoints);
  const MachineState a = interpreted(VARNLODE_ACCESS_GROUPS_ELF, checkpoints);
  expect_same(a, b);
  EXPECT_NE(a.ctx.gpr[16], 0u);
  EXPECT_NE(a.store_pc, 0u);
}

}  // namespace
