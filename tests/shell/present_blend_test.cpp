// Temporal blending reached through frame generation's switch, the capture
// of the source region that hold-last shows again, and the output-aspect size.
#include <cstdint>
#include <vector>

#include "framegen/framegen.h"
#include "present_fixture.h"
#include "render_gl/render_gl.h"

namespace {

// Blending at 60 presents a second from 60 guest frames while in scope.
struct BlendingOn {
  explicit BlendingOn(int32_t kind = 0) { set_interpolation(1, 60.0, 0.0, 60.0, kind); }
  ~BlendingOn() {
    set_interpolation(0, 60.0, 0.0, 0.0, 0);
    framegen_set_blend_hold(0);
  }
};

// Window points inside the 4:3 picture (240..1680) on both sides of VRAM
// column 160, and one in each bar.
struct Point {
  int x, y;
};
constexpr Point kLeft{600, 540}, kRight{1320, 540};
const std::vector<Point> kProbes{{300, 100}, kLeft, {900, 1000}, {1000, 100}, kRight, {1600, 1000}, {100, 540},
                                 {1800, 540}};

TEST_F(Present, BlendedPresentsShowTheNewestPictureAndAreNeverSkipped) {
  fill(0, 0, 160, 240, 0x0000FF);
  const Picture plain = shot();
  ASSERT_EQ(plain.h, 1080);
  while (shot().h != 0) {
  }  // forced presents run out
  BlendingOn on;
  uint64_t skipped = 0, drawn = 0;
  present_probe_take(&skipped, &drawn, nullptr, nullptr);
  for (int frame = 0; frame < 3; ++frame) {
    const Picture blended = shot();
    ASSERT_EQ(blended.h, 1080) << "frame " << frame;
    for (const Point& at : kProbes)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(blended.at(at.x, at.y)[c], plain.at(at.x, at.y)[c]) << at.x << "," << at.y;
  }
  present_probe_take(&skipped, &drawn, nullptr, nullptr);
  EXPECT_EQ(skipped, 0u);
  EXPECT_EQ(drawn, 3u);

  framegen_set_blend_hold(1);  // held, an unchanged picture is skipped again
  EXPECT_EQ(shot().h, 0);
}

struct BlendCase {
  const char* name;
  int32_t kind;
  float alpha;
  int left, right;  // grey levels of the mix
};

// Previous picture: grey 128 left, black right; current: grey 136 left (a
// small change), 248 right (a large one).
TEST_F(Present, BlendMixesThePreviousAndCurrentCapture) {
  const BlendCase cases[] = {
      {"linear, half way", 0, 0.5f, 132, 124},
      {"linear, a quarter", 0, 0.25f, 130, 62},
      {"change-adaptive snaps a large change back before half way", 1, 0.25f, 130, 0},
      {"change-adaptive snaps it forward after half way", 1, 0.75f, 134, 248},
      {"alpha outside 0..1 is clamped", 0, 7.0f, 136, 248},
  };
  BlendingOn on;
  fill(0, 0, 160, 240, 0x808080);
  fill(160, 0, 160, 240, 0x000000);
  ASSERT_EQ(shot().h, 1080);
  fill(0, 0, 160, 240, 0x888888);
  fill(160, 0, 160, 240, 0xF8F8F8);
  const Picture current = shot();
  ASSERT_EQ(current.h, 1080);
  EXPECT_EQ(current.grey(kLeft.x, kLeft.y), 136);
  EXPECT_EQ(current.grey(kRight.x, kRight.y), 248);
  uint32_t previous = 0, newest = 0;
  ASSERT_EQ(gl_temporal_frames(&previous, &newest), 1);
  ASSERT_NE(previous, newest);
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t drew = 0;
    const Picture mixed = shot_of([&] { drew = gl_present_temporal_blend(previous, newest, c.alpha, c.kind); });
    ASSERT_EQ(drew, 1);
    ASSERT_EQ(mixed.h, 1080);
    EXPECT_NEAR(mixed.grey(kLeft.x, kLeft.y), c.left, 1);
    EXPECT_NEAR(mixed.grey(kRight.x, kRight.y), c.right, 1);
    EXPECT_EQ(mixed.grey(100, 540), 0);  // the bars stay black
  }
}

// What empties the ring, and what the blend draw refuses.
TEST_F(Present, BlendHistoryStartsAgainAfterAnyOtherPresent) {
  uint32_t previous = 0, newest = 0;
  EXPECT_EQ(gl_temporal_frames(&previous, &newest), 0);
  EXPECT_EQ(gl_present_temporal_blend(0, 0, 0.5f, 0), 0);  // blending off
  BlendingOn on;
  EXPECT_EQ(gl_present_temporal_blend(0, 0, 0.5f, 0), 0);  // nothing captured
  ASSERT_EQ(shot().h, 1080);
  ASSERT_EQ(gl_temporal_frames(&previous, &newest), 1);
  EXPECT_EQ(previous, newest);  // one capture blends with itself

  const uint32_t pixel = 0xFF00FF00;
  struct Ending {
    const char* name;
    void (*run)(const uint32_t* pixel);
  };
  const Ending endings[] = {
      {"a CPU image", [](const uint32_t* p) { present(p, 1, 1, 0, 1, 0); }},
      {"a blank frame", [](const uint32_t*) { present_blank(); }},
      {"the shell holding blending", [](const uint32_t*) { framegen_set_blend_hold(1); }},
      {"a forgotten present history", [](const uint32_t*) { invalidate_present(); }},
      {"another guest rate", [](const uint32_t*) { set_interpolation(1, 60.0, 0.0, 50.0, 0); }},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    framegen_set_blend_hold(0);
    set_interpolation(1, 60.0, 0.0, 60.0, 0);
    fill(0, 0, 8, 8, 0xFFFFFF);  // something new to present
    ASSERT_EQ(shot().h, 1080);
    ASSERT_EQ(gl_temporal_frames(&previous, &newest), 1);
    e.run(&pixel);
    EXPECT_EQ(gl_temporal_frames(&previous, &newest), 0);
  }
}

