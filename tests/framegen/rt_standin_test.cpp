// Until frame generation lands, threaded rendering gets its neutral answers:
// the switches are stored, the tick has no deadline and every present
// planned with frame generation on ends without a plan and goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framegen/framegen.h"
#include "render_gl/render_gl.h"

namespace {

TEST(FramegenStandins, SwitchesAreStoredForTheRenderWorker) {
  frame_generation(1);
  EXPECT_EQ(gl_rt_frame_generation_on(), 1);
  frame_generation(0);
  EXPECT_EQ(gl_rt_frame_generation_on(), 0);
  frame_generation_method(kFrameGenWarp);
  EXPECT_EQ(gl_rt_frame_generation_method(), kFrameGenWarp);
  frame_generation_method(kFrameGenGeometry);
  EXPECT_EQ(dynres_set_frame_timing(1), 0);
  EXPECT_EQ(dynres_set_frame_timing(0), 1);
  EXPECT_EQ(gl_rt_frame_timing_on(), 0);
}

TEST(FramegenStandins, NothingIsDueHeldOrLate) {
  EXPECT_EQ(framegen_rt_tick(nullptr, 123456789), 0u);
  framegen_present_deferred_frame();
  FramegenLateTracker tracker{};
  EXPECT_EQ(framegen_late_tracker_step(&tracker, 1.0, 1 / 60.0, 2 / 60.0), 0);
  RenderCostStats cost{};
  dynres_get_frame_cost(&cost);
  EXPECT_EQ(cost.samples, 0u);
  EXPECT_EQ(dynres_apply_scale(2), 0) << "the scale stays fixed";
}

// The guest rate reaches the worker's planning; a rate of 1 Hz or less
// (no cadence yet) keeps the last one.
TEST(FramegenStandins, RatesKeepTheLastRealGuestRate) {
  framegen_install_hooks();
  framegen_set_rates(60.0, 50.0);
  EXPECT_DOUBLE_EQ(framegen_hooks.framegen_guest_rate(), 50.0);
  framegen_set_rates(144.0, 0.0);
  EXPECT_DOUBLE_EQ(framegen_guest_rate(), 50.0);
  framegen_set_rates(60.0, 59.94);
  EXPECT_DOUBLE_EQ(framegen_guest_rate(), 59.94);
  EXPECT_EQ(framegen_hooks.dynres_apply_scale(2), 0);
}

int dispatched = 0;

TEST(FramegenStandins, EveryPresentEndsWithoutAPlanAndGoesOn) {
  framegen_install_hooks();
  framegen_set_rates(60.0, 59.94);
  frame_generation(1);
  gl_rt_plan_reset();
  std::vector<uint8_t> record(kPresentRecordHead, 0);
  for (int frame = 0; frame < 8; ++frame) {
    const int32_t args[4] = {0, (frame % 2) * 240, 320, 240};
    std::memcpy(record.data() + kPresentArgsOffset, args, sizeof(args));
    EXPECT_EQ(gl_rt_plan_present(31, record.data(), uint32_t(record.size()), 0,
                                 [](int, const void*) { ++dispatched; }),
              0);
    EXPECT_STRNE(gl_rt_plan_message(), "");
  }
  EXPECT_EQ(dispatched, 0);
  frame_generation(0);
}

}  // namespace
