// The present thread on a real context: pictures drawn into the slots and
// blitted by the present thread reach the window exactly as a direct present
// puts them there.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gl_fixture.h"
#include "render_gl/gl_state.h"

namespace {

constexpr int kImageW = 32, kImageH = 24;

// A picture of four quarters whose colours depend on the frame number.
std::vector<uint32_t> picture(int frame) {
  std::vector<uint32_t> pixels(kImageW * kImageH);
  for (int y = 0; y < kImageH; ++y) {
    for (int x = 0; x < kImageW; ++x) {
      const uint32_t quarter = (x >= kImageW / 2 ? 1u : 0u) + (y >= kImageH / 2 ? 2u : 0u);
      pixels[y * kImageW + x] = 0xFF000000u | (40u * quarter + 7u * frame) << 16 | (200u - 30u * quarter) << 8 |
                                uint32_t(x * 8 + frame);
    }
  }
  return pixels;
}

// The window's pixels; the offscreen driver's surface keeps them after a swap.
std::vector<uint8_t> window_rgb() {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(gl_device.window, &w, &h);
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  return rgb;
}

// The window the way the shell asks for it (stencil and double buffer set
// before it opens), so a hidden surface of the same kind can take the main
// context while the present thread owns the window.
bool start_device() {
  static const bool configured = [] {
    if (!SDL_Init(SDL_INIT_VIDEO)) return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    return true;
  }();
  return configured && GlDevice::start(1);
}

void present_picture(int frame) {
  const std::vector<uint32_t> pixels = picture(frame);
  present(pixels.data(), kImageW, kImageH, 0, 0, 0);
}

class PresentThreadGlTest : public ::testing::TestWithParam<int> {
 public:
  void SetUp() override {
    if (!start_device()) GTEST_SKIP() << "no OpenGL 3.3 context here";
  }
  void TearDown() override {
    gl_present_thread_shutdown();
    gl_configure_present_thread(0, 3);
    gl_shutdown();
  }
};

TEST_P(PresentThreadGlTest, SlotsShowWhatADirectPresentShows) {
  constexpr int kFrames = 7;
  present_picture(kFrames - 1);
  const std::vector<uint8_t> direct = window_rgb();
  present_picture(0);
  ASSERT_NE(window_rgb(), direct);

  gl_configure_present_thread(1, GetParam());
  ASSERT_EQ(gl_present_thread_bring_up(), 1);
  EXPECT_EQ(gl_present_thread_on(), 1);
  EXPECT_EQ(gl_present_thread_current_slot(), 0);
  for (int frame = 0; frame < kFrames; ++frame) present_picture(frame);
  gl_present_thread_flush();
  PresentThreadStats stats{};
  gl_present_thread_get_stats(&stats);
  gl_present_thread_shutdown();

  EXPECT_EQ(gl_present_thread_on(), 0);
  EXPECT_EQ(gl_present_thread_current_slot(), -1);
  EXPECT_EQ(stats.slots, GetParam());
  EXPECT_EQ(stats.submits, uint64_t(kFrames));
  EXPECT_EQ(stats.presents, uint64_t(kFrames));
  EXPECT_LE(stats.queued_high, GetParam());
  EXPECT_EQ(window_rgb(), direct);
  // Swaps are the window's own again.
  present_picture(1);
  present_picture(kFrames - 1);
  EXPECT_EQ(window_rgb(), direct);
}

INSTANTIATE_TEST_SUITE_P(Slots, PresentThreadGlTest, ::testing::Values(2, 4));

TEST(PresentThreadGlBringUp, NotRequestedLeavesSwapsOnTheCaller) {
  if (!start_device()) GTEST_SKIP() << "no OpenGL 3.3 context here";
  gl_configure_present_thread(0, 3);
  EXPECT_EQ(gl_present_thread_bring_up(), 0);
  EXPECT_EQ(gl_present_slot_framebuffer(), 0u);
  EXPECT_EQ(gl_main_context_window(), gl_device.window);
  EXPECT_EQ(gl_swap_window(), 1);
  gl_shutdown();
}

// Drawing through framebuffer 0 lands in the current slot, which is made at
// the window's size and kept while the size holds.
TEST(PresentThreadGlBringUp, BindingZeroDrawsIntoTheCurrentSlot) {
  if (!start_device()) GTEST_SKIP() << "no OpenGL 3.3 context here";
  gl_configure_present_thread(1, 3);
  ASSERT_EQ(gl_present_thread_bring_up(), 1);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  GLint bound = 0;
  gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  const uint32_t slot0 = gl_present_slot_framebuffer();
  EXPECT_NE(slot0, 0u);
  EXPECT_EQ(GLuint(bound), slot0);
  EXPECT_EQ(gl_present_slot_framebuffer(), slot0);
  EXPECT_EQ(gl_swap_window(), 1);
  EXPECT_EQ(gl_present_thread_current_slot(), 1);
  gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(GLuint(bound), gl_present_slot_framebuffer());
  EXPECT_NE(GLuint(bound), slot0);
  gl_present_thread_shutdown();
  gl_configure_present_thread(0, 3);
  gl_shutdown();
}

}  // namespace
