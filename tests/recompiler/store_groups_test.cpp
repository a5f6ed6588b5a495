// A translated block's stores off one base register have their pages tested
// for notes once; stores that patch the program's own code are still seen by
// the text image guard, so the dispatcher interprets the patched function as
// the interpreter runs it.
#include "store_groups_unit.h"
#include "tests/recompiler/differential_fixture.h"

namespace {

TEST_F(DifferentialTest, StoreGroupsPatchingCodeThroughTheDispatcher) {
  ASSERT_GT(rec_game_module.entry_count, 0u);
  const MachineState a = interpreted(VARNLODE_STORE_GROUPS_ELF);
  const MachineState b = dispatched(VARNLODE_STORE_GROUPS_ELF);
  expect_same(a, b);
  // What the patched functions returned.
  EXPECT_EQ(a.ctx.gpr[16], 0x12u);
  EXPECT_EQ(a.ctx.gpr[17], 3u);
  EXPECT_EQ(a.ctx.gpr[18], 4u);
  EXPECT_EQ(a.ctx.gpr[19], 0x5A5Au);
  EXPECT_EQ(a.ctx.gpr[20], 0x5A5Au);
}

}  // namespace
