// The present thread on a real context: pictures drawn into the slots and
// blitted by the present thread reach the window exactly as a direct present
// puts them there; waits, the queue at stop and fences with the real
// callbacks behind a gate.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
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

// The window's pixels. The offscreen driver's single surface keeps them after
// a swap (a hidden double-buffered window does not), so these cases run there.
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

void present_picture(int frame) {
  const std::vector<uint32_t> pixels = picture(frame);
  present(pixels.data(), kImageW, kImageH, 0, 0, 0);
}

class PresentThreadGlTest : public ::testing::TestWithParam<int> {
 public:
  void SetUp() override {
    if (!start_shell_like_device(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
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
  testing::internal::CaptureStdout();
  const int up = gl_present_thread_bring_up();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "varnlode: present thread on (" + std::to_string(GetParam()) + " slots)\n");
  ASSERT_EQ(up, 1);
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

// Refusals leave swaps where they were, saying why when it was asked for.
TEST(PresentThreadGlBringUp, RefusalsLeaveSwapsOnTheCaller) {
  if (!start_shell_like_device(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  struct Case {
    int requested;
    bool sync_objects;
    const char* said;
  };
  const Case cases[] = {
      {0, true, ""},
      {1, false, "varnlode: present thread: no sync objects; swaps stay on the render thread\n"},
  };
  const auto fence_sync = gl.FenceSync;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    gl_configure_present_thread(c.requested, 3);
    if (!c.sync_objects) gl.FenceSync = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_present_thread_bring_up(), 0);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
    gl.FenceSync = fence_sync;
    EXPECT_EQ(gl_present_thread_on(), 0);
    EXPECT_EQ(gl_present_slot_framebuffer(), 0u);
    EXPECT_EQ(gl_main_context_window(), gl_device.window);
    EXPECT_EQ(gl_swap_window(), 1);
  }
  gl_configure_present_thread(0, 3);
  gl_shutdown();
}

// Drawing through framebuffer 0 lands in the current slot, which is made at
// the window's size and kept while the size holds.
TEST(PresentThreadGlBringUp, BindingZeroDrawsIntoTheCurrentSlot) {
  if (!start_shell_like_device(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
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


// A resized window makes the slots again at its new size; the present thread
// stretches what was drawn before until the sizes agree.
TEST(PresentThreadGlBringUp, AResizedWindowRemakesTheSlots) {
  if (!start_shell_like_device(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  gl_configure_present_thread(1, 2);
  ASSERT_EQ(gl_present_thread_bring_up(), 1);
  present_picture(0);
  present_picture(1);
  EXPECT_EQ(gl_present_slot_recreations(), 2u);
  SDL_SetWindowSize(gl_device.window, 96, 72);
  SDL_SyncWindow(gl_device.window);
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(gl_device.window, &w, &h);
  if (w != 96 || h != 72) {
    gl_present_thread_shutdown();
    gl_shutdown();
    GTEST_SKIP() << "the window keeps its size here";
  }
  // Each slot is made once more at the new size, the next one as the swap
  // binds it.
  present_picture(2);
  EXPECT_EQ(gl_present_slot_recreations(), 4u);
  present_picture(3);
  EXPECT_EQ(gl_present_slot_recreations(), 4u);
  gl_present_thread_flush();
  PresentThreadStats stats{};
  gl_present_thread_get_stats(&stats);
  EXPECT_EQ(stats.presents, 4u);
  gl_present_thread_shutdown();
  SDL_SetWindowSize(gl_device.window, 64, 64);
  SDL_SyncWindow(gl_device.window);
  gl_configure_present_thread(0, 3);
  gl_shutdown();
}

// While the present thread swaps the window on its own context, the swap
// interval asked of the renderer is the one it answers, whatever the main
// context holds.
TEST(PresentThreadGlBringUp, SwapIntervalIsTheStoredOneWhileThePresentThreadRuns) {
  if (!start_shell_like_device(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  set_swap_interval(0);
  gl_configure_present_thread(1, 2);
  ASSERT_EQ(gl_present_thread_bring_up(), 1);
  if (!SDL_GL_SetSwapInterval(1)) {
    gl_present_thread_shutdown();
    gl_shutdown();
    GTEST_SKIP() << "the main context takes no swap interval here";
  }
  EXPECT_EQ(get_swap_interval(), 0);
  set_swap_interval(1);
  EXPECT_EQ(get_swap_interval(), 1);
  gl_present_thread_shutdown();
  gl_configure_present_thread(0, 3);
  gl_shutdown();
}

// Threaded rendering brings the present thread up before its worker starts
// and ends it when it stops: the worker's presents reach the window through
// the slots as a direct present puts them there. A ring that cannot start
// takes the present thread down with it.
TEST(PresentThreadGlBringUp, ThreadedRenderingSwapsThroughThePresentThread) {
  if (!start_shell_like_device(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  constexpr uint64_t kPresents = 6;
  // Each frame adds a block, so no present finds its picture unchanged.
  const auto frame_block = [](uint64_t frame) {
    GpuStream::gp0({0x020000F8 | uint32_t(frame) << 13, GpuStream::xy(48 * int(frame), 40), GpuStream::xy(48, 64)});
  };
  GpuStream::reset(1);
  GpuStream::gp0({0x02305070, GpuStream::xy(0, 0), GpuStream::xy(320, 240)});
  for (uint64_t i = 0; i < kPresents; ++i) frame_block(i);
  gl_present_display(0, 0, 320, 240, 0, 0);
  const std::vector<uint8_t> direct = window_rgb();
  GpuStream::gp0({0x02305070, GpuStream::xy(0, 0), GpuStream::xy(320, 240)});
  present_picture(0);
  ASSERT_NE(window_rgb(), direct);

  std::string said;
  const int started = start_render_thread(2, 3, &said);
  EXPECT_EQ(said, "varnlode: present thread on (3 slots)\n");
  ASSERT_EQ(started, 1);
  EXPECT_EQ(gl_present_thread_on(), 1);
  for (uint64_t i = 0; i < kPresents; ++i) {
    frame_block(i);
    gl_present_display(0, 0, 320, 240, 0, 0);
    gl_rt_frame_boundary();
  }
  gl_ring_drain();
  gl_present_thread_flush();
  PresentThreadStats stats{};
  gl_present_thread_get_stats(&stats);
  gl_rt_stop();
  EXPECT_EQ(gl_present_thread_on(), 0);
  EXPECT_EQ(gl_present_thread_current_slot(), -1);
  EXPECT_EQ(gl_main_context_window(), gl_device.window);
  // Presents the worker dropped while behind never reach a slot.
  EXPECT_EQ(stats.submits + gl_rt_presents_stale(), kPresents);
  EXPECT_EQ(stats.presents, stats.submits);
  EXPECT_GE(stats.submits, kPresents / 2);
  EXPECT_EQ(window_rgb(), direct);

  testing::internal::CaptureStdout();
  EXPECT_EQ(gl_rt_start_sized(2, kRenderRingMinSize / 2), 0);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "varnlode: present thread on (3 slots)\n");
  EXPECT_EQ(gl_present_thread_on(), 0);
  EXPECT_EQ(gl_main_context_window(), gl_device.window);
  EXPECT_EQ(gl_swap_window(), 1);
  gl_configure_present_thread(0, 3);
  gpu_select_renderer(0);
  gl_shutdown();
}

// The real callbacks behind a gate: presents wait until the test opens it,
// and deleted fences are counted.
struct GatedPresenter {
  static inline std::mutex lock;
  static inline std::condition_variable changed;
  static inline bool open = true;
  static inline int presenting = 0, deleted = 0;

  static uint64_t present(void* user, int slot, uint64_t render_fence) {
    {
      std::unique_lock guard(lock);
      presenting += 1;
      changed.notify_all();
      changed.wait(guard, [] { return open; });
    }
    return gl_present_thread_present(user, slot, render_fence);
  }
  static void delete_fence(void* user, uint64_t fence) {
    {
      std::lock_guard guard(lock);
      deleted += 1;
    }
    gl_present_thread_delete_fence(user, fence);
  }
  static void set_open(bool value) {
    std::lock_guard guard(lock);
    open = value;
    changed.notify_all();
  }
  static void wait_presenting(int count) {
    std::unique_lock guard(lock);
    changed.wait_for(guard, std::chrono::seconds(5), [count] { return presenting >= count; });
  }
  // Opens the gate once the present thread waits in it and a while passed.
  static std::thread open_later(int presenting_count) {
    return std::thread([presenting_count] {
      wait_presenting(presenting_count);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      set_open(true);
    });
  }
};

// The device with its present thread restarted on the gated callbacks.
class GatedPresentThreadTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!start_shell_like_device(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
    gl_configure_present_thread(1, 2);
    ASSERT_EQ(gl_present_thread_bring_up(), 1);
    gl_present_thread_stop();
    GatedPresenter::presenting = GatedPresenter::deleted = 0;
    GatedPresenter::set_open(false);
  }
  void TearDown() override {
    GatedPresenter::set_open(true);
    gl_present_thread_shutdown();
    gl_configure_present_thread(0, 3);
    gl_shutdown();
  }
  static void restart(int slots) {
    PresentThreadConfig config;
    config.slots = slots;
    config.bind_context = gl_present_thread_bind_context;
    config.present = GatedPresenter::present;
    config.delete_fence = GatedPresenter::delete_fence;
    ASSERT_EQ(gl_present_thread_start(&config), 1);
  }
};

TEST_F(GatedPresentThreadTest, WithTwoSlotsASwapWaitsForTheSlotBeingPresented) {
  restart(2);
  present_picture(0);  // slot 0 goes to the present thread, which holds it
  std::thread opener = GatedPresenter::open_later(1);
  present_picture(1);  // slot 1 goes too; slot 0 is still being presented
  opener.join();
  gl_present_thread_flush();
  PresentThreadStats stats{};
  gl_present_thread_get_stats(&stats);
  EXPECT_EQ(stats.waits, 1u);
  EXPECT_GT(stats.wait_ns, 0u);
  EXPECT_EQ(stats.presents, 2u);
}

TEST_F(GatedPresentThreadTest, StopPresentsBothQueuedSlots) {
  restart(3);
  present_picture(0);
  present_picture(1);
  std::thread opener = GatedPresenter::open_later(1);
  gl_present_thread_stop();
  opener.join();
  PresentThreadStats stats{};
  gl_present_thread_get_stats(&stats);
  EXPECT_EQ(stats.submits, 2u);
  EXPECT_EQ(stats.presents, 2u);
  EXPECT_EQ(stats.waits, 0u);
}

TEST_F(GatedPresentThreadTest, TheFenceOfASlotTakenWithoutACallerIsDeleted) {
  GatedPresenter::set_open(true);
  restart(2);
  present_picture(0);  // slot 0 presented: it keeps its presented fence
  gl_present_thread_flush();
  // Slot 1 handed over without anyone to take slot 0's fence.
  gl_present_slot_framebuffer();
  EXPECT_EQ(gl_present_thread_submit(0, nullptr, nullptr), 0);
  gl_present_thread_flush();
  EXPECT_EQ(GatedPresenter::deleted, 1);
}

}  // namespace
