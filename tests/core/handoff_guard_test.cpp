/*
 * Checks the bookkeeping at the boundary between interpreted and compiled guest code: the handoff
 * decision with its watch counter, and the probe that records crossings to watched addresses. The
 * probe's watch list and limit are global, so they are set before the crossings, and the list is
 * emptied at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "machine_fixture.h"

namespace {

using HandoffGuard = MachineTest;

TEST_F(HandoffGuard, TargetWithoutStaticEntryIsDeclinedButWatched) {
  const DispatchWatchRecord& watch = psx_exec_watch[kWatchReentry8001A954];
  uint32_t before = watch.cur_count;
  EXPECT_EQ(psx_interp_mixed_owner_ok(&ctx, 0x8001A954), 0);
  EXPECT_EQ(watch.cur_count, before + 1);
  EXPECT_EQ(psx_exec.shadow_escape, 0);
  char report[4096];
  int32_t n = psx_exec_watch_report(report, sizeof report);
  EXPECT_NE(std::string(report, size_t(n)).find("\"reentry_interp_8001A954\": {\"max_per_frame\":"), std::string::npos);
}

TEST_F(HandoffGuard, ProbeRecordsOnlyWatchedTargetsAndTripsPastTheFrameLimit) {
  psx_xprobe_set_watch("");
  psx_xprobe_note_crossing(&ctx, 0x80050000, 0x80010000, 0);
  char report[65536];
  std::string text(report, size_t(psx_xprobe_report(report, sizeof report)));
  EXPECT_NE(text.find("\"watched\": [],"), std::string::npos) << "an empty list records nothing";

  psx_xprobe_set_watch("0x80050000, 0x8001A954;12");
  ASSERT_EQ(psx_xprobe_watch_count(), 3u);
  uint32_t address = 0;
  EXPECT_EQ(psx_xprobe_watch_get(0, &address), 1);
  EXPECT_EQ(address, 0x00050000u);
  // Three entries were parsed despite the mixed separators, so index 3 is past the end. Addresses
  // are stored without their segment bits, which lets 0xA0050000 below match 0x80050000.
  EXPECT_EQ(psx_xprobe_watch_get(3, &address), 0);

  psx_xprobe_arm(3, 0, 0);
  psx_host_frame_counter = 77;
  for (int i = 0; i < 3; ++i) psx_xprobe_note_crossing(&ctx, 0xA0050000, 0x80010000, uint32_t(i & 1));
  text.assign(report, size_t(psx_xprobe_report(report, sizeof report)));
  EXPECT_NE(text.find("\"op\":\"RES\",\"site\":20"), std::string::npos);
  EXPECT_NE(text.find("\"ist\":\"0x0\""), std::string::npos) << "the detail list carries interrupt state";
  // Three crossings in frame 77 reach the limit without tripping; the fourth ends the child. In
  // frame 78 the count starts afresh, so the parent can cross again.
  EXPECT_EXIT(psx_xprobe_note_crossing(&ctx, 0x80050000, 0x80010000, 0), testing::ExitedWithCode(1),
              "xprobe: interp<->compiled boundary onset trip");
  psx_host_frame_counter = 78;
  psx_xprobe_note_crossing(&ctx, 0x80050000, 0x80010000, 0);
  psx_xprobe_set_watch("");
}

}  // namespace
