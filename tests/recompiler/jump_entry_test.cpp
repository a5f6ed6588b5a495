// Functions whose first instruction is a jump run translated as interpreted:
// the game form through its tables and through the execution dispatcher, the
// BIOS form through the BIOS module's dispatch loop.
#include "jump_entry_unit.h"
#include "recompiled/recompiled.h"
#include "tests/recompiler/differential_fixture.h"

extern const BiosModuleTables rec_jump_entry_bios_module_tables;

namespace {

// What the program leaves in s0-s7: each call's result.
constexpr uint32_t kResults[8] = {3 + 10 + 1,      1 + 2 + 5, 20 + 7 + 10 + 1, 40 * 2 + 10 + 1,
                                  50 + 1 + 1,      60 + 1,    70 + 1 + 1000,   80 + 1 + 1000};

void expect_results(const MachineState& s) {
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.ctx.gpr[16 + i], kResults[i]) << "s" << i;
}

TEST_F(DifferentialTest, FunctionsThatBeginWithAJumpGameForm) {
  std::vector<Checkpoint> checkpoints;
  const MachineState b = translated(rec_game_module, VARNLODE_JUMP_ENTRY_ELF, &checkpoints);
  const MachineState a = interpreted(VARNLODE_JUMP_ENTRY_ELF, checkpoints);
  expect_same(a, b);
  expect_results(a);
}

TEST_F(DifferentialTest, FunctionsThatBeginWithAJumpDispatched) {
  const MachineState a = interpreted(VARNLODE_JUMP_ENTRY_ELF);
  const MachineState b = dispatched(VARNLODE_JUMP_ENTRY_ELF);
  expect_same(a, b);
  expect_results(b);
}

TEST_F(DifferentialTest, FunctionsThatBeginWithAJumpBiosForm) {
  const MachineState a = interpreted(VARNLODE_JUMP_ENTRY_ELF);
  SetUp();
  const uint32_t entry = load(VARNLODE_JUMP_ENTRY_ELF);
  const uint64_t start = psx_sched_now();
  const uint64_t hits = rec_bios_dispatch_counters.static_hits;
  rec_bios_dispatch(rec_jump_entry_bios_module_tables, &ctx, entry, 0);
  const MachineState b = state(start);
  // The start, thirteen calls and jumps into functions and ten returns: all translated.
  EXPECT_EQ(rec_bios_dispatch_counters.static_hits - hits, 24u);
  EXPECT_EQ(b.ctx.cop0[kCop0Cause] & 0x7C, 0u) << "an exception was raised at 0x" << std::hex << b.ctx.cop0[kCop0Epc];
  expect_results(b);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.gpr[r], b.ctx.gpr[r]) << "r" << r;
}

}  // namespace
