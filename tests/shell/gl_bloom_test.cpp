// Bloom sources: primitives mark stencil bit 1 while an effect reads the
// mask, and the post-processing chain turns those marks into its "mask" input.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "gpu/backend.h"
#include "render_gl/gl_state.h"
#include "shell/present_shot.h"
#include "shell/subsystem_hooks.h"
#include "stb_image.h"
#include "tests/platform/scratch.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

constexpr uint32_t kGrey = 0x4210;
constexpr int kPage15 = 8 | 2 << 7;  // 15-bit texels at (512, 0)

class GlBloom : public GlOpsTest {
 public:
  // The shell serves the shots one case takes of the window.
  void SetUp() override {
    shell_install_hooks();
    GlOpsTest::SetUp();
  }
  void TearDown() override {
    set_bloom(0.0f);
    post_shader(nullptr);
    GlOpsTest::TearDown();
  }
  // Stencil bits 0 and 1 of the video-memory surface at a native pixel.
  static int stencil_at(int x, int y) {
    flush_cpu_uploads();
    uint8_t value = 0;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_objects.surface_fbo);
    gl.ReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return value & 3;
  }
  void texels(uint16_t value) {
    const std::vector<uint16_t> pixels(16 * 16, value);
    ops->upload(512, 0, 16, 16, pixels.data());
  }
  void additive_rect(int x, int y, int w, int h) {
    ops->set_semi_transparency(1, 1);
    ops->draw_rect(x, y, w, h, kGrey);
    ops->set_semi_transparency(0, 0);
  }
  void precise_triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
    ops->set_precise_vertices(1, x0 << 16, y0 << 16, x1 << 16, y1 << 16, x2 << 16, y2 << 16);
    ops->set_depth_z(1, 2000.0f, 2000.0f, 2000.0f);
  }
};

// Each case draws over (100..131, 100..131), cleared by a fill and, when
// premarked, marked by an additive rectangle first; the stencil is read at
// (110, 110): bit 0 the mask bit, bit 1 the bloom mark.
TEST_F(GlBloom, PrimitivesMarkAndClearBloomSources) {
  using Draw = std::function<void(GlBloom&)>;
  struct Case {
    const char* name;
    bool bloom, premarked;
    Draw draw;
    int stencil;
  };
  const Draw additive = [](GlBloom& t) { t.additive_rect(100, 100, 32, 32); };
  const auto flat_mode = [](int mode) -> Draw {
    return [mode](GlBloom& t) {
      t.ops->set_semi_transparency(1, mode);
      t.ops->draw_rect(100, 100, 32, 32, kGrey);
    };
  };
  const auto sprite = [](int semi, uint16_t texel) -> Draw {
    return [semi, texel](GlBloom& t) {
      t.texels(texel);
      t.ops->set_semi_transparency(semi >= 0, std::max(semi, 0));
      t.ops->draw_sprite(100, 100, 16, 16, 0, 0, 0, 0, kPage15 | uint32_t(std::max(semi, 0)) << 5);
      t.ops->draw_sprite(116, 100, 16, 16, 0, 0, 0, 0, kPage15 | uint32_t(std::max(semi, 0)) << 5);
      t.ops->draw_sprite(100, 116, 16, 16, 0, 0, 0, 0, kPage15 | uint32_t(std::max(semi, 0)) << 5);
    };
  };
  const Case cases[] = {
      {"additive flat marks", true, false, additive, 2},
      {"quarter-add flat marks", true, false, flat_mode(3), 2},
      {"average flat marks nothing", true, false, flat_mode(0), 0},
      {"average flat keeps an earlier mark", true, true, flat_mode(0), 2},
      {"subtractive flat keeps an earlier mark", true, true, flat_mode(2), 2},
      {"opaque flat clears", true, true, [](GlBloom& t) { t.ops->draw_rect(100, 100, 32, 32, kGrey); }, 0},
      {"opaque 3D flat triangle marks", true, false,
       [](GlBloom& t) {
         t.precise_triangle(100, 100, 140, 100, 100, 140);
         t.ops->draw_flat_triangle(100, 100, 140, 100, 100, 140, kGrey);
       },
       2},
      {"opaque sprite clears", true, true, sprite(-1, 0x001F), 0},
      {"additive sprite marks its STP texels", true, false, sprite(1, 0x801F), 2},
      {"additive sprite leaves opaque texels", true, false, sprite(1, 0x001F), 0},
      {"average sprite marks nothing", true, false, sprite(0, 0x801F), 0},
      {"opaque 3D textured triangle marks", true, false,
       [](GlBloom& t) {
         t.texels(0x001F);
         t.precise_triangle(100, 100, 140, 100, 100, 140);
         t.ops->draw_textured_triangle(100, 100, 0, 0, 140, 100, 15, 0, 100, 140, 0, 15, 0, 0, kPage15);
       },
       2},
      {"the mask bit stays beside the mark", true, false,
       [](GlBloom& t) {
         t.ops->set_mask_bits(1, 0);
         t.additive_rect(100, 100, 32, 32);
         t.ops->set_mask_bits(0, 0);
       },
       3},
      {"no marks without bloom", false, false, additive, 0},
  };
  for (const Case& c : cases) {
    set_bloom(c.bloom ? 1.0f : 0.0f);
    ops->fill(100, 100, 32, 32, 0);
    if (c.premarked) additive(*this);
    ASSERT_EQ(stencil_at(110, 110), c.premarked ? 2 : 0) << c.name;
    c.draw(*this);
    EXPECT_EQ(stencil_at(110, 110), c.stencil) << c.name;
    EXPECT_EQ(stencil_at(90, 90), 0) << c.name << ": outside the primitive";
  }
}

