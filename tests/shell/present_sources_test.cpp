// Presents from the sources beside the full-VRAM surface (high-resolution
// windows, native-wide surfaces), the record each present leaves, the scale
// report and bezel artwork from a file.
#include <cstdio>
#include <filesystem>
#include <string>

#include "framegen/framegen.h"
#include "gpu/backend.h"
#include "present_fixture.h"
#include "render_gl/png_writer.h"
#include "render_gl/render_gl.h"
#include "shell/gl_bringup.h"
#include "shell/pacing.h"
#include "shell/run_settings.h"

namespace {

constexpr uint32_t xy(int x, int y) { return uint32_t(x) | uint32_t(y) << 16; }

// Pixels that differ between two pictures of one size.
int differing(const Picture& a, const Picture& b) {
  int count = 0;
  for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
    if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ++count;
  return count;
}

// A windowed device presents the window holding the displayed columns: the
// picture equals the full 4x surface's, where the 1x surface would show a
// staircase along the slanted edge.
TEST_F(Present, WindowedDevicePresentsTheWindowAtItsScale) {
  const auto draw_and_shoot = [&](int scale, const char* max_dim) {
    ScopedEnv limit("PSX_GL_MAX_DIM", max_dim);
    stop();
    start(scale);
    shot();  // a windowed device makes its window at the first present
    gp0({0x20FFFFFF, xy(0, 0), xy(300, 0), xy(0, 200)});
    return shot();
  };
  const Picture native = draw_and_shoot(1, nullptr);
  const Picture full = draw_and_shoot(4, nullptr);
  const Picture windowed = draw_and_shoot(4, "2048");
  ASSERT_EQ(windowed.w, 1920);
  ASSERT_EQ(full.rgb.size(), windowed.rgb.size());
  EXPECT_EQ(differing(full, windowed), 0);
  EXPECT_GT(differing(native, windowed), 1000);

  ScaleInfo info{};
  ASSERT_EQ(scale_info(&info), 1);
  EXPECT_EQ(info.requested_scale, 4);
  EXPECT_EQ(info.display_scale, 4);
  EXPECT_EQ(info.surface_scale, 1);
  EXPECT_EQ(info.hires_windows, 1);
  EXPECT_EQ(info.max_dimension, 2048);
  EXPECT_EQ(info.max_scale, 4);  // the window's level: 2048 / 512
  EXPECT_EQ(info.surface_width, 1024);
  EXPECT_EQ(info.surface_height, 512);
  EXPECT_EQ(info.drawable_width, 1920);
  EXPECT_EQ(info.drawable_height, 1080);
  EXPECT_EQ(info.window_x, 0);
  EXPECT_EQ(info.window_width, 320);
  EXPECT_EQ(info.window_scaled_width, 1280);
  EXPECT_EQ(info.window_scaled_height, 2048);
  EXPECT_EQ(info.window_count, 1);
  EXPECT_EQ(info.windows_made, 1);
  EXPECT_EQ(info.windows_mib, 20);  // 320 columns x 16 x 4096 bytes
  EXPECT_EQ(scale_info(nullptr), 0);
}

TEST(ScaleReport, HighestUsableScale) {
  constexpr uint64_t kMiB = 1024 * 1024;
  struct Case {
    int32_t max_dimension;
    uint64_t budget;
    int32_t scale;
  };
  const Case cases[] = {
      {0, 0, 32},              // no limit at all
      {0, 2048 * kMiB, 22},    // 22 x 22 x 4 MiB = 1936 MiB
      {0, 4096 * kMiB, 32},    // 4 GiB holds 32x
      {0, 3 * kMiB, 1},        // not even 1x fits: 1
      {8192, 0, 16},           // 8x for the surface, 16x for a window
      {16384, 2048 * kMiB, 32},  // windows up to 32x from 16384 on
      {2048, 2048 * kMiB, 4},
      {4096, 64 * kMiB, 8},    // 4x fits the budget, a window 8x
      {1024, 0, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gl_highest_usable_scale(c.max_dimension, c.budget), c.scale) << c.max_dimension << " " << c.budget;
}

// The OpenGL window asks for full pixel density only when it will show more
// than 1x: a raised scale or the display's own height, outside netplay.
TEST(GlBringUp, HighPixelDensityAndDynamicResolutionRequests) {
  struct DensityCase {
    int32_t scale, target_lines;
    bool allowed, wanted;
  };
  const DensityCase density[] = {
      {1, 0, true, false}, {2, 0, true, true},   {1, -1, true, true},
      {1, 1080, true, false}, {4, 0, false, false}, {1, -1, false, false},
  };
  for (const DensityCase& c : density)
    EXPECT_EQ(shell_gl_wants_high_pixel_density(c.scale, c.target_lines, c.allowed), c.wanted)
        << c.scale << " " << c.target_lines << " " << c.allowed;

  struct DynresCase {
    const char* variable;  // PSX_DYNRES, or null
    int32_t setting;
    bool asked;
  };
  const DynresCase dynres[] = {
      {nullptr, 0, false}, {nullptr, 1, true}, {"1", 0, true}, {"yes", 0, true},
      {"0", 1, false},     {"", 1, false},
  };
  for (const DynresCase& c : dynres) {
    ScopedEnv variable("PSX_DYNRES", c.variable);
    ShellRunSettings run;
    run.dynamic_resolution = c.setting;
    EXPECT_EQ(shell_dynres_asked(run), c.asked) << (c.variable ? c.variable : "unset") << " " << c.setting;
  }
}

// Each drawn present leaves one record: what it showed from where to where,
// and with the probe on the window's and the surface's centre pixels.
TEST_F(Present, EveryDrawnPresentLeavesARecord) {
  ScopedEnv probe("PSX_GL_PRESENT_PROBE", "1");
  fill(150, 110, 20, 20, 0x0000FF);
  EXPECT_EQ(pres_total(), 0u);
  PresentProbeEntry e{};
  EXPECT_EQ(pres_get(0, &e), 0);
  ASSERT_EQ(shot().h, 1080);
  ASSERT_EQ(pres_total(), 1u);
  ASSERT_EQ(pres_get(0, &e), 1);
  EXPECT_EQ(e.path, 0);
  EXPECT_EQ(std::vector<int>({e.src_x, e.src_y, e.src_w, e.src_h}), std::vector<int>({0, 0, 320, 240}));
  EXPECT_EQ(std::vector<int>({e.image_x, e.image_y, e.image_w, e.image_h}), std::vector<int>({240, 0, 1440, 1080}));
  EXPECT_EQ(std::vector<int>(e.window_rgb, e.window_rgb + 3), std::vector<int>({248, 0, 0}));
  EXPECT_EQ(e.source_rgb_valid, 1);
  EXPECT_EQ(std::vector<int>(e.source_rgb, e.source_rgb + 3), std::vector<int>({248, 0, 0}));
  EXPECT_EQ(e.gl_error, 0);

  present_blank();
  ASSERT_EQ(pres_total(), 2u);
  ASSERT_EQ(pres_get(1, &e), 1);
  EXPECT_EQ(e.path, 3);
  EXPECT_EQ(std::vector<int>({e.src_w, e.src_h, e.image_w, e.image_h}), std::vector<int>({0, 0, 1920, 1080}));
  EXPECT_EQ(std::vector<int>(e.window_rgb, e.window_rgb + 3), std::vector<int>({0, 0, 0}));
  EXPECT_EQ(e.source_rgb_valid, 0);
  EXPECT_EQ(pres_get(2, &e), 0);

  PresentTiming timing{1, 1, 1, 1, 1, 1};
  gl_get_present_timing(&timing);  // nothing adds to them while dynamic resolution is off
  EXPECT_EQ(timing.swap_count, 0u);
  EXPECT_EQ(timing.blend_draw_ns, 0u);
  gl_get_present_timing(nullptr);
}

// A native-wide surface fills a 16:9 picture: its margins beside the 4:3
// band that video memory shows. Unchanged, it is not presented again.
TEST_F(Present, NativeWideSurfaceShowsItsMarginsBesideTheBand) {
  const RendererBackend* ops = gl_select_ops();
  ASSERT_NE(ops, nullptr);
  set_display_aspect(16, 9);
  ops->wide_configure(426, 53);
  ops->wide_begin(0);
  ops->wide_clear(0, 0, 240, 0x001F);
  ops->wide_end();
  EXPECT_FALSE(gl_present_wide_display(512, 0, 240, 0));  // no surface starts there
  const Picture p = shot_of([] { EXPECT_TRUE(gl_present_wide_display(0, 0, 240, 0)); });
  ASSERT_EQ(p.h, 1080);
  EXPECT_EQ(std::vector<int>(p.at(10, 540), p.at(10, 540) + 3), std::vector<int>({248, 0, 0}));
  EXPECT_EQ(std::vector<int>(p.at(1909, 1079), p.at(1909, 1079) + 3), std::vector<int>({248, 0, 0}));
  EXPECT_EQ(p.grey(960, 540), 128);
  EXPECT_EQ(p.grey(960, 0), 128);
  PresentProbeEntry e{};
  ASSERT_EQ(pres_get(pres_total() - 1, &e), 1);
  EXPECT_EQ(e.path, 1);
  EXPECT_EQ(std::vector<int>({e.src_x, e.src_y, e.src_w, e.src_h}), std::vector<int>({0, 0, 426, 240}));
  EXPECT_EQ(std::vector<int>({e.image_x, e.image_y, e.image_w, e.image_h}), std::vector<int>({0, 0, 1920, 1080}));
  while (shot_of([] { gl_present_wide_display(0, 0, 240, 0); }).h != 0) {
  }  // forced presents run out
  uint64_t skipped = 0;
  present_probe_take(&skipped, nullptr, nullptr, nullptr);
  EXPECT_EQ(skipped, 1u);
  fill(0, 300, 8, 8, 0xFFFFFF);  // other rows: still nothing new
  EXPECT_EQ(shot_of([] { gl_present_wide_display(0, 0, 240, 0); }).h, 0);
  fill(1000, 100, 8, 8, 0xFFFFFF);  // displayed rows, any column: drawn again
  EXPECT_EQ(shot_of([] { gl_present_wide_display(0, 0, 240, 0); }).h, 1080);
  ops->wide_configure(0, 0);
  set_display_aspect(4, 3);
}

// While the swap paces the guest (vsync locked to its rate), an unchanged
// picture is presented all the same.
TEST_F(Present, AnUnchangedPictureIsPresentedWhileTheSwapPacesTheGuest) {
  while (shot().h != 0) {
  }  // forced presents run out
  PacingState& pacing = shell_pacing();
  const PacingState saved = pacing;
  pacing.vsync_mode = 1;
  pacing.host_refresh_hz = 59.94;
  ASSERT_EQ(shell_vsync_locked_to_guest(), 1);
  EXPECT_EQ(shot().h, 1080);
  EXPECT_EQ(shot().h, 1080);
  pacing = saved;
  EXPECT_EQ(shot().h, 0);
}

// A dynamic-resolution request is answered at start-up where it could apply:
// a full surface at 2x or more (its level programs do not build yet).
TEST_F(Present, ADynamicResolutionRequestIsAnsweredAtStartUp) {
  struct Case {
    bool requested;
    int scale;
    const char* max_dim;
    const char* line;  // null: no line about it
  };
  const Case cases[] = {
      {true, 2, nullptr, "varnlode: GL dynamic resolution unavailable (step resources failed); the scale stays 2x\n"},
      {true, 1, nullptr, nullptr},
      {true, 4, "2048", nullptr},  // high-resolution windows keep their scale
      {false, 2, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ScopedEnv limit("PSX_GL_MAX_DIM", c.max_dim);
    set_dynamic_resolution(c.requested ? 1 : 0);
    stop();
    testing::internal::CaptureStdout();
    start(c.scale);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.line != nullptr) {
      EXPECT_NE(out.find(c.line), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("dynamic resolution"), std::string::npos) << out;
    }
    ScaleInfo info{};
    scale_info(&info);
    EXPECT_EQ(info.dynres_ceiling, 0);
  }
  set_dynamic_resolution(0);
}

// Bezel artwork from a file: loaded and shown in the bars, or a line saying
// why not.
TEST_F(Present, BezelArtworkFromAFile) {
  const std::filesystem::path art = dir.path() / "art" / "bezel.png";
  std::filesystem::create_directories(art.parent_path());
  const uint8_t blue[4 * 3] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255};
  std::FILE* file = std::fopen(art.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(shell_write_png_rgb(file, blue, 2, 2), 1);
  std::fclose(file);
  std::ofstream(dir.path() / "not_an_image.png") << "no picture here";
  struct Case {
    std::filesystem::path path;
    bool loaded;
    std::string line;
  };
  const Case cases[] = {
      {"art/bezel.png", true, "varnlode: bezel artwork 2x2 from " + art.string() + "\n"},
      {dir.path() / "missing.png", false,
       "varnlode: bezel artwork not loaded: cannot read " + (dir.path() / "missing.png").string() + "\n"},
      {"not_an_image.png", false, "varnlode: bezel artwork not loaded: "},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(shell_gl_load_bezel(c.path, dir.path()), c.loaded) << c.path;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
  }
  const Picture p = shot();
  ASSERT_EQ(p.h, 1080);
  EXPECT_EQ(std::vector<int>(p.at(100, 540), p.at(100, 540) + 3), std::vector<int>({0, 0, 255}));
  EXPECT_EQ(p.grey(960, 540), 128);
}

}  // namespace
