// The resolution vocabulary, the supersample factor and the integer internal
// scale worked out from them.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdlib>

#include "shell/internal_scale.h"
#include "shell/run_settings.h"

namespace {

// Names match in any letter case and a number works with or without its "p". Two results are codes
// rather than heights: 1 stands for native and -1 for the display's own height, which is why the
// typed number "1" is refused.
TEST(ShellResolution, NamesAndLineCounts) {
  struct Case {
    const char* text;
    bool ok;
    int32_t lines;
  };
  // 8640 is the largest count taken and 8641 the first one refused. Trailing letters, a sign, an
  // empty text and a number too large for 32 bits are refused as well.
  const Case cases[] = {{"native", true, 1},  {"1080P", true, 1080}, {"Display", true, -1}, {"4k", true, 2160},
                        {"8K", true, 4320},   {"1080", true, 1080},  {"8640", true, 8640},  {"8641", false, 7},
                        {"0", false, 7},      {"1", false, 7},       {"12a", false, 7},     {"-5", false, 7},
                        {"", false, 7},       {"99999999999", false, 7}};
  for (const Case& c : cases) {
    // 7 is a marker that none of the accepted texts yields, so a refused text must leave the
    // caller's value untouched.
    int32_t lines = 7;
    EXPECT_EQ(shell_parse_resolution(c.text, &lines), c.ok) << c.text;
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

// Factors are held in thousandths so that the scale can be worked out in integers. 0 means the
// text was refused, as for "0.5" and "4.5", which lie outside the accepted range.
TEST(ShellResolution, SupersampleFactors) {
  struct Case {
    const char* text;
    int32_t thousandths;
  };
  // Digits past the third decimal are cut, not rounded: "1.23456" gives 1234, where rounding would
  // give 1235. One trailing x of either case is allowed, but a leading x or space is not.
  const Case cases[] = {{"2", 2000},   {"2.0", 2000},    {"2x", 2000},   {"1.25", 1250}, {"3.999X", 3999},
                        {"1.23456", 1234}, {"4", 4000},  {"0.5", 0},     {"4.5", 0},     {"x2", 0},
                        {"2xx", 0},    {"", 0},          {"101", 0},     {" 2", 0}};
  for (const Case& c : cases) EXPECT_EQ(shell_parse_supersample(c.text), c.thousandths) << c.text;
}

// A line count without a preset name, such as 900, gives an empty optional, so callers must check
// before dereferencing.
TEST(ShellResolution, LabelsOfThePresets) {
  EXPECT_STREQ(*shell_resolution_label(1), "Native");
  EXPECT_STREQ(*shell_resolution_label(2160), "4K");
  EXPECT_STREQ(*shell_resolution_label(-1), "Match display");
  EXPECT_FALSE(shell_resolution_label(900).has_value());
}

// The inputs are target lines, display lines, reference lines, supersampling in thousandths and
// whether the renderer may go past 4x. Target times supersampling is divided by the reference and
// rounded up.
TEST(ShellInternalScale, Examples) {
  struct Case {
    InternalScaleInputs in;
    std::optional<int32_t> scale;
  };
  // With a target of -1 the display's height takes its place: 1440 lines at 1500 thousandths make
  // 2160, and 2160 / 240 is 9. A supersampling of 9000 counts as 4000, so 1080 becomes 4320 lines
  // and 18x. A target of 0 gives no scale at all, which differs from 1x.
  const Case cases[] = {
      {{1080, 0, 240, 1000, true}, 5},      // 1080 / 240 rounded up
      {{1080, 0, 240, 1000, false}, 4},     // the software renderer stops at 4
      {{1080, 0, 240, 2000, true}, 9},      // 2160 effective lines
      {{1, 0, 240, 4000, true}, 1},         // native whatever the supersampling
      {{-1, 0, 240, 1000, true}, 1},        // display unknown
      {{-1, 0, 240, 2000, true}, 1},        // display unknown, supersampled
      {{-1, 1440, 240, 1000, true}, 6},     // the display's height
      {{-1, 1440, 240, 1500, true}, 9},     // 2160 effective lines
      {{240, 0, 240, 1000, true}, 1},       // not above the reference
      {{241, 0, 240, 1000, true}, 2},
      {{720, 0, 0, 1000, true}, 3},         // reference not positive: 240
      {{8640, 0, 240, 4000, true}, 32},     // capped; 34560 effective lines
      {{1080, 0, 240, 9000, true}, 18},     // supersample clamped to 4.0
      {{0, 1080, 240, 2000, true}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell_internal_scale_for(c.in), c.scale)
        << c.in.target_lines << " " << c.in.display_lines << " " << c.in.supersample;
}

TEST(ShellInternalScale, EnvironmentTargetWinsOverTheConfiguredOne) {
  ShellRunSettings& run = shell_run_settings();
  // The run settings are shared by the whole process, so the test starts from defaults and puts
  // them back at the end.
  run = ShellRunSettings{};
  run.target_lines = 480;
  shell_update_internal_scale(0, true);
  EXPECT_EQ(run.internal_scale, 2);
  setenv("PSX_INTERNAL_RESOLUTION", "1440p", 1);
  shell_update_internal_scale(0, true);
  EXPECT_EQ(run.internal_scale, 6);
  // A value that does not parse is ignored, and the configured 480 lines give 2x again.
  setenv("PSX_INTERNAL_RESOLUTION", "nonsense", 1);
  shell_update_internal_scale(0, true);
  EXPECT_EQ(run.internal_scale, 2);
  // The variable has to go before the last case, since a target from the environment would replace
  // the missing one.
  unsetenv("PSX_INTERNAL_RESOLUTION");
  run.target_lines = 0;
  run.internal_scale = 3;
  // The display height of 1080 would give 5x if it were taken as the target, so 3 shows that it is
  // not.
  shell_update_internal_scale(1080, true);
  EXPECT_EQ(run.internal_scale, 3);  // no target: the configured scale stands
  run = ShellRunSettings{};
}

// The start-up report of the internal resolution: a named preset or a line
// count, the display's height not yet measured at 1x, and the supersampling
// line above 1x or with texture filtering.
TEST(ShellInternalScale, ReportLines) {
  struct Case {
    int32_t target_lines, scale, texture_filter;
    bool antialiasing;
    const char* printed;
  };
  // A target of 0 drops the resolution line, and 1x with the nearest filter drops the
  // supersampling line, so both together print nothing.
  const Case cases[] = {
      {960, 4, 0, true,
       "varnlode: internal resolution 960 lines (reference 240 lines): 4x requested\n"
       "varnlode: supersampling 4x (antialiasing on, texture filter nearest)\n"},
      {1080, 5, 1, false,
       "varnlode: internal resolution 1080p (reference 240 lines): 5x requested\n"
       "varnlode: supersampling 5x (antialiasing off, texture filter bilinear)\n"},
      {-1, 1, 0, true,
       "varnlode: internal resolution Match display (reference 240 lines): measured when the game window opens\n"},
      {-1, 3, 0, true,
       "varnlode: internal resolution Match display (reference 240 lines): 3x requested\n"
       "varnlode: supersampling 3x (antialiasing on, texture filter nearest)\n"},
      {1, 1, 0, true, "varnlode: internal resolution Native (reference 240 lines): 1x requested\n"},
      {0, 1, 0, true, ""},
      {0, 1, 1, true, "varnlode: supersampling 1x (antialiasing on, texture filter bilinear)\n"},
  };
  for (const Case& c : cases) {
    ShellRunSettings run;
    // The report names the requested scale, so this field is set rather than the internal scale.
    run.requested_scale = c.scale;
    run.texture_filter = c.texture_filter;
    run.antialiasing = c.antialiasing;
    testing::internal::CaptureStdout();
    shell_report_internal_resolution(run, c.target_lines);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.target_lines << " at " << c.scale;
  }
}

// The 0 returned here is the "display unknown" input of the scale calculation, which then settles
// on 1x.
TEST(ShellDisplayLines, NoDisplayWithoutVideo) { EXPECT_EQ(shell_display_lines(nullptr), 0); }

// SDL's offscreen driver shows one display of its own size.
TEST(ShellDisplayLines, PrimaryDisplayHeight) {
  // SDL picks its video driver during initialisation, so the hint must come first.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetPrimaryDisplay());
  ASSERT_NE(mode, nullptr);
  EXPECT_GT(shell_display_lines(nullptr), 0);
  // The mode's height is in window units and the density turns it into pixels: 1080 at a density
  // of 1.5 is 1620 lines.
  EXPECT_EQ(shell_display_lines(nullptr), static_cast<int32_t>(std::lround(mode->h * mode->pixel_density)));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
