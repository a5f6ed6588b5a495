// Frame-cost timing on a real context: CPU and GPU costs, void frames,
// paused stretches, and nothing at all while timing is off.
#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "render_gl/gl_state.h"

namespace {

// Runs clear-only frames on a real context and compares the timing counters with a baseline taken
// in SetUp, so totals left by earlier tests don't matter. A frame opens with a record note and
// closes with a mark; its GPU cost arrives at a later mark, which is why tests call Finish and
// then run one more frame.
class FrameTimingTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!GlDevice::start(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
    gl_rt_get_frame_cost(&before);
  }
  // GoogleTest runs this even when SetUp skips, so these calls also happen without a context. Both
  // switches go off so that the next test starts unmeasured.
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
  // Five frames were marked, but the last one's queries may still be running, so only four are
  // certain.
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
  // Frame timing itself stays off: frame generation alone has to start the measuring, since
  // samples are expected below.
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
  // Timer queries begun or ended out of order would leave an error here.
  EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FrameTimingTest, OffMeansNoMeasurementAndFrameMarksDoNothing) {
  for (int i = 0; i < 3; ++i) frame();
  const RenderCostStats now = after();
  EXPECT_EQ(now.samples, before.samples);
  EXPECT_EQ(now.voided_frames, before.voided_frames);
}

}  // namespace
