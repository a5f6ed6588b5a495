// Presents of a known video-memory picture into a 1920x1080 drawable, read
// back through present shots.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "present_fixture.h"
#include "render_gl/render_gl.h"
#include "shell/present_shot.h"
#include "stb_image.h"

namespace {

// A 4:3 picture on 1080 lines is 1440 columns wide, and (1920 - 1440) / 2 = 240 leaves bars on
// columns 0..239 and 1680..1919. Each side is probed on both sides of its edge, so a picture
// shifted or scaled by one column fails.
TEST_F(Present, PictureSitsBetweenBarsAtItsAspect) {
  const Picture p = shot();
  ASSERT_EQ(p.w, 1920);
  ASSERT_EQ(p.h, 1080);
  EXPECT_EQ(p.grey(239, 540), 0);
  EXPECT_EQ(p.grey(240, 540), 128);
  EXPECT_EQ(p.grey(1679, 0), 128);
  EXPECT_EQ(p.grey(1680, 1079), 0);
}

// 21:9 across 1920 columns gives 1920 x 9 / 21 = 822 whole lines, centred from line (1080 - 822) /
// 2 = 129 to 950. The variable is scoped to the first block, so the fill-screen half runs without
// it.
TEST_F(Present, OutputAspectAndFillScreen) {
  {
    ScopedEnv wide("PS1_CALVANE_OUTPUT_ASPECT", "21:9");
    const Picture p = shot();
    ASSERT_EQ(p.h, 1080);
    EXPECT_EQ(p.grey(960, 128), 0);
    EXPECT_EQ(p.grey(0, 129), 128);
    EXPECT_EQ(p.grey(1919, 950), 128);
    EXPECT_EQ(p.grey(960, 951), 0);
  }
  // A present of unchanged video memory can be skipped, and a skipped one yields a picture of
  // height 0. Invalidating makes sure that the next shot is drawn with the new setting.
  invalidate_present();
  ScopedEnv fill_on("PS1_CALVANE_FILL_SCREEN", "1");
  const Picture p = shot();
  ASSERT_EQ(p.h, 1080);
  EXPECT_EQ(p.grey(0, 0), 128);
  EXPECT_EQ(p.grey(1919, 1079), 128);
}

// Column 100 lies in the left bar (0..239) and column 960 in the picture, so one shot shows both
// that the artwork is drawn and that it stays out of the picture.
TEST_F(Present, BezelFillsTheBarsOnly) {
  // Artwork texels hold red in their lowest byte: 0xFF0000FF must come back as 255, 0, 0.
  const uint32_t red[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  ASSERT_EQ(set_bezel(red, 2, 2), 1);
  Picture p = shot();
  ASSERT_EQ(p.h, 1080);
  EXPECT_EQ(std::vector<int>(p.at(100, 540), p.at(100, 540) + 3), std::vector<int>({255, 0, 0}));
  EXPECT_EQ(std::vector<int>(p.at(960, 540), p.at(960, 540) + 3), std::vector<int>({128, 128, 128}));
  // A null image with zero size removes the artwork and still reports success; the bars then
  // return to black.
  EXPECT_EQ(set_bezel(nullptr, 0, 0), 1);
  invalidate_present();
  p = shot();
  EXPECT_EQ(p.grey(100, 540), 0);
}

TEST_F(Present, GammaAndTheSkipOfAnUnchangedPicture) {
  // Taking the probe also clears its counters, so this call drops whatever was counted before the
  // test.
  present_probe_take(nullptr, nullptr, nullptr, nullptr);
  Picture p = shot();
  ASSERT_EQ(p.h, 1080);
  // The loop ends at the first present that draws nothing, which is why exactly one skip is
  // counted below, however many forced presents came first.
  while (shot().h != 0) {
  }  // forced presents run out
  uint64_t skipped = 0, drawn = 0;
  present_probe_take(&skipped, &drawn, nullptr, nullptr);
  EXPECT_EQ(skipped, 1u);

  set_post_gamma(2.0f);
  p = shot();
  ASSERT_EQ(p.h, 1080);
  // The curve raises to 1 / gamma: 255 x (128 / 255)^(1/2) is about 180.7, hence 181 with one step
  // of tolerance.
  EXPECT_NEAR(p.grey(960, 540), 181, 1);
  EXPECT_EQ(shot().h, 1080);  // the second present after the change draws too
  EXPECT_EQ(shot().h, 0);
  present_probe_take(&skipped, &drawn, nullptr, nullptr);
  EXPECT_EQ(skipped, 1u);
  EXPECT_EQ(drawn, 2u);
  set_post_gamma(1.0f);
}

// Runs a working preset, then one whose shader cannot compile. The second must fall back to the
// plain picture and not keep the inverted one or turn black.
TEST_F(Present, UserPresetRunsOverThePicture) {
  const std::filesystem::path invert = dir.path() / "invert.pfx";
  std::ofstream(invert) << "pfx 1\npass invert\ninput u_tex source\n"
                        << "shader invert.glsl\n";
  // The shader names o, u_tex and v_uv without declaring them, so the renderer has to supply the
  // declarations. Inverting 128 gives 255 - 128 = 127.
  std::ofstream(dir.path() / "invert.glsl") << "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n";
  post_shader(invert.c_str());
  Picture p = shot();
  ASSERT_EQ(p.h, 1080);
  EXPECT_EQ(p.grey(960, 540), 127);
  EXPECT_EQ(p.grey(100, 540), 0);  // the bars are not the picture

  const std::filesystem::path broken = dir.path() / "broken.pfx";
  std::ofstream(broken) << "pfx 1\npass bad\nshader broken.glsl\n";
  std::ofstream(dir.path() / "broken.glsl") << "void main() { this is not a shader }\n";
  post_shader(broken.c_str());
  // Capture starts only after the preset is selected, so the message has to come from the presents
  // themselves. Two are forced, to show that the failed effect is not tried and reported again on
  // each one.
  testing::internal::CaptureStdout();
  invalidate_present();
  p = shot();
  invalidate_present();
  const Picture again = shot();
  const std::string out = testing::internal::GetCapturedStdout();
  // The effect is named by its path, cut to 31 characters.
  const std::string line =
      "varnlode: post effect '" + broken.string().substr(0, 31) + "' pass 'bad' did not compile; effect off";
  EXPECT_NE(out.find(line), std::string::npos) << out;
  // The first and the last occurrence are at the same place only if the line was printed once.
  EXPECT_EQ(out.find(line), out.rfind(line)) << "printed more than once";
  ASSERT_EQ(again.h, 1080);
  EXPECT_EQ(p.grey(960, 540), 128);
  EXPECT_EQ(again.grey(960, 540), 128);
  post_shader(nullptr);
}

TEST_F(Present, BloomOffChangesNothingAndFxaaOnlyTouchesEdges) {
  // The white block gives the picture hard edges of its own, 128 against 248, besides those at the
  // black bars.
  fill(100, 100, 100, 50, 0xFFFFFF);
  const Picture plain = shot();
  ASSERT_EQ(plain.h, 1080);
  set_bloom(0.0f);
  invalidate_present();
  EXPECT_EQ(shot().rgb, plain.rgb);

  // The pass counter is compared with its earlier value because reading it does not clear it. The
  // single forced present must add exactly one.
  const uint64_t aa_passes = post_aa_stats();
  gl_post_aa(1);
  invalidate_present();
  const Picture smoothed = shot();
  gl_post_aa(0);
  EXPECT_EQ(post_aa_stats(), aa_passes + 1);
  ASSERT_EQ(smoothed.h, 1080);
  // A pixel may change only where its neighbourhood holds a hard step.
  auto next_to_edge = [&](int x, int y) {
    // Takes the lowest and highest grey in the 5x5 square around the pixel, clamped at the
    // window's border. A spread of 64 counts as an edge: bar to picture is 128 and picture to
    // white block is 120, while a flat area gives 0.
    int lo = 255, hi = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int v = plain.grey(std::clamp(x + dx, 0, 1919), std::clamp(y + dy, 0, 1079));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    return hi - lo >= 64;
  };
  int changed = 0, away = 0;
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x)
      if (smoothed.grey(x, y) != plain.grey(x, y)) {
        ++changed;
        if (!next_to_edge(x, y)) ++away;
      }
  // Without this check a filter that did nothing would pass the next one.
  EXPECT_GT(changed, 0);
  EXPECT_EQ(away, 0);
}

}  // namespace