// Marks change no colour: a semi-transparent stream reads back the same words
// with bloom on as with it off.
TEST(GlBloomWords, MarkingLeavesVideoMemoryAlone) {
  const std::vector<uint32_t> stream = {
      0x02202020, GpuStream::xy(0, 0), GpuStream::xy(64, 64),            // grey fill
      0xE6000001,                                                        // set the mask bit
      0x62404040, GpuStream::xy(4, 4), GpuStream::xy(40, 20),            // mode 0 rectangle
      0xE1000020, 0x62804020, GpuStream::xy(10, 30), GpuStream::xy(30, 20),  // mode 1 rectangle
      0x20FF00FF, GpuStream::xy(0, 0), GpuStream::xy(50, 5), GpuStream::xy(5, 50)};
  const std::vector<uint16_t> plain = GpuStream::opengl(stream, 1);
  if (plain.empty()) GTEST_SKIP() << "no OpenGL 3.3 context here";
  set_bloom(1.0f);
  const std::vector<uint16_t> marked = GpuStream::opengl(stream, 1);
  set_bloom(0.0f);
  EXPECT_EQ(marked, plain);
}

// A preset that shows its mask input: white where the displayed picture was
// drawn additively (the top-left quarter), black elsewhere, upright.
TEST_F(GlBloom, TheChainReadsTheMarksAsItsMask) {
  ScratchDir dir;
  ScopedEnv fill_screen{"PS1_CALVANE_FILL_SCREEN", "0"};
  const std::filesystem::path preset = dir.path() / "mask.pfx";
  std::ofstream(preset) << "pfx 1\npass show\ninput u_mask mask\nshader mask.glsl\n";
  std::ofstream(dir.path() / "mask.glsl") << "void main() { o = vec4(texture(u_mask, v_uv).rrr, 1.0); }\n";
  EXPECT_EQ(post_shader(preset.c_str()), 1) << "the preset reads the mask: primitives mark";
  ops->fill(0, 0, 320, 240, 0);
  additive_rect(0, 0, 160, 120);
  const std::string path = (dir.path() / "shot.png").string();
  ASSERT_TRUE(shell_request_present_shot(path.c_str()));
  gl_present_display(0, 0, 320, 240, 0, 0);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  int w = 0, h = 0, channels = 0;
  stbi_uc* rgb = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 3);
  ASSERT_NE(rgb, nullptr);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 64);
  // The picture sits in rows 8..55 of the 64x64 window.
  auto red = [&](int x, int y) { return rgb[(y * w + x) * 3]; };
  EXPECT_EQ(red(10, 15), 255) << "top left: marked";
  EXPECT_EQ(red(50, 15), 0) << "top right";
  EXPECT_EQ(red(10, 45), 0) << "bottom left";
  EXPECT_EQ(red(50, 45), 0) << "bottom right";
  stbi_image_free(rgb);
}

TEST_F(GlBloom, AntiAliasingPassesAreCounted) {
  const uint64_t before = post_aa_stats();
  gl_post_aa(1);
  gl_present_display(0, 0, 320, 240, 0, 0);
  gl_post_aa(0);
  invalidate_present();
  gl_present_display(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(post_aa_stats(), before + 1);
}

TEST_F(GlBloom, BuiltInBloomRunsOnceMarksExist) {
  BloomDebugInfo before{};
  bloom_debug(-1.0f, 0.0f, 0.0f, &before);
  set_bloom(1.0f);
  ops->fill(0, 0, 320, 240, 0);
  additive_rect(0, 0, 160, 120);
  gl_present_display(0, 0, 320, 240, 0, 0);
  BloomDebugInfo after{};
  bloom_debug(-1.0f, 0.0f, 0.0f, &after);
  EXPECT_EQ(after.runs, before.runs + 1);
}

}  // namespace
