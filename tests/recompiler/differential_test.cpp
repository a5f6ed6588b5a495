// The workload interpreted and translated agrees at every hand-back of
// translated code, across several VBlanks, and ends in the same machine
// state: registers, coprocessors, HI/LO, the load scoreboard, RAM, cycles,
// VBlanks raised and pending interrupts.
#include "tests/recompiler/differential_fixture.h"
#include "workload_unit.h"

namespace {

TEST_F(DifferentialTest, WorkloadInterpretedAndTranslated) {
  std::vector<Checkpoint> checkpoints;
  const MachineState b = translated(rec_game_module, VARNLODE_WORKLOAD_ELF, &checkpoints);
  const MachineState a = interpreted(VARNLODE_WORKLOAD_ELF, checkpoints);
  expect_same(a, b);
  // Several frames of guest time: device events, VBlank among them, ran in both.
  EXPECT_GE(a.vblanks, 3u);
  EXPECT_GT(checkpoints.size(), 1000u);
  EXPECT_EQ(psx_load32(a.ram.data() + 0x100040), 0x600Du);
}

TEST_F(DifferentialTest, WorkloadThroughTheDispatcherRunsTranslatedCode) {
  const MachineState a = interpreted(VARNLODE_WORKLOAD_ELF);
  psx_exec_current_function = 0;
  const MachineState b = dispatched(VARNLODE_WORKLOAD_ELF);
  expect_same(a, b);
  // The game module's lookups found the translated functions.
  EXPECT_NE(psx_exec_current_function, 0u);
}

}  // namespace