namespace {

// The held image must be the last one shown, not a fresh draw of video memory. Memory is therefore
// changed after the first shot, and the held picture must still equal that shot byte for byte.
TEST_F(Present, HoldLastShowsTheLastWindowImageAgain) {
  fill(0, 0, 160, 240, 0x0000FF);
  const Picture first = shot();
  ASSERT_EQ(first.h, 1080);
  // The present has consumed the earlier fill, so the displayed area counts as clean until
  // something is written to it again.
  EXPECT_EQ(present_rect_dirty(0, 0, 320, 240), 0);
  fill(0, 0, 8, 8, 0xFFFFFF);
  EXPECT_EQ(present_rect_dirty(0, 0, 320, 240), 1);
  // The 8x8 write at the origin must not mark a rectangle that starts at 16,16, so tracking is
  // finer than the whole picture. An empty rectangle is never dirty.
  EXPECT_EQ(present_rect_dirty(16, 16, 100, 100), 0);
  EXPECT_EQ(present_rect_dirty(0, 0, 0, 10), 0);

  const std::string path = (dir.path() / "held.png").string();
  ASSERT_TRUE(shell_request_present_shot(path.c_str()));
  ASSERT_EQ(present_hold_last(), 1);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  int w = 0, h = 0, channels = 0;
  stbi_uc* held = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 3);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(held, held + size_t(w) * h * 3), first.rgb);
  stbi_image_free(held);

  set_post_gamma(1.5f);  // a new curve drops the held image
  EXPECT_EQ(present_hold_last(), 0);
  set_post_gamma(1.0f);
}

}  // namespace

