// Streams where OpenGL and the software rasteriser may differ by a known
// amount, each case pinning its own tolerance.
#include <algorithm>
#include <cstdlib>

#include "gl_fixture.h"

namespace {

using Words = std::vector<uint32_t>;
using Picture = std::vector<uint16_t>;

int channel(uint16_t p, int c) { return (p >> (c * 5)) & 31; }

int colour_distance(uint16_t a, uint16_t b) {
  int d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(channel(a, c) - channel(b, c)));
  return d;
}

// Pixels drawn (differing from the background) in one picture and not the
// other, and the largest such count on one line.
struct Coverage {
  int total = 0, worst_line = 0;
};

Coverage coverage_difference(const Picture& a, const Picture& b, uint16_t background) {
  Coverage c;
  for (int y = 0; y < 512; ++y) {
    int line = 0;
    for (int x = 0; x < 1024; ++x) {
      const bool da = a[size_t(y * 1024 + x)] != background, db = b[size_t(y * 1024 + x)] != background;
      line += da != db;
    }
    c.total += line;
    c.worst_line = std::max(c.worst_line, line);
  }
  return c;
}

int worst_colour_difference(const Picture& a, const Picture& b, uint16_t background) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != background && b[i] != background) worst = std::max(worst, colour_distance(a[i], b[i]));
  return worst;
}

struct ToleranceCase {
  const char* name;
  Words words;
  int colour_steps;  // per channel, of 31
  int edge_pixels;   // coverage differences allowed per line
  int dithering;     // the renderer's dithering setting for the run
};

std::vector<ToleranceCase> cases() {
  const Words background = {0x02000000, GpuStream::xy(0, 0), 0x01000200};
  const auto with_bg = [&background](Words w) {
    w.insert(w.begin(), background.begin(), background.end());
    return w;
  };
  const Words texture = {0xA0000000, GpuStream::xy(640, 0), 0x00100010};
  Words tex = texture;
  for (int i = 0; i < 128; ++i)
    tex.push_back(uint32_t(0x1234 + i * 0x0421) | uint32_t(0x2345 + i * 0x0843) << 16 | 0x00010001u);
  Words modulated = tex;
  for (uint32_t w : {0xE1000000u | 10u | 2u << 7, 0x644080FFu, GpuStream::xy(100, 100), 0u, 0x00100010u})
    modulated.push_back(w);
  return {
      // The software rasteriser truncates twice (at the edge, then along the
      // span), so it strays up to two steps from the exact interpolation.
      {"gouraud_triangle",
       with_bg({0x30FF0000, GpuStream::xy(10, 10), 0x0000FF00, GpuStream::xy(200, 30), 0x000000FF,
                GpuStream::xy(60, 180)}),
       2, 2, 0},
      {"modulated_sprite", with_bg(modulated), 2, 0, 0},
      {"stacked_semi_layers",
       with_bg({0x02406080, GpuStream::xy(0, 0), 0x00400080, 0x62102030, GpuStream::xy(8, 8), 0x00300030,
                0x62506070, GpuStream::xy(16, 16), 0x00300030, 0x62203040, GpuStream::xy(24, 24),
                0x00300030}),
       2, 0, 0},
      {"dithered_shaded",
       // One colour at every corner: only the dither differs.
       with_bg({0xE1000200, 0x30F08010, GpuStream::xy(10, 10), 0x00F08010, GpuStream::xy(200, 30), 0x00F08010,
                GpuStream::xy(60, 180)}),
       1, 2, 1},
      {"slanted_flat_triangle",
       with_bg({0x20FFFFFF, GpuStream::xy(0, 0), GpuStream::xy(200, 0), GpuStream::xy(0, 67)}), 0, 1, 0},
  };
}

class GlTolerance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GlDevice::start(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
    gpu_select_renderer(0);
    gl_shutdown();
  }
};

TEST_F(GlTolerance, OneTimesScaleWithinEachCasesTolerance) {
  for (const ToleranceCase& c : cases()) {
    const Picture want = GpuStream::software(c.words);
    const Picture got = GpuStream::opengl(c.words, 1, c.dithering);
    ASSERT_FALSE(got.empty());
    const Coverage cov = coverage_difference(want, got, 0);
    EXPECT_LE(cov.worst_line, c.edge_pixels) << c.name;
    EXPECT_LE(worst_colour_difference(want, got, 0), c.colour_steps) << c.name;
    // The software path never dithers: a dithered run must show it.
    if (c.dithering) {
      EXPECT_NE(want, got) << c.name;
    }
  }
}

TEST_F(GlTolerance, FourTimesScaleReadsBackTheOneTimesWords) {
  for (const ToleranceCase& c : cases()) {
    const Picture one = GpuStream::opengl(c.words, 1, c.dithering);
    const Picture four = GpuStream::opengl(c.words, 4, c.dithering);
    ASSERT_FALSE(four.empty());
    EXPECT_EQ(coverage_difference(one, four, 0).total, 0) << c.name;
    EXPECT_LE(worst_colour_difference(one, four, 0), c.colour_steps > 0 ? 1 : 0) << c.name;
  }
}

// GL lines sample the diamond rule: each pixel lies within one pixel of the
// software line, and the counts differ by at most one.
TEST_F(GlTolerance, LinesWithinOnePixelOfTheSoftwareLine) {
  const Words lines[] = {{0x40FFFFFF, GpuStream::xy(10, 10), GpuStream::xy(300, 95)},
                         {0x40FFFFFF, GpuStream::xy(400, 300), GpuStream::xy(380, 20)},
                         {0x40FFFFFF, GpuStream::xy(50, 400), GpuStream::xy(250, 400)}};
  for (const Words& w : lines) {
    const Picture want = GpuStream::software(w);
    const Picture got = GpuStream::opengl(w, 1);
    ASSERT_FALSE(got.empty());
    int soft_count = 0, gl_count = 0, strays = 0;
    for (int y = 0; y < 512; ++y) {
      for (int x = 0; x < 1024; ++x) {
        soft_count += want[size_t(y * 1024 + x)] != 0;
        if (got[size_t(y * 1024 + x)] == 0) continue;
        ++gl_count;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) {
            const int nx = x + dx, ny = y + dy;
            near = nx >= 0 && ny >= 0 && nx < 1024 && ny < 512 && want[size_t(ny * 1024 + nx)] != 0;
          }
        strays += !near;
      }
    }
    EXPECT_EQ(strays, 0);
    EXPECT_LE(std::abs(soft_count - gl_count), 1);
  }
}

// A copy downward over its own source reads the old rows, as through a
// temporary; the software copy repeats the rows it has already written.
TEST_F(GlTolerance, OverlappingDownwardCopyReadsThroughATemporary) {
  Words setup;
  for (int row = 0; row < 16; ++row)
    for (uint32_t w :
         {0x02000000u | uint32_t(row * 0x0F0F0F + 0x102030) % 0xFFFFFF, GpuStream::xy(32, row), 0x00010010u})
      setup.push_back(w);
  const Picture before = GpuStream::software(setup);
  Words words = setup;
  for (uint32_t w : {0x80000000u, GpuStream::xy(32, 0), GpuStream::xy(32, 4), 0x00100010u})
    words.push_back(w);
  const Picture got = GpuStream::opengl(words, 1);
  ASSERT_FALSE(got.empty());
  for (int y = 0; y < 16; ++y)
    for (int x = 32; x < 48; ++x)
      EXPECT_EQ(got[size_t((y + 4) * 1024 + x)], before[size_t(y * 1024 + x)]) << x << "," << y;
}

}  // namespace
