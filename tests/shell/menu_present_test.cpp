// The save-state menu on screen: a 640x480 window shows, pixel for pixel, the
// image menu_savestate_render draws, through the software present path (SDL's
// 2D renderer on the offscreen driver) and through the OpenGL present end
// (llvmpipe); F7 opens it and the arrow keys move its highlighted row.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diag/osd_messages.h"
#include "framegen/framegen.h"
#include "gpu/display.h"
#include "gpu/gpu.h"
#include "menus/menus.h"
#include "platform/platform.h"
#include "render_gl/render_gl.h"
#include "savestate/menu_state.h"
#include "shell/host_events.h"
#include "shell/present_sdl.h"
#include "shell/present_shot.h"
#include "shell/savestate_menu_loop.h"
#include "shell/subsystem_hooks.h"
#include "stb_image.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/shell/menu_slots.h"

namespace {

constexpr int64_t kDecember = 1797000000;
// Stored as alpha, red, green, blue from the top byte down, so the comparisons expect the bytes
// 40, 60, 80.
constexpr uint32_t kGamePicture = 0xFF406080u;

// The first pixel where two pictures differ, for the failure message.
std::string first_difference(const std::vector<uint8_t>& seen, const std::vector<uint8_t>& expected) {
  // The loop below indexes both pictures by the size of the first, so unequal sizes must return
  // here. A shot that failed to decode is empty and is reported as size 0.
  if (seen.size() != expected.size())
    return "sizes " + std::to_string(seen.size()) + " and " + std::to_string(expected.size());
  for (size_t i = 0; i < seen.size(); i += 3)
    if (seen[i] != expected[i] || seen[i + 1] != expected[i + 1] || seen[i + 2] != expected[i + 2]) {
      char text[96];
      // Three bytes make a pixel: byte 1926 is pixel 642, which in rows of 640 is column 2 of row
      // 1.
      std::snprintf(text, sizeof text, "(%zu, %zu): %02X%02X%02X, expected %02X%02X%02X", i / 3 % kMenuImageWidth,
                    i / 3 / kMenuImageWidth, seen[i], seen[i + 1], seen[i + 2], expected[i], expected[i + 1],
                    expected[i + 2]);
      return text;
    }
  return "none";
}

// The menu's picture for the selected slot as RGB bytes, rows top first.
std::vector<uint8_t> expected_rgb(int slot) {
  // The menu stays open on this slot after the return, and the tests rely on that: the present
  // that follows shows the same state.
  savestate_menu_set_open(1, slot);
  const uint32_t* pixels = nullptr;
  int w = 0, h = 0;
  EXPECT_TRUE(menu_savestate_render(&pixels, &w, &h));
  std::vector<uint8_t> rgb;
  for (int i = 0; i < w * h; ++i) {
    // The alpha byte is dropped, because the shots are decoded to three channels.
    rgb.push_back(uint8_t(pixels[i] >> 16));
    rgb.push_back(uint8_t(pixels[i] >> 8));
    rgb.push_back(uint8_t(pixels[i]));
  }
  return rgb;
}

std::vector<uint8_t> uniform_rgb(uint32_t argb) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < kMenuImageWidth * kMenuImageHeight; ++i)
    rgb.insert(rgb.end(), {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)});
  return rgb;
}

// Prepares the saved slots that the menu draws and reads window pictures back, while the derived
// fixtures supply the window and the present path. Expected pictures come from the menu's own
// renderer, so the tests check how it is presented, not how it looks.
class MenuOnScreen : public testing::Test {
 protected:
  void SetUp() override {
    shell_install_subsystem_hooks();
    menu_savestate_set_key_label("");
    // The first and the last slot are filled because the tests highlight them, each with a
    // different time value.
    slots_.write(0, kDecember);
    slots_.write(11, kDecember + 60);
    slots_.write(10, kDecember + 120, false);
  }
  void TearDown() override {
    savestate_menu_set_open(0, 0);
    diag_osd_set_stand_in(nullptr);
  }

  // The window's picture after `present`, read back through a present shot.
  template <typename Present>
  std::vector<uint8_t> shot(Present present) {
    // A new name for each shot means that a present that writes nothing cannot be mistaken for an
    // earlier picture.
    const std::string path = (dir_.path() / ("shot" + std::to_string(++shots_) + ".png")).string();
    // The request has to come before the present, because it is the present that writes the file.
    EXPECT_TRUE(shell_request_present_shot(path.c_str()));
    present();
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    int w = 0, h = 0, channels = 0;
    // The last argument forces three channels whatever the PNG holds, to match the expected RGB
    // bytes.
    stbi_uc* decoded = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 3);
    // A missing or broken file gives an empty picture, which the callers' comparisons then report.
    if (decoded == nullptr) return {};
    EXPECT_EQ(w, kMenuImageWidth);
    EXPECT_EQ(h, kMenuImageHeight);
    std::vector<uint8_t> rgb(decoded, decoded + size_t(w) * h * 3);
    stbi_image_free(decoded);
    return rgb;
  }

  MenuSlots slots_;
  ScratchDir dir_;
  int shots_ = 0;
  ScopedEnv fill_{"PS1_CALVANE_FILL_SCREEN", "0"};
  ScopedEnv aspect_{"PS1_CALVANE_OUTPUT_ASPECT", nullptr};
};

