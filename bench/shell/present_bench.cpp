// The software present path's CPU work per frame: the display read out into
// the present buffer (320x240, the picture disc's picture), and a present
// shot's PNG (640x480) written to a temporary file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "gpu/ports.h"
#include "render_gl/png_writer.h"
#include "shell/frame_step.h"
#include "tests/guest/draw_frame_commands.h"

namespace {

void BM_DisplayImage(benchmark::State& state) {
  gpu_init();
  for (uint32_t word : draw_frame_gp1) gpu_gp1_write(word);
  for (uint32_t word : draw_frame_gp0) gpu_gp0_write(word);
  DisplayImage image;
  for (auto _ : state) {
    shell_build_display_image(&image);
    benchmark::DoNotOptimize(image.width);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(image.width) * image.height);
}
BENCHMARK(BM_DisplayImage);

void BM_PngShot(benchmark::State& state) {
  std::vector<uint8_t> rgb(640 * 480 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13);
  std::FILE* file = std::tmpfile();
  for (auto _ : state) {
    std::rewind(file);
    benchmark::DoNotOptimize(shell_write_png_rgb(file, rgb.data(), 640, 480));
  }
  std::fclose(file);
  state.SetBytesProcessed(state.iterations() * int64_t(rgb.size()));
}
BENCHMARK(BM_PngShot);

}  // namespace
