// Translated blocks whose I/O loads and stores (GP0 stores, GPUREAD and
// status polls, a DMA start store, a poll with events falling due at its
// loads) keep their fast path end in the interpreter's machine state, with
// the interpreter's cycles and registers at every hand-back.
#include "io_access_unit.h"
#include "tests/recompiler/differential_fixture.h"

namespace {

TEST_F(DifferentialTest, IoAccessesOnTheFastPathInterpretedAndTranslated) {
  std::vector<Checkpoint> checkpoints;
  const MachineState b = translated(rec_game_module, VARNLODE_IO_ACCESS_ELF, &checkpoints);
  const MachineState a = interpreted(VARNLODE_IO_ACCESS_ELF, checkpoints);
  expect_same(a, b);
  EXPECT_GE(checkpoints.size(), 10u);
  // Events fell due in the long poll.
  EXPECT_GT(a.vblanks, 0u);
}

}  // namespace