namespace {

// Each case gives the rectangle the picture should cover. The cropped one shows 160 of 320 columns
// at the usual size, 1440 x 160 / 320 = 720, and stays at the left edge instead of being centred.
TEST_F(Present, ShortCpuImagesKeepTheirProportionsAndCropsNarrow) {
  struct Case {
    const char* name;
    int height, crop;
    GlRect image;
  };
  // 176 lines of 240 on a 1080-line rectangle: 792 lines, centred.
  const Case cases[] = {
      {"176 lines", 176, 0, {240, 144, 1440, 792}},
      {"full height", 240, 0, {240, 0, 1440, 1080}},
      {"first 160 columns", 240, 160, {240, 0, 720, 1080}},
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> grey(size_t(320) * c.height, 0xFF808080);
    const std::string path = (dir.path() / (std::string(c.name) + ".png")).string();
    ASSERT_TRUE(shell_request_present_shot(path.c_str()));
    present(grey.data(), 320, c.height, 0, 0, c.crop);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    Picture p;
    int channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(bytes.data(), int(bytes.size()), &p.w, &p.h, &channels, 3);
    ASSERT_NE(decoded, nullptr) << c.name;
    p.rgb.assign(decoded, decoded + size_t(p.w) * p.h * 3);
    stbi_image_free(decoded);
    const GlRect& r = c.image;
    EXPECT_EQ(p.grey(r.x, r.y), 128) << c.name;
    EXPECT_EQ(p.grey(r.x + r.w - 1, r.y + r.h - 1), 128) << c.name;
    if (r.y > 0) {
      EXPECT_EQ(p.grey(r.x, r.y - 1), 0) << c.name;
    }
    EXPECT_EQ(p.grey(r.x - 1, r.y), 0) << c.name;
    if (r.x + r.w < 1920) {
      EXPECT_EQ(p.grey(r.x + r.w, r.y), 0) << c.name;
    }
  }
}

}  // namespace

namespace {

TEST_F(Present, DisplayCapturesAtTheInternalScale) {
  std::vector<uint32_t> out(size_t(320) * 240);
  // The stride is in bytes, so a row needs 320 x 4 = 1280. A shorter one is refused with 0;
  // success returns the number of pixels written.
  EXPECT_EQ(capture_display_hires(out.data(), 320 * 4 - 4, 0, 0, 320, 240), 0);  // stride one pixel short
  EXPECT_EQ(capture_display_hires(out.data(), 320 * 4, 0, 0, 320, 240), 320 * 240);
  EXPECT_EQ(out.front(), 0xFF808080u);
  EXPECT_EQ(out.back(), 0xFF808080u);
  int32_t w = 0, h = 0;
  // Clears the first capture so that its pixels cannot pass for the result of the second call.
  std::fill(out.begin(), out.end(), 0);
  EXPECT_EQ(read_display_hires(0, 0, 320, 240, out.data(), int32_t(out.size()), &w, &h), 320 * 240);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(out[size_t(239) * 320 + 319], 0xFF808080u);
  // The capacity is counted in pixels, and one too few makes the call return 0.
  EXPECT_EQ(read_display_hires(0, 0, 320, 240, out.data(), 320 * 240 - 1, nullptr, nullptr), 0);
}

}  // namespace

