// Upload counters while PSX_RUNTIME_PERF_DIAG is on (set for this binary).
#include "gl_fixture.h"

namespace {

TEST(GlUploadStats, CountCallsRectanglesAndPixels) {
  if (!GlDevice::start(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  GpuStream::reset(1);
  // Flushing first puts any upload still pending into the baseline, so the differences below count
  // the one transfer alone.
  flush_cpu_uploads();
  VramUploadStats before{};
  gl_get_vram_upload_stats(&before);
  EXPECT_GE(before.calls, 1u);
  // Eight columns from x 1020 wrap at 1024: 1020 to 1023, then 0 to 3, hence two rectangles; 8 by
  // 2 gives 16 pixels, two per data word.
  GpuStream::gp0({0xA0000000, GpuStream::xy(1020, 0), 0x00020008, 1, 2, 3, 4, 5, 6, 7, 8});
  flush_cpu_uploads();
  VramUploadStats after{};
  gl_get_vram_upload_stats(&after);
  EXPECT_EQ(after.calls - before.calls, 1u);
  EXPECT_EQ(after.rectangles - before.rectangles, 2u);
  EXPECT_EQ(after.pixels - before.pixels, 16u);
  gpu_select_renderer(0);
  gl_shutdown();
}

}  // namespace
