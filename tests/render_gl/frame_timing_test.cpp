// Frame-cost timing on a real context, and present planning against the
// neutral frame-generation answers and against a double that plans.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "render_gl/gl_state.h"
#include "render_gl/hooks/framegen.h"

namespace {

class FrameTimingTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!GlDevice::start(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
    gl_rt_get_frame_cost(&before);
  }
  void TearDown() override {
    gl_rt_timing_release();
    gl_rt_set_frame_timing(0);
    gl_rt_set_frame_generation(0);
    gl_shutdown();
  }
  static void frame() {
    gl_rt_timing_note_record();
    gl.ClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl_rt_timing_frame_mark();
  }
  RenderCostStats after() const {
    RenderCostStats now{};
    gl_rt_get_frame_cost(&now);
    return now;
  }
  RenderCostStats before{};
};

TEST_F(FrameTimingTest, FramesGiveNonNegativeCpuAndGpuCosts) {
  EXPECT_EQ(gl_rt_set_frame_timing(1), 0);
  for (int i = 0; i < 4; ++i) frame();
  gl.Finish();
  frame();  // harvests the frames whose queries have finished
  const RenderCostStats now = after();
  EXPECT_GE(now.samples - before.samples, 4u);
  EXPECT_GE(now.gpu_samples - before.gpu_samples, 4u);
  EXPECT_GE(now.total_ns - before.total_ns, now.cpu_ns - before.cpu_ns);
  EXPECT_GE(now.smoothed_cost_s, 0.0);
  EXPECT_GE(now.smoothed_gpu_s, 0.0);
  EXPECT_EQ(now.voided_frames, before.voided_frames);
}

TEST_F(FrameTimingTest, AFrameCutByTheContextMovingCountsVoidAndNoSample) {
  gl_rt_set_frame_timing(1);
  gl_rt_timing_note_record();
  gl_rt_timing_void();
  gl_rt_timing_frame_mark();
  gl.Finish();
  frame();
  gl.Finish();
  frame();
  const RenderCostStats now = after();
  EXPECT_EQ(now.voided_frames - before.voided_frames, 1u);
  // Only the frames after the void give samples.
  EXPECT_LE(now.samples - before.samples, 2u);
}

TEST_F(FrameTimingTest, PausedStretchesAndManyOfThemKeepTheFrameOrdered) {
  gl_rt_set_frame_generation(1);
  gl_rt_timing_note_record();
  for (int i = 0; i < 5; ++i) {
    gl_rt_timing_pause();
    gl_rt_timing_resume();
  }
  gl_rt_timing_frame_mark();  // a fifth stretch voids the frame
  frame();
  gl.Finish();
  frame();
  const RenderCostStats now = after();
  EXPECT_EQ(now.voided_frames - before.voided_frames, 1u);
  EXPECT_GE(now.samples - before.samples, 1u);
  EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FrameTimingTest, OffMeansNoMeasurementAndFrameMarksDoNothing) {
  for (int i = 0; i < 3; ++i) frame();
  const RenderCostStats now = after();
  EXPECT_EQ(now.samples, before.samples);
  EXPECT_EQ(now.voided_frames, before.voided_frames);
}

// Present records: the head with the present call's arguments.
std::vector<uint8_t> present_record(int32_t x, int32_t y, int32_t w, int32_t h) {
  std::vector<uint8_t> record(kPresentRecordHead, 0);
  const int32_t args[6] = {x, y, w, h, 0, 0};
  std::memcpy(record.data() + kPresentArgsOffset, args, sizeof(args));
  const uint32_t count = 6;
  std::memcpy(record.data() + kPresentArgCountOffset, &count, sizeof(count));
  return record;
}

struct Dispatches {
  static inline int count = 0, while_holding = 0;
  static void dispatch(int, const void*) {
    count += 1;
    while_holding += gl_rt_present_holding();
  }
};

class PresentPlanningTest : public ::testing::Test {
 public:
  void SetUp() override {
    saved = framegen_hooks;
    gl_rt_plan_reset();
    Dispatches::count = Dispatches::while_holding = 0;
  }
  void TearDown() override { framegen_hooks = saved; }
  static int plan(int32_t x, int32_t y, int32_t w, int32_t h) {
    const std::vector<uint8_t> record = present_record(x, y, w, h);
    return gl_rt_plan_present(31, record.data(), uint32_t(record.size()), Dispatches::dispatch);
  }
  FramegenHooks saved{};
};

