/*
 * Writes the runner's results from the emulator's current display, video memory and TTY ring, so
 * each call captures the state at that moment. The PNG writers and the text writer pass their
 * outcome through one shared helper, which prints the failure and hands the result back.
 */
#include "tools/headless_runner/runner_output.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/mem/mem.h"
#include "gpu/display.h"
#include "gpu/ports.h"
#include "platform/print.h"
#include "tools/vram_png/vram_png.h"

namespace {

constexpr uint32_t kTtyRingBytes = 65536;

bool report(bool ok, const char* what, const std::string& path) {
  if (!ok) platform_print_stderr("headless_runner: cannot write the %s to %s\n", what, path.c_str());
  return ok;
}

}  // namespace

bool runner_write_display_png(const std::string& path) {
  DisplayGeometry g{};
  gpu_display_geometry(&g);
  if (g.width <= 0 || g.height <= 0) {
    platform_print_stderr("headless_runner: the display shows no area (%dx%d); no frame written to %s\n", g.width,
                          g.height, path.c_str());
    return false;
  }
  std::vector<uint8_t> rgb(size_t(g.width) * size_t(g.height) * 3);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      // Pixels are packed row by row, three bytes each: at width 320, pixel (5,2) starts at (2 *
      // 320 + 5) * 3 = 1935.
      uint8_t* p = &rgb[(size_t(y) * size_t(g.width) + size_t(x)) * 3];
      gpu_display_pixel_rgb_vram(&g, x, y, &p[0], &p[1], &p[2]);
    }
  return report(write_rgb_png(path.c_str(), rgb.data(), g.width, g.height), "displayed frame", path);
}

bool runner_write_vram_png(const std::string& path) {
  return report(write_vram_png(path.c_str(), gpu_vram()), "video memory", path);
}

// The TTY's ring keeps the last 64 KiB; an earlier start is lost.
bool runner_write_tty(const std::string& path) {
  std::vector<char> text(kTtyRingBytes);
  uint64_t total = 0;
  const uint32_t n = psx_tty_tail(text.data(), kTtyRingBytes, &total);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = out != nullptr && std::fwrite(text.data(), 1, n, out) == n;
  // Buffered bytes may reach the disk only at fclose, so its result counts too. It stands first in
  // the expression so that the file is closed even after a short write.
  if (out != nullptr) ok = std::fclose(out) == 0 && ok;
  if (ok && total > n)
    platform_print_stderr("headless_runner: the TTY printed %llu bytes; %s holds the last %u\n",
                          static_cast<unsigned long long>(total), path.c_str(), n);
  return report(ok, "TTY output", path);
}
