// A 1920x1080 hidden window with an OpenGL device per case, a known
// video-memory picture, and the window's picture after a present, read back
// through present shots.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framegen/framegen.h"
#include "gpu/gpu.h"
#include "render_gl/render_gl.h"
#include "shell/present_shot.h"
#include "shell/subsystem_hooks.h"
#include "stb_image.h"
#include "tests/platform/scratch.h"
#include "tests/render_gl/gl_fixture.h"

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
  int grey(int x, int y) const { return at(x, y)[0]; }
};

class Present : public ::testing::Test {
 protected:
  static SDL_Window* window() {
    static SDL_Window* w = open_shell_like_gl_window("varnlode present test", 1920, 1080);
    return w;
  }

  // The shell serves the shots and paces the presents; the GPU reaches the
  // renderer, and the renderer frame generation's blending, through the
  // tables they fill.
  void SetUp() override {
    shell_install_hooks();
    ASSERT_NE(window(), nullptr) << SDL_GetError();
    render_gl_install_hooks();
    framegen_install_hooks();
    start(1);
  }

  // A device at the scale with the known picture: black video memory, a grey
  // 320x240 display area.
  void start(int scale) {
    gpu_select_renderer(0);
    gl_set_scale(scale);
    ASSERT_EQ(gl_startup(window()), 1);
    gpu_select_renderer(1);
    gpu_set_video_standard(0);
    gpu_init();
    gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
    fill(0, 0, 1024, 512, 0);
    fill(0, 0, 320, 240, 0x808080);
  }

  void TearDown() override { stop(); }

  void stop() {
    gpu_select_renderer(0);
    gl_shutdown();
  }

  static void gp0(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
      gpu_gp0_set_next_source_addr(0x1F801810);
      gpu_gp0_write(w);
    }
  }
  // A fill of a rectangle with a 0xBBGGRR colour.
  static void fill(int x, int y, int w, int h, uint32_t bgr) {
    gp0({0x02000000 | bgr, uint32_t(y) << 16 | uint32_t(x), uint32_t(h) << 16 | uint32_t(w)});
  }

  // Presents the 320x240 picture and returns what the window showed.
  Picture shot() {
    return shot_of([] { gl_present_display(0, 0, 320, 240, 0, 0); });
  }
  // What the window showed after a present; empty when it was skipped.
  template <typename PresentFn>
  Picture shot_of(PresentFn present_fn) {
    const std::string path = (dir.path() / ("shot" + std::to_string(++shots) + ".png")).string();
    EXPECT_TRUE(shell_request_present_shot(path.c_str()));
    present_fn();
    Picture picture;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    int channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(bytes.data(), int(bytes.size()), &picture.w, &picture.h, &channels, 3);
    if (decoded == nullptr) {
      char pending[512];
      shell_take_present_shot_request(pending, sizeof pending);  // skipped: no shot
      return {};
    }
    picture.rgb.assign(decoded, decoded + size_t(picture.w) * picture.h * 3);
    stbi_image_free(decoded);
    return picture;
  }

  ScratchDir dir;
  int shots = 0;
  ScopedEnv fill_screen{"PS1_CALVANE_FILL_SCREEN", "0"};
  ScopedEnv output_aspect{"PS1_CALVANE_OUTPUT_ASPECT", nullptr};
};