TEST_F(PresentPlanningTest, NeutralFrameGenerationNeverPlans) {
  struct Case {
    int32_t x, y, w, h;
    const char* message;
  };
  const Case cases[] = {
      {0, 0, 320, 240, "older list invalid"},
      {0, 0, 320, 240, "duplicate present"},
      {0, 240, 512, 240, "display size changed 320x240@0,0 -> 512x240@0,240"},
      {0, 0, 512, 240, "no generation surface"},
      {0, 240, 512, 240, "no generation surface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(plan(c.x, c.y, c.w, c.h), 0);
    EXPECT_EQ(std::string(gl_rt_plan_message()), c.message);
  }
  EXPECT_EQ(Dispatches::count, 0);
  PresentPlanStats stats{};
  gl_rt_plan_stats(&stats);
  EXPECT_EQ(stats.flips, 4u);
  EXPECT_EQ(stats.duplicates, 1u);
  EXPECT_EQ(stats.held, 0u);
  EXPECT_EQ(stats.frames_per_flip, 1);
}

// A double of frame generation that plans two in-between frames.
struct PlanningDouble {
  static inline int ticks = 0, deferred = 0, closed = 0;
  static void install() {
    ticks = deferred = closed = 0;
    FramegenHooks& h = framegen_hooks;
    h.framegen_rt_tick = [](void*, uint64_t now) { return ++ticks, now + 1000000; };
    h.framegen_present_deferred_frame = [] { ++deferred; };
    h.framegen_close_command_list = [] { ++closed; };
    h.framegen_breaker_ready = [](double) { return 1; };
    h.framegen_ensure_surface = [](int32_t) { return 1; };
    h.framegen_cost_estimate = [](double, double) { return 0.001; };
    h.framegen_count_inbetween = [](double, double, double, double, double, int32_t) { return 2; };
    h.framegen_solve_camera = [] { return 1; };
  }
};

TEST_F(PresentPlanningTest, APlanHoldsTheRealFrameUntilTheNextFlip) {
  PlanningDouble::install();
  EXPECT_EQ(plan(0, 0, 320, 240), 0);  // nothing older yet
  EXPECT_EQ(plan(0, 240, 320, 240), 1);
  EXPECT_STREQ(gl_rt_plan_message(), "");
  EXPECT_EQ(Dispatches::count, 1);
  EXPECT_EQ(Dispatches::while_holding, 1);
  EXPECT_EQ(gl_rt_present_holding(), 0);
  EXPECT_EQ(PlanningDouble::ticks, 1);
  // The same buffer again while its frame is held: neither shown nor stale.
  EXPECT_EQ(plan(0, 240, 320, 240), 1);
  EXPECT_EQ(Dispatches::count, 1);
  // The next flip shows the held frame first.
  EXPECT_EQ(plan(0, 0, 320, 240), 1);
  EXPECT_EQ(PlanningDouble::deferred, 1);
  EXPECT_EQ(PlanningDouble::closed, 3);
  PresentPlanStats stats{};
  gl_rt_plan_stats(&stats);
  EXPECT_EQ(stats.held, 2u);
  EXPECT_EQ(stats.frames_per_flip, 2);
}

TEST_F(PresentPlanningTest, AnyNoFromFrameGenerationEndsThePlan) {
  using Setter = void (*)();
  struct Case {
    Setter refuse;
    const char* message;
  };
  const Case cases[] = {
      {[] { framegen_hooks.framegen_ensure_surface = [](int32_t) { return 0; }; }, "no generation surface"},
      {[] { framegen_hooks.framegen_breaker_ready = [](double) { return 0; }; }, "breaker not ready"},
      {[] { framegen_hooks.framegen_count_inbetween = [](double, double, double, double, double, int32_t) { return 0; }; },
       "too expensive"},
      {[] { framegen_hooks.framegen_solve_camera = [] { return 0; }; }, "no camera solution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    gl_rt_plan_reset();
    PlanningDouble::install();
    c.refuse();
    Dispatches::count = 0;
    EXPECT_EQ(plan(0, 0, 320, 240), 0);
    EXPECT_EQ(plan(0, 240, 320, 240), 0);
    EXPECT_STREQ(gl_rt_plan_message(), c.message);
    EXPECT_EQ(Dispatches::count, 0);
    EXPECT_EQ(PlanningDouble::ticks, 0);
  }
}

}  // namespace
