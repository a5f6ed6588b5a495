// Warp captures on a real context: the displayed area of the scaled surface
// lands in the two capture textures in turn, at the surface's scale.
#include <gtest/gtest.h>

#include <vector>

#include "gl_fixture.h"
#include "render_gl/gl_state.h"

namespace {

// Paints a VRAM rectangle of the scaled surface in one colour.
void paint(int x, int y, int w, int h, float r, float g, float b) {
  // VRAM coordinates grow by the scale: at 4, the area 16, 8, 32, 16 becomes 64, 32, 128, 64.
  const int s = gl_surface_scale();
  gl.BindFramebuffer(GL_FRAMEBUFFER, gl_objects.surface_fbo);
  // A clear ignores the viewport but obeys the scissor, which is switched off again so that later
  // clears are not cut.
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(x * s, y * s, w * s, h * s);
  gl.ClearColor(r, g, b, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Disable(GL_SCISSOR_TEST);
}

// Four bytes a pixel keep each row on GL's default pack alignment, so the buffer needs no padding.
std::vector<uint8_t> pixels_of(const WarpCapture& c) {
  std::vector<uint8_t> rgba(size_t(c.width) * c.height * 4);
  gl_bind_framebuffer_unhooked(GL_READ_FRAMEBUFFER, c.framebuffer);
  gl.ReadPixels(0, 0, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

class WarpCaptureTest : public ::testing::TestWithParam<int> {
 public:
  void SetUp() override {
    if (!GlDevice::start(GetParam())) GTEST_SKIP() << "no OpenGL 3.3 context here";
  }
  void TearDown() override {
    // Goes first, while the context that owns the textures still exists. TearDown also runs after
    // a skip in SetUp.
    gl_rt_warp_capture_release();
    gl_shutdown();
  }
};

TEST_P(WarpCaptureTest, CapturesAlternateAndHoldTheDisplayedArea) {
  const int s = GetParam();
  EXPECT_EQ(gl_rt_warp_capture_texture(0).texture, 0u);
  paint(16, 8, 32, 16, 1, 0, 0);
  ASSERT_EQ(gl_rt_warp_capture(false, 16, 8, 32, 16), 1);
  paint(16, 8, 32, 16, 0, 0, 1);
  ASSERT_EQ(gl_rt_warp_capture(false, 16, 8, 32, 16), 1);
  const WarpCapture newest = gl_rt_warp_capture_texture(0), older = gl_rt_warp_capture_texture(1);
  EXPECT_NE(newest.texture, older.texture);
  EXPECT_EQ(newest.width, 32 * s);
  EXPECT_EQ(newest.height, 16 * s);
  const std::vector<uint8_t> blue = pixels_of(newest), red = pixels_of(older);
  for (size_t i = 0; i < blue.size(); i += 4) {
    // Red surviving the blue paint shows that a capture is a copy.
    ASSERT_EQ(blue[i + 2], 255) << i;
    ASSERT_EQ(red[i], 255) << i;
  }
  // A new size makes that texture again.
  ASSERT_EQ(gl_rt_warp_capture(false, 0, 0, 8, 8), 1);
  EXPECT_EQ(gl_rt_warp_capture_texture(0).width, 8 * s);
  // The third capture replaced the older, red texture, so the blue one moves to index 1 unchanged.
  EXPECT_EQ(gl_rt_warp_capture_texture(1).texture, newest.texture);
  EXPECT_EQ(gl.GetError(), GLenum(GL_NO_ERROR));
}

// At scale 1 a forgotten multiplication would go unnoticed; 4 exposes it.
INSTANTIATE_TEST_SUITE_P(Scales, WarpCaptureTest, ::testing::Values(1, 4));

TEST(WarpCaptureRefusals, EmptyAreasAndNoDeviceCaptureNothing) {
  EXPECT_EQ(gl_rt_warp_capture(false, 0, 0, 320, 240), 0);
  if (!GlDevice::start(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  EXPECT_EQ(gl_rt_warp_capture(false, 0, 0, 0, 240), 0);
  EXPECT_EQ(gl_rt_warp_capture(false, 0, 0, 320, -1), 0);
  // A refused capture must not leave a texture behind either.
  EXPECT_EQ(gl_rt_warp_capture_texture(0).texture, 0u);
  gl_shutdown();
}

}  // namespace
