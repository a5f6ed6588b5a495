// A disc whose program draws with bare GP0 writes, run through the headless
// runner: the video memory it writes equals the software rasteriser's work on
// the same command words, drawn here directly.
#include <string>

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "gpu/gpu.h"
#include "tests/guest/bare_gp0_commands.h"
#include "tests/support/run_command.h"

namespace {

// 15-bit pixels as the runner's PNG holds them.
void expand(uint16_t pixel, uint8_t* rgb) {
  for (int k = 0; k < 3; ++k) {
    const int v = (pixel >> (5 * k)) & 0x1F;
    rgb[k] = uint8_t(v << 3 | v >> 2);
  }
}

TEST(BareGp0Disc, RunnerVideoMemoryEqualsTheRasterisersForTheSameWords) {
  const CommandResult r = run_command(std::string("env -u PSX_FORCE_INTERP '") + VARNLODE_HEADLESS_RUNNER +
                                      "' --disc '" VARNLODE_BARE_GP0_DISC "' --frames 30 --vram vram.png");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  int w = 0, h = 0, channels = 0;
  stbi_uc* picture = stbi_load("vram.png", &w, &h, &channels, 3);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(w, 1024);
  ASSERT_EQ(h, 512);

  gpu_select_renderer(0);
  gpu_set_video_standard(0);
  gpu_init();
  gpu_gp1_write(0);
  for (uint32_t word : bare_gp0_commands) {
    gpu_gp0_set_next_source_addr(0x1F801810);
    gpu_gp0_write(word);
  }
  int differing = 0, first = -1;
  for (int i = 0; i < 1024 * 512; ++i) {
    uint8_t rgb[3];
    expand(gpu_vram()[i], rgb);
    if (rgb[0] != picture[3 * i] || rgb[1] != picture[3 * i + 1] || rgb[2] != picture[3 * i + 2]) {
      if (first < 0) first = i;
      ++differing;
    }
  }
  stbi_image_free(picture);
  EXPECT_EQ(differing, 0) << "first at (" << first % 1024 << ", " << first / 1024 << ")";
}

}  // namespace