class SoftwarePresent : public MenuOnScreen {
 protected:
  static SDL_Window* window() {
    // Created once and shared by the tests of this fixture. A failed SDL_Init leaves it null,
    // which SetUp reports with SDL's error text.
    static SDL_Window* w = SDL_Init(SDL_INIT_VIDEO) ? SDL_CreateWindow("varnlode menu test", 640, 480, 0) : nullptr;
    return w;
  }
  void SetUp() override {
    MenuOnScreen::SetUp();
    ASSERT_NE(window(), nullptr) << SDL_GetError();
    SoftwarePresenter& presenter = shell_software_presenter();
    // The presenter outlives each test, so the renderer is created only by the first one.
    if (presenter.renderer == nullptr) presenter.renderer = shell_create_sdl_renderer(window(), 0);
    ASSERT_NE(presenter.renderer, nullptr) << SDL_GetError();
    ASSERT_TRUE(shell_ensure_present_buffer(size_t(kMenuImageWidth) * kMenuImageHeight));
    // The pixel pointer is fetched only once the buffer is known to hold a full picture, 640 x 480
    // pixels.
    std::fill_n(shell_present_pixels(), kMenuImageWidth * kMenuImageHeight, kGamePicture);
  }
  std::vector<uint8_t> present_frame() {
    return shot([] { shell_present_image(640, 480, true, false, 480, DisplayGeometry{}); });
  }
};

TEST_F(SoftwarePresent, ShowsTheRenderedMenuForTheFirstAndLastSlot) {
  EXPECT_EQ(present_frame(), uniform_rgb(kGamePicture));
  for (int slot : {0, 11}) {
    const std::vector<uint8_t> expected = expected_rgb(slot);
    const std::vector<uint8_t> seen = present_frame();
    EXPECT_TRUE(seen == expected) << "slot " << slot << ": " << first_difference(seen, expected);
  }
  // The buffer was filled only once, in SetUp, so a clean game picture after closing proves that
  // the menu was never drawn into it.
  savestate_menu_set_open(0, 11);
  EXPECT_EQ(present_frame(), uniform_rgb(kGamePicture));
}

// F7 through the event queue opens the menu; inside its modal loop Right moves
// the highlight to slot 2, which the loop's own presents show, and Escape
// (pushed later from a timer thread) closes it.
TEST_F(SoftwarePresent, F7OpensAndTheArrowKeysMoveTheHighlightOnScreen) {
  present_frame();
  auto push_key = [](SDL_Keycode key, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.down = down;
    event.key.key = key;
    event.key.windowID = SDL_GetWindowID(window());
    SDL_PushEvent(&event);
  };
  push_key(SDLK_F7, true);
  shell_poll_events();
  ASSERT_TRUE(savestate_menu_is_open());
  EXPECT_EQ(savestate_menu_slot(), 0);

  // These two events wait in the queue until the modal loop starts, so the loop itself has to
  // handle them.
  push_key(SDLK_F7, false);
  push_key(SDLK_RIGHT, true);
  // The delay gives the loop time to present the moved highlight; an Escape queued right behind
  // Right could close the menu first.
  const SDL_TimerID timer = SDL_AddTimer(
      400,
      [](void*, SDL_TimerID, Uint32) -> Uint32 {
        SDL_Event event{};
        event.type = SDL_EVENT_KEY_DOWN;
        event.key.down = true;
        event.key.key = SDLK_ESCAPE;
        SDL_PushEvent(&event);
        // Returning 0 makes the timer fire once.
        return 0;
      },
      nullptr);
  // Without the timer nothing would send Escape and the loop would not end, so the test stops
  // here.
  ASSERT_NE(timer, 0u);
  const std::vector<uint8_t> seen = shot([] { shell_savestate_menu_loop(); });
  EXPECT_FALSE(savestate_menu_is_open());
  EXPECT_EQ(savestate_menu_slot(), 1);
  // The expected picture is drawn after the loop, since drawing it reopens the menu; TearDown
  // closes it again.
  EXPECT_TRUE(seen == expected_rgb(1));
}

