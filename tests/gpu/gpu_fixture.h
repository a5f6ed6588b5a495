// Shared set-up of the GPU tests: a freshly initialised software GPU, word
// streams into the ports, and a PNG of video memory when a case fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/core.h"
#include "gpu/gpu.h"
#include "platform/print.h"
#include "tools/vram_png/vram_png.h"

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_select_renderer(0);
    gpu_set_video_standard(0);
    gpu_init();
    // Draw anywhere in video memory unless a case says otherwise.
    gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
  }

  void TearDown() override {
    if (!HasFailure()) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = std::string(GPU_TEST_PICTURE_DIR) + "/" + info->test_suite_name() + "." +
                             info->name() + ".png";
    if (write_vram_png(path.c_str(), gpu_vram())) platform_print_stdout("video memory written to %s\n", path.c_str());
  }

  static void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      gpu_gp0_set_next_source_addr(0x1F801810);
      gpu_gp0_write(w);
    }
  }

  static void gp1(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_gp1_write(w);
  }

  static uint16_t px(int x, int y) { return gpu_vram()[(y & 511) * 1024 + (x & 1023)]; }
  static void set_px(int x, int y, uint16_t v) { gpu_vram()[(y & 511) * 1024 + (x & 1023)] = v; }

  static int count_pixels(uint16_t value, int x0 = 0, int y0 = 0, int x1 = 1024, int y1 = 512) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += px(x, y) == value;
    return n;
  }

  static uint32_t vram_crc() {
    // FNV-1a over all of video memory, enough to pin a picture down.
    uint32_t h = 2166136261u;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(gpu_vram());
    for (int i = 0; i < 1024 * 512 * 2; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
  }

  static constexpr uint32_t vertex(int x, int y) {
    return (uint32_t(x) & 0x7FF) | (uint32_t(y) & 0x7FF) << 16;
  }
};
