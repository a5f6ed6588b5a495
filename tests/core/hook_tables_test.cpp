// The overlay and the debug server reach the machine only through core's
// hooks tables: answers put into a table are the ones the machine acts on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/core.h"
#include "core/hooks/debug.h"
#include "core/hooks/overlay.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t kOverlayCode = 0x800A0000;  // above the overlay region floor: always interpreted
constexpr uint32_t kReturnAddress = 0x80001000;
constexpr uint32_t kAddiuT1 = 0x25290001;  // addiu t1, t1, 1
constexpr uint32_t kJrRa = 0x03E00008;

// What the fake overlay and debug server were asked.
uint32_t native_asked_pc;
int32_t native_answer;
uint32_t unknown_record[5];

class HookTables : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    psx_mem_set_overlay_region_floor(0x98000);
    psx_exec_set_guest_span(0, 0);
    native_asked_pc = 0;
    native_answer = 0;
  }
  void TearDown() override {
    overlay_hooks = saved_overlay;
    debug_hooks = saved_debug;
    MachineTest::TearDown();
  }

  const OverlayHooks saved_overlay = overlay_hooks;
  const DebugHooks saved_debug = debug_hooks;
};

std::string crash_text(const std::string& dir) {
  std::ifstream crash(dir + "psx_crash.txt");
  return std::string(std::istreambuf_iterator<char>(crash), {});
}

TEST_F(HookTables, TheDispatcherRunsNativeOverlayCodeBeforeInterpretingIt) {
  overlay_hooks.overlay_native_try_call = [](GuestContext* ctx, uint32_t pc) -> int32_t {
    native_asked_pc = pc;
    if (native_answer) ctx->pc = ctx->gpr[31];
    return native_answer;
  };
  psx_mem_write32(kOverlayCode, kAddiuT1);
  psx_mem_write32(kOverlayCode + 4, kJrRa);
  psx_mem_write32(kOverlayCode + 8, 0);
  struct Case {
    int32_t native_answer;
    uint32_t interpreted_increments;
  };
  for (const Case& c : {Case{1, 0}, Case{0, 1}}) {
    native_answer = c.native_answer;
    ctx.gpr[9] = 0;
    ctx.gpr[31] = kReturnAddress;
    EXPECT_EQ(psx_exec_dispatch(&ctx, kOverlayCode, 0), 1) << "native answer " << c.native_answer;
    EXPECT_EQ(native_asked_pc, kOverlayCode);
    EXPECT_EQ(ctx.pc, kReturnAddress);
    EXPECT_EQ(ctx.gpr[9], c.interpreted_increments) << "native answer " << c.native_answer;
  }
}

void record_unknown(uint32_t pc, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1) {
  const uint32_t record[5] = {pc, key, ra, a0, a1};
  std::copy(record, record + 5, unknown_record);
}

// Exit code 0 when the survived target reached the debug server as it was.
[[noreturn]] void survive_unknown_target(GuestContext* ctx) {
  debug_hooks.dbg_unknown_dispatch_record = record_unknown;
  setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
  ctx->gpr[31] = 0x80012345;
  ctx->gpr[4] = 0xA;
  ctx->gpr[5] = 0xB;
  psx_exec_no_static_code(ctx, 0x80050000, 0x50000);
  const uint32_t expected[5] = {0x80050000, 0x50000, 0x80012345, 0xA, 0xB};
  std::exit(std::equal(expected, expected + 5, unknown_record) && ctx->pc == 0 ? 0 : 3);
}

TEST_F(HookTables, SurvivedUnknownTargetsAreRecordedByTheDebugServer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(survive_unknown_target(&ctx), testing::ExitedWithCode(0), "");
}

TEST_F(HookTables, TheMisalignedTargetReportListsTheDebugServersDispatchTail) {
  debug_hooks.dbg_dispatch_tail_total = []() -> uint64_t { return 3; };
  debug_hooks.dbg_dispatch_tail_at = [](uint16_t index) -> uint32_t { return 0x80010000 + 4u * index; };
  std::string dir = test_own_dir();
  EXPECT_EXIT(
      {
        if (chdir(dir.c_str()) != 0) std::exit(2);
        psx_exec_no_static_code(&ctx, 0x80010002, 0x10002);
      },
      testing::ExitedWithCode(1), "DISPATCH FATAL: misaligned target 0x80010002");
  EXPECT_NE(crash_text(dir).find("dispatch_tail (last 3 of 3):\n"
                                 "    [  0] 0x80010000\n"
                                 "    [  1] 0x80010004\n"
                                 "    [  2] 0x80010008\n"),
            std::string::npos);
}

}  // namespace