namespace {

TEST_F(Present, RaisedScaleAveragesItsFootprintWithinThePicture) {
  // The scale is set between shutdown and start-up, so the surface is created at 4x. The GL
  // renderer is deselected before its shutdown and selected again only once start-up has
  // succeeded.
  gpu_select_renderer(0);
  gl_shutdown();
  gl_set_scale(4);
  ASSERT_EQ(gl_startup(window()), 1);
  gpu_select_renderer(1);
  gpu_init();
  gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
  // Black all around the picture makes a leak visible: a footprint reaching past the edge would
  // pull the 128 and 248 expected at the corners down.
  fill(0, 0, 1024, 512, 0);
  fill(0, 0, 640, 480, 0x808080);
  fill(320, 0, 320, 480, 0xFFFFFF);
  // 4 x 640 surface columns into 1440 window columns: the area mean is used.
  const std::string path = (dir.path() / "4x.png").string();
  ASSERT_TRUE(shell_request_present_shot(path.c_str()));
  gl_present_display(0, 0, 640, 480, 0, 0);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  Picture p;
  int channels = 0;
  stbi_uc* decoded = stbi_load_from_memory(bytes.data(), int(bytes.size()), &p.w, &p.h, &channels, 3);
  ASSERT_NE(decoded, nullptr);
  p.rgb.assign(decoded, decoded + size_t(p.w) * p.h * 3);
  stbi_image_free(decoded);
  // Edges keep their colour: nothing outside the picture is averaged in.
  EXPECT_EQ(p.grey(240, 0), 128);
  EXPECT_EQ(p.grey(240, 1079), 128);
  EXPECT_EQ(p.grey(1679, 1079), 248);  // 5-bit white is stored as 31 x 8
  EXPECT_EQ(p.grey(900, 540), 128);
  EXPECT_EQ(p.grey(1000, 540), 248);
  // The halves meet at window column 240 + 1440 / 2 = 960.
  const int seam = p.grey(960, 540);  // the step between the halves is averaged
  EXPECT_GE(seam, 128);
  EXPECT_LE(seam, 248);
}

}  // namespace

namespace {

// A CPU picture of two greys, dark left of column 160 and light from it,
// through each movie filter: 320 columns into 1440 put the step at window
// column 960 and a source column every 4.5 window columns.
TEST_F(Present, EachMovieFilterShapesTheStepItsOwnWay) {
  std::vector<uint32_t> picture(size_t(320) * 240);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = i % 320 < 160 ? 0xFF404040u : 0xFFC0C0C0u;
  // Sets both the filter and the chroma switch for every shot, so no shot depends on what the one
  // before it left.
  auto shown = [&](uint32_t filter, int chroma) {
    set_fmv_filter(filter);
    fmv_chroma(chroma);
    return shot_of([&] { present(picture.data(), 320, 240, 1, 0, 0); });
  };
  const Picture nearest = shown(0, 0);
  ASSERT_EQ(nearest.w, 1920);
  EXPECT_EQ(nearest.grey(959, 540), 64);
  EXPECT_EQ(nearest.grey(960, 540), 192);
  // Bilinear blends between the texel centres either side (957.75..962.25).
  const Picture bilinear = shown(1, 0);
  // Column 955 has its centre at 955.5, before the blend begins. Column 958 lies (958.5 - 957.75)
  // / 4.5 = 1/6 into it, about 85, and column 961 lies 5/6 into it, about 171.
  EXPECT_EQ(bilinear.grey(955, 540), 64);
  EXPECT_GT(bilinear.grey(958, 540), 64);
  EXPECT_LT(bilinear.grey(961, 540), 192);
  // Sharp bilinear keeps the blend within the window column at the step.
  const Picture sharp = shown(2, 0);
  EXPECT_EQ(sharp.grey(958, 540), 64);
  EXPECT_EQ(sharp.grey(961, 540), 192);
  // Bicubic dips below the dark grey before the step.
  const Picture bicubic = shown(3, 0);
  // Column 955 is centred halfway between source columns 158 and 159. The four taps of a cubic
  // therefore reach light column 160, whose negative weight pulls the result below 64.
  EXPECT_LT(bicubic.grey(955, 540), 60);
  // The chroma step, only on 24-bit frames, carries blue from the right
  // half into the red column before the step (window columns 955..959).
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = i % 320 < 160 ? 0xFFFF0000u : 0xFF0000FFu;
  // CPU pictures hold red in bits 16 to 23, unlike bezel texels, so the left half is red. The
  // frame is not yet marked as 24-bit, so the chroma request must leave blue at 0.
  EXPECT_EQ(shown(0, 1).at(957, 540)[2], 0);
  present_d24(1);
  const Picture chroma = shown(0, 1);
  EXPECT_GT(chroma.at(957, 540)[2], 0);
  // Column 950 shows source column 157, two before the last red one, and the spread must not reach
  // that far.
  EXPECT_EQ(chroma.at(950, 540)[2], 0);
  // Only the 24-bit present counts as a chroma pass, not the earlier request.
  EXPECT_EQ(fmv_chroma_stats(), 1u);
  present_d24(0);
  fmv_chroma(0);
  set_fmv_filter(0);
}

}  // namespace