// A blended present keeps the displayed region itself, so hold-last fits it
// to the aspect in force then; the window image would keep the old bars.
TEST_F(Present, HoldLastRedrawsTheSourceRegionABlendedPresentKept) {
  fill(0, 0, 160, 240, 0x0000FF);
  {
    BlendingOn on;
    ASSERT_EQ(shot().h, 1080);
  }
  fill(0, 0, 1024, 512, 0xFFFFFF);  // the held picture does not read video memory
  set_display_aspect(16, 9);
  const Picture held = shot_of([] { EXPECT_EQ(present_hold_last(), 1); });
  set_display_aspect(4, 3);
  ASSERT_EQ(held.h, 1080);
  EXPECT_EQ(held.at(100, 540)[0], 248);  // red where the 4:3 picture had its left bar
  EXPECT_EQ(held.at(100, 540)[1], 0);
  EXPECT_EQ(held.grey(1800, 540), 128);

  // The hold captured the window again: a second one shows the same.
  const Picture again = shot_of([] { EXPECT_EQ(present_hold_last(), 1); });
  EXPECT_EQ(again.rgb, held.rgb);
}

// The timing counters run only while dynamic resolution is asked for.
TEST_F(Present, PresentTimingCountsBlendDrawsAndSwapsWhileDynamicResolutionIsAsked) {
  BlendingOn on;
  PresentTiming before{}, after{};
  gl_get_present_timing(&before);
  ASSERT_EQ(shot().h, 1080);
  gl_get_present_timing(&after);
  EXPECT_EQ(after.blend_draw_count, before.blend_draw_count);
  EXPECT_EQ(after.swap_count, before.swap_count);

  set_dynamic_resolution(1);
  fill(0, 0, 8, 8, 0xFFFFFF);
  ASSERT_EQ(shot().h, 1080);
  set_dynamic_resolution(0);
  gl_get_present_timing(&after);
  EXPECT_EQ(after.blend_draw_count, before.blend_draw_count + 1);
  EXPECT_EQ(after.swap_count, before.swap_count + 1);
  EXPECT_GT(after.blend_draw_ns, before.blend_draw_ns);
  EXPECT_GE(after.blend_draw_ns - before.blend_draw_ns, after.swap_ns - before.swap_ns);  // the swap is inside
}

struct AspectCase {
  const char* name;
  int32_t w, h, fixed_aspect;
  const char* fill_screen;
  const char* output_aspect;
  int32_t display_num, display_den;
  int32_t out_w, out_h;
};

TEST_F(Present, OutputAspectSizeFitsLargeImagesIntoTheWindow) {
  int32_t w = 0, h = 0;
  gl_output_aspect_size(4096, 1920, 1, &w, &h);  // a device without windows keeps every size
  EXPECT_EQ(w, 4096);
  EXPECT_EQ(h, 1920);

  ScopedEnv windows("PSX_GL_HIRES_WINDOW", "1");
  stop();
  start(2);
  ASSERT_EQ(gl_high_resolution_windows(), 1);
  const AspectCase cases[] = {
      {"smaller than the fitted rectangle", 640, 480, 1, "0", nullptr, 4, 3, 640, 480},
      {"4:3 inside 1920x1080", 4096, 1920, 1, "0", nullptr, 4, 3, 1440, 1080},
      {"the output aspect wins", 4096, 1920, 1, "0", "21:9", 4, 3, 1920, 822},
      {"fill takes the window", 4096, 1920, 1, "1", nullptr, 4, 3, 1920, 1080},
      {"display aspect for a picture not fixed", 4096, 1920, 0, "0", nullptr, 16, 9, 1920, 1080},
      {"a fixed picture ignores the display aspect", 4096, 1920, 1, "0", nullptr, 16, 9, 1440, 1080},
      {"a tall window fits the width", 1000, 4000, 0, "0", nullptr, 1, 2, 540, 1080},
  };
  for (const AspectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv fill("PS1_CALVANE_FILL_SCREEN", c.fill_screen);
    ScopedEnv output("PS1_CALVANE_OUTPUT_ASPECT", c.output_aspect);
    set_display_aspect(c.display_num, c.display_den);
    gl_output_aspect_size(c.w, c.h, c.fixed_aspect, &w, &h);
    EXPECT_EQ(w, c.out_w);
    EXPECT_EQ(h, c.out_h);
  }
  set_display_aspect(4, 3);
}

}  // namespace