// A toast image the on-screen messages would give: 640 x 40, half slid in.
struct Toast {
  static constexpr uint32_t kColour = 0xFF20C040u;
  static int image(const uint32_t** pixels, int* w, int* h) {
    // Static, because the caller keeps using the pixel pointer after this function has returned.
    static const std::vector<uint32_t> toast(640 * 40, kColour);
    *pixels = toast.data();
    *w = 640;
    *h = 40;
    return 1;
  }
  static float half() { return 0.5f; }
  static void install() {
    // The on-screen messages are given its address, so the table must outlive this call.
    static const OsdStandIn toast{nullptr, image, half};
    diag_osd_set_stand_in(&toast);
  }
  // The game picture with the toast's top 20 lines at the bottom.
  static std::vector<uint8_t> over(const std::vector<uint8_t>& game) {
    std::vector<uint8_t> rgb = game;
    // Half of the 40 lines are visible, so the toast covers rows 460 to 479. The three bytes
    // written are those of kColour.
    for (size_t i = size_t(460) * 640 * 3; i < rgb.size(); i += 3)
      rgb[i] = 0x20, rgb[i + 1] = 0xC0, rgb[i + 2] = 0x40;
    return rgb;
  }
};

TEST_F(SoftwarePresent, ToastSlidesInOverTheBottom) {
  const std::vector<uint8_t> game = present_frame();
  Toast::install();
  const std::vector<uint8_t> seen = present_frame();
  EXPECT_TRUE(seen == Toast::over(game)) << first_difference(seen, Toast::over(game));
}

// Starts the OpenGL renderer anew for each test while the window is shared. The expected game
// picture is captured from a first present instead of being assumed.
class GlPresent : public MenuOnScreen {
 protected:
  static SDL_Window* window() {
    static SDL_Window* w = open_hidden_gl_window("varnlode menu gl test", 640, 480);
    return w;
  }
  void SetUp() override {
    MenuOnScreen::SetUp();
    ASSERT_NE(window(), nullptr) << SDL_GetError();
    gpu_select_renderer(0);
    gl_set_scale(1);
    ASSERT_EQ(gl_startup(window()), 1);
    gpu_select_renderer(1);
    gpu_set_video_standard(0);
    gpu_init();
    // The 0xE3 and 0xE4 words set the drawing area: 511 << 10 | 1023 puts its far corner at column
    // 1023 and row 511, so it spans the whole 1024 x 512 video memory.
    for (uint32_t word : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0x02000000u | 0x806040u, 0u,
                          uint32_t(512) << 16 | 1024u}) {
      gpu_gp0_set_next_source_addr(0x1F801810);
      gpu_gp0_write(word);
    }
  }
  void TearDown() override {
    MenuOnScreen::TearDown();
    // The GPU is switched away from the OpenGL renderer before that renderer is shut down.
    gpu_select_renderer(0);
    gl_shutdown();
  }
  std::vector<uint8_t> present_frame() {
    return shot([] { gl_present_display(0, 0, 320, 240, 0, 1); });
  }
};

// Inside the menu's loop the OpenGL path shows the last frame again with the
// menu over it.
TEST_F(GlPresent, ShowsTheRenderedMenuForTheFirstAndLastSlot) {
  const std::vector<uint8_t> game = present_frame();
  // Two failed shots would both be empty and compare as equal, so an empty first picture must end
  // the test.
  ASSERT_FALSE(game.empty());
  for (int slot : {0, 11}) {
    const std::vector<uint8_t> expected = expected_rgb(slot);
    const std::vector<uint8_t> seen = shot([] { menu_present_while_modal(); });
    EXPECT_TRUE(seen == expected) << "slot " << slot << ": " << first_difference(seen, expected);
  }
  savestate_menu_set_open(0, 0);
  // No new game frame was presented since the first shot, so this also shows that the menu left no
  // trace in the kept frame.
  const std::vector<uint8_t> closed = shot([] { menu_present_while_modal(); });
  EXPECT_TRUE(closed == game) << first_difference(closed, game);
  Toast::install();
  const std::vector<uint8_t> toast = shot([] { menu_present_while_modal(); });
  EXPECT_TRUE(toast == Toast::over(game)) << first_difference(toast, Toast::over(game));
}

// The loop's presents hold frame generation's blending; leaving the loop lets
// it blend again.
TEST_F(GlPresent, BlendingIsHeldOnlyWhileTheMenuLoopRuns) {
  present_frame();
  framegen_set_blend_hold(0);  // as a frame of the game leaves it
  set_interpolation(1, 60.0, 60.0, 60.0, 0);
  // Blending must be seen running first, or the 0 expected during the menu would prove nothing.
  ASSERT_EQ(framegen_blend_active(), 1);
  savestate_menu_set_open(1, 0);
  menu_present_while_modal();
  EXPECT_EQ(framegen_blend_active(), 0);
  SDL_Event escape{};
  escape.type = SDL_EVENT_KEY_DOWN;
  escape.key.down = true;
  escape.key.key = SDLK_ESCAPE;
  // Escape is already queued when the loop starts, so the loop ends without a timer.
  ASSERT_TRUE(SDL_PushEvent(&escape));
  shell_savestate_menu_loop();
  EXPECT_FALSE(savestate_menu_is_open());
  EXPECT_EQ(framegen_blend_active(), 1);
  // Interpolation is global too, so it is turned off for the tests that follow.
  set_interpolation(0, 60.0, 60.0, 60.0, 0);
}

}  // namespace
