// The window's first size, the internal scale for a line count, the refresh
// lock and the window icon.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/pacing.h"
#include "shell/window_icon.h"
#include "shell/window_modes.h"
#include "tests/platform/scratch.h"

namespace {

struct SizeCase {
  int requested, num, den, usable_w, usable_h, width, height;
};

TEST(WindowSize, FitsWholeMultiplesOfThePictureIntoTheUsableArea) {
  const SizeCase cases[] = {
      {0, 4, 3, 1920, 1080, 960, 720},     // three times 240 lines
      {0, 4, 3, 2560, 1440, 1280, 960},
      {0, 4, 3, 1920, 1040, 640, 480},     // a taskbar on a 1080-line display
      {0, 16, 9, 3840, 2160, 2560, 1440},  // k = 6
      {0, 4, 3, 0, 0, 640, 480},           // no display known
      {800, 4, 3, 0, 0, 800, 600},
      {500, 4, 3, 1920, 1080, 640, 480},   // never below 640 wide
      {3000, 4, 3, 1920, 1080, 1440, 1080},  // shrunk to the height, aspect kept
      {3000, 4, 3, 1280, 2000, 1280, 960},   // shrunk to the width
      {0, 4, 3, 1920, 0, 640, 480},          // no usable height: the 480-line default
  };
  for (const SizeCase& c : cases) {
    int width = c.requested, height = 0;
    shell_window_size_for_area(&width, &height, c.num, c.den, c.usable_w, c.usable_h);
    EXPECT_EQ(width, c.width) << c.requested << " in " << c.usable_w << "x" << c.usable_h;
    EXPECT_EQ(height, c.height) << c.requested << " in " << c.usable_w << "x" << c.usable_h;
  }
}

struct ScaleCase {
  int lines, base, display, max;
  unsigned permille, scale;
};

TEST(InternalScale, CoversTheRequestedLinesInWholeSteps) {
  const ScaleCase cases[] = {
      {-1, 240, 1080, 32, 1500, 7},   // 1620 lines: ceil(6.75)
      {-1, 240, 1080, 32, 1000, 5},   // ceil(4.5)
      {720, 240, 0, 32, 1000, 3},
      {1080, 240, 0, 4, 1000, 4},     // capped at the renderer's maximum
      {240, 240, 0, 32, 1000, 1},     // base covers the target
      {1, 240, 0, 32, 4000, 1},       // native stays native when supersampled
      {-1, 240, 1, 32, 1000, 1},      // a display of one line
      {720, 0, 0, 32, 1000, 3},       // base 0 counts as 240
      {20000, 240, 0, 1000, 9000, 144},  // the factor stops at 4000 and the lines at 34560
      {260, 240, 0, 32, 1000, 2},
  };
  for (const ScaleCase& c : cases)
    EXPECT_EQ(shell_internal_scale_for_lines(c.lines, c.base, c.display, c.max, c.permille), c.scale)
        << c.lines << " lines over " << c.base << " at " << c.permille;
}

struct LockCase {
  const char* name;
  double guest_period_ms, host_refresh_hz;
  int32_t vsync_mode;
  bool dropped;
  bool locks;
};

TEST(RefreshLock, HoldsWithinTwoPercentOfTheGuestRate) {
  const LockCase cases[] = {
      {"59.94 on 60", 1000.0 / 59.94, 60.0, 1, false, true},
      {"59.94 on 75", 1000.0 / 59.94, 75.0, 1, false, false},
      {"PAL on 50", 20.0, 50.0, 1, false, true},
      {"adaptive", 1000.0 / 59.94, 60.0, -1, false, true},
      {"variable refresh never locks", 1000.0 / 59.94, 60.0, 2, false, false},
      {"vsync off", 1000.0 / 59.94, 60.0, 0, false, false},
      {"dropped after slow presents", 1000.0 / 59.94, 60.0, 1, true, false},
      {"refresh unknown", 1000.0 / 59.94, 0.0, 1, false, false},
  };
  for (const LockCase& c : cases) {
    PacingState pacing;
    pacing.guest_period_ms = c.guest_period_ms;
    pacing.pacing_period_ms = c.guest_period_ms;
    pacing.host_refresh_hz = c.host_refresh_hz;
    pacing.vsync_mode = c.vsync_mode;
    pacing.vsync_dropped = c.dropped;
    EXPECT_EQ(shell_refresh_lock_holds(pacing), c.locks) << c.name;
  }
}

TEST(WindowIcon, AssetsFirstThenBesideThenTheParentsAssets) {
  ScratchDir dir;
  const std::filesystem::path base = dir.path() / "build";
  std::filesystem::create_directories(base);
  const auto touch = [](const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "png";
  };
  EXPECT_EQ(shell_find_window_icon(base), "");
  touch(dir.path() / "assets" / "varnlode.png");
  EXPECT_EQ(shell_find_window_icon(base), (base / ".." / "assets" / "varnlode.png").string());
  touch(base / "varnlode.png");
  EXPECT_EQ(shell_find_window_icon(base), (base / "varnlode.png").string());
  touch(base / "assets" / "varnlode.png");
  EXPECT_EQ(shell_find_window_icon(base), (base / "assets" / "varnlode.png").string());
  // A folder of that name is not an icon.
  ScratchDir other;
  std::filesystem::create_directories(other.path() / "varnlode.png");
  EXPECT_EQ(shell_find_window_icon(other.path()), "");
}

}  // namespace
