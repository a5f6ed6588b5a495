// The GTE through the guest context: the crash path of an unknown command,
// the pre-command hook, the command timing and the state-load normalisation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/core.h"
#include "machine_fixture.h"
#include "tests/core/gte_test_support.h"

namespace VarnlodeV4 {
namespace {

// EXPECT_EXIT runs its block in a child process, so the change of directory does not affect the
// test runner, and the crash file stays behind for the parent to read. Exit code 2 keeps a failed
// chdir apart from the expected 1.
TEST(GteContextDeathTest, UnknownCommandWritesTheCrashLine) {
  const std::string dir = testing::TempDir();
  struct Case {
    uint32_t command;
    const char* line;
  };
  // The line prints the low 25 bits of the command, so 0x4A180002 appears as 0x0180002. The funct
  // is its low 6 bits, and ra comes from register 31.
  const Case cases[] = {
      {0x00000000, "GTE: unknown command 0x0000000 (funct 0x00) ra=0x80012348"},
      {0x4A180002, "GTE: unknown command 0x0180002 (funct 0x02) ra=0x80012348"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (chdir(dir.c_str()) != 0) std::exit(2);
          GuestContext ctx{};
          ctx.gpr[31] = 0x80012348;
          gte_command(&ctx, c.command);
        },
        testing::ExitedWithCode(1), "GTE: unknown command");
    std::ifstream crash(dir + "psx_crash.txt");
    std::string line;
    std::getline(crash, line);
    EXPECT_EQ(line, c.line);
  }
}

// Moves the translation by 100 in Z and doubles RT11, as a transform capture might.
int32_t hook_result;
int hook_calls;
int32_t move_view(GuestContext* ctx, uint32_t) {
  ++hook_calls;
  gte_write_control(ctx, 0, 0x2000);
  gte_write_control(ctx, 7, gte_read_control(ctx, 7) + 100);
  // The return value decides what happens after the command: nonzero puts the control registers
  // back, and 0 leaves the hook's changes in place.
  return hook_result;
}

TEST(GteContext, HookChangesTheProjectionAndIsUndoneOnRequest) {
  auto projected = [](int32_t result) {
    hook_result = result;
    GuestContext ctx{};
    gte_write_control(&ctx, 0, 0x1000);
    gte_write_control(&ctx, 2, 0x1000);
    gte_write_control(&ctx, 4, 0x1000);
    gte_write_control(&ctx, 7, 900);
    gte_write_control(&ctx, 26, 200);
    gte_write_data(&ctx, 0, pair16(50, 0));
    gte_command_untimed(&ctx, kGteRtps | kSf);
    return ctx;
  };
  // The reference starts with the hook's changes already applied, RT11 = 0x2000 and TRZ = 900 +
  // 100, and runs without any hook.
  GteRegs moved;  // what the hook's values project to
  moved.write_control(0, 0x2000);
  moved.write_control(2, 0x1000);
  moved.write_control(4, 0x1000);
  moved.write_control(7, 1000);
  moved.write_control(26, 200);
  moved.write_data(0, pair16(50, 0));
  moved.run(kGteRtps | kSf);

  gte_set_command_hook(move_view);
  // The projection must use the moved view for both results, while the control registers read
  // afterwards differ.
  for (int32_t result : {1, 0}) {
    const GuestContext ctx = projected(result);
    EXPECT_EQ(ctx.gte_data[14], moved.data[14]);
    EXPECT_EQ(ctx.gte_data[19], 1000u);
    EXPECT_EQ(gte_read_control(&ctx, 0), result ? 0x1000u : 0x2000u);
    EXPECT_EQ(gte_read_control(&ctx, 7), result ? 900u : 1000u);
  }
  hook_calls = 0;
  GuestContext ctx{};
  gte_command_untimed(&ctx, kGteSqr);
  gte_command_untimed(&ctx, kGteRtpt);
  // SQR does not project and skips the hook. RTPT calls it once for the command, not once per
  // vertex.
  EXPECT_EQ(hook_calls, 1);
  // The hook is global, so it is removed before other tests run commands.
  gte_set_command_hook(nullptr);
}

class GteTiming : public MachineTest {};

// RTPT is ready 22 cycles after it starts. Two cycles are charged, so NCCT stalls for 20, starts
// at start + 22 and is ready 38 later. The untimed call leaves the ready cycle alone.
TEST_F(GteTiming, CommandsTakeTheirLatency) {
  gte_command(&ctx, kGteRtpt | kSf);
  const uint64_t start = psx_sched_now();
  EXPECT_EQ(ctx.gte_ready_cycle, start + 22);
  psx_sched_charge(2);
  gte_command(&ctx, kGteNcct);  // waits for RTPT's remaining 20 cycles
  EXPECT_EQ(psx_sched_now(), start + 22);
  EXPECT_EQ(ctx.gte_ready_cycle, start + 22 + 38);
  gte_command_untimed(&ctx, kGteNcdt);
  EXPECT_EQ(ctx.gte_ready_cycle, start + 22 + 38);
}

TEST(GteContext, StateLoadNormalises) {
  GuestContext ctx{};
  ctx.gte_data[11] = 0x00010F80;  // IR3 stored raw
  ctx.gte_ctrl[27] = 0x00008000;  // DQA
  // Loading keeps the low 16 bits sign-extended, so 0x10F80 becomes 0xF80 and DQA 0x8000 becomes
  // 0xFFFF8000. Register 28 is derived again from the IRs: 0xF80 >> 7 = 31, placed in the blue
  // field at bit 10.
  gte_after_state_load(&ctx);
  EXPECT_EQ(ctx.gte_data[11], 0xF80u);
  EXPECT_EQ(ctx.gte_data[28], 31u << 10);
  EXPECT_EQ(ctx.gte_ctrl[27], 0xFFFF8000u);
}

}  // namespace
}  // namespace VarnlodeV4
