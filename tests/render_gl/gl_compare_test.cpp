// The OpenGL renderer against the software rasteriser: the same GP0 streams
// through both, compared word by word after a VRAM-to-CPU read-back.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_fixture.h"
#include "gl_streams.h"

using namespace gl_streams;

namespace {

class GlCompare : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!GlDevice::start(GetParam())) GTEST_SKIP() << "no OpenGL 3.3 context here";
    gl_dithering(0);
  }
  void TearDown() override {
    gpu_select_renderer(0);
    gl_shutdown();
    gl_dithering(1);
  }
};

std::vector<uint16_t> software(const Words& words) {
  GpuStream::reset(0);
  GpuStream::gp0(words);
  return GpuStream::read_back();
}

std::vector<uint16_t> opengl(const Words& words) {
  GpuStream::reset(1);
  GpuStream::gp0(words);
  return GpuStream::read_back();
}

TEST_P(GlCompare, ExactStreamsMatchTheSoftwareRasteriser) {
  for (const StreamCase& c : exact_cases()) {
    const std::vector<uint16_t> want = software(c.words);
    const std::vector<uint16_t> got = opengl(c.words);
    int differing = 0, first = -1;
    for (size_t i = 0; i < want.size(); ++i) {
      const uint16_t mask = c.texel_stp_stored ? 0x7FFF : 0xFFFF;
      if ((want[i] & mask) != (got[i] & mask)) {
        if (first < 0) first = int(i);
        ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << c.name << ": first at (" << first % 1024 << "," << first / 1024
                            << ") software " << std::hex << (first >= 0 ? want[size_t(first)] : 0)
                            << " opengl " << (first >= 0 ? got[size_t(first)] : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlCompare, ::testing::Values(1, 4));

}  // namespace

namespace {

TEST(GlStartup, FourTimesPrintsTheContextAndReadyLines) {
  testing::internal::CaptureStdout();
  const bool started = GlDevice::start(4);
  const std::string out = testing::internal::GetCapturedStdout();
  if (!started) GTEST_SKIP() << "no OpenGL 3.3 context here";
  EXPECT_NE(out.find("varnlode: OpenGL context created ("), std::string::npos);
  EXPECT_NE(
      out.find("varnlode: GL GPU pipeline ready (internal scale 4x, mask-bit stencil, texture window, GPU "
               "copy/upload)\n"),
      std::string::npos);
  EXPECT_NE(out.find("varnlode: GL textured batching = LLE\n"), std::string::npos);
  gl_shutdown();
}

// Under a 2048 texture limit 4x does not fit as a full surface: video memory
// stays at 1x and reads back exactly the software words.
TEST(GlStartup, TextureLimitTakesHighResolutionWindows) {
  setenv("PSX_GL_MAX_DIM", "2048", 1);
  testing::internal::CaptureStdout();
  const bool started = GlDevice::start(4);
  const std::string out = testing::internal::GetCapturedStdout();
  unsetenv("PSX_GL_MAX_DIM");
  if (!started) GTEST_SKIP() << "no OpenGL 3.3 context here";
  EXPECT_NE(out.find("keeping VRAM at 1x and the displayed area at 4x (high-resolution window)"),
            std::string::npos);
  EXPECT_EQ(gl_high_resolution_windows(), 1);
  EXPECT_EQ(gl_surface_scale(), 1);
  uint32_t pixel[16];
  EXPECT_EQ(gl_read_scaled_vram(0, 0, 1, 1, pixel, 16, 16, nullptr, nullptr), 0);
  for (const StreamCase& c : exact_cases()) {
    const std::vector<uint16_t> want = software(c.words);
    const std::vector<uint16_t> got = opengl(c.words);
    const uint16_t mask = c.texel_stp_stored ? 0x7FFF : 0xFFFF;
    int differing = 0;
    for (size_t i = 0; i < want.size(); ++i) differing += (want[i] & mask) != (got[i] & mask);
    EXPECT_EQ(differing, 0) << c.name;
  }
  gpu_select_renderer(0);
  gl_shutdown();
}

// The same streams with two windows holding all of video memory at 4x:
// batches are queued and replayed into them, fills clear them, uploads and
// copies refresh them, mask checks rebuild their stencil. The surface still
// reads back the 1x words, and each window's 4x4 blocks start with them.
TEST(GlStartup, HighResolutionWindowsReplayTheExactStreams) {
  setenv("PSX_GL_MAX_DIM", "2048", 1);
  const bool started = GlDevice::start(4);
  unsetenv("PSX_GL_MAX_DIM");
  if (!started) GTEST_SKIP() << "no OpenGL 3.3 context here";
  std::vector<uint32_t> window_pixels(2048 * 2048);
  for (const StreamCase& c : exact_cases()) {
    const std::vector<uint16_t> want = software(c.words);
    GpuStream::reset(1);
    ASSERT_NE(gl_hires_window_for(0, 512), nullptr);
    ASSERT_NE(gl_hires_window_for(512, 1024), nullptr);
    GpuStream::gp0(c.words);
    const std::vector<uint16_t> got = GpuStream::read_back();
    const uint16_t mask = c.texel_stp_stored ? 0x7FFF : 0xFFFF;
    int differing = 0;
    for (size_t i = 0; i < want.size(); ++i) differing += (want[i] & mask) != (got[i] & mask);
    EXPECT_EQ(differing, 0) << c.name;
    int block_differing = 0, first = -1;
    for (int half = 0; half < 2; ++half) {
      ASSERT_EQ(gl_read_scaled_vram(half * 512, 0, 512, 512, window_pixels.data(), 2048 * 4,
                                    int32_t(window_pixels.size()), nullptr, nullptr),
                2048 * 2048)
          << c.name;
      for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
          const uint32_t p = window_pixels[size_t(y * 4 * 2048 + x * 4)];
          const uint16_t word = uint16_t((p >> 19 & 31) | (p >> 11 & 31) << 5 | (p >> 3 & 31) << 10);
          const size_t at = size_t(y * 1024 + half * 512 + x);
          if (word != (want[at] & 0x7FFF)) {
            if (first < 0) first = int(at);
            ++block_differing;
          }
        }
    }
    EXPECT_EQ(block_differing, 0) << c.name << ": first at (" << first % 1024 << "," << first / 1024 << ") want " << std::hex << (first >= 0 ? want[size_t(first)] : 0);
  }
  gpu_select_renderer(0);
  gl_shutdown();
}

// Each surface row of a slanted edge ends within one surface pixel of the
// exact edge. Surface pixel (X, Y) samples native (X/4, Y/4) plus the 1/64
// pixel every scale shares, so each block's top-left sample sits where the
// 1x sample sits.
TEST(GlStartup, FourTimesRowsFollowTheExactHypotenuse) {
  if (!GlDevice::start(4)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  GpuStream::reset(1);
  GpuStream::gp0({0x20FFFFFF, GpuStream::xy(0, 0), GpuStream::xy(200, 0), GpuStream::xy(0, 67)});
  std::vector<uint32_t> out(804 * 268);
  ASSERT_EQ(gl_read_scaled_vram(0, 0, 201, 67, out.data(), 804 * 4, int32_t(out.size()), nullptr, nullptr),
            804 * 268);
  for (int r = 0; r < 268; ++r) {
    int end = 0;
    while (end < 804 && (out[size_t(r * 804 + end)] & 0xFFFFFF) != 0) ++end;
    const double exact = 4.0 * 200.0 * (1.0 - (r / 4.0 + 1.0 / 64.0) / 67.0) - 1.0 / 16.0;
    EXPECT_LE(std::abs(end - exact), 1.0) << "row " << r;
  }
  gpu_select_renderer(0);
  gl_shutdown();
}

}  // namespace

namespace {

// gl_compare on a stream of fills, uploads, raw sprites of each depth,
// semi-transparent rectangles, mask set and check, and copies and uploads
// across the VRAM edges.
TEST(GlCompareTool, NoDifferingPixelsAtScalesOneAndFour) {
  if (!GlDevice::start(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  gl_shutdown();
  const Words raw_sprites = {0xE1000000 | texpage(512, 0),
                             0x65000000,
                             GpuStream::xy(100, 100),
                             uint32_t(480 << 6) << 16,
                             0x00300040,
                             0xE1000000 | texpage(576, 1),
                             0x65000000,
                             GpuStream::xy(200, 100),
                             uint32_t(481 << 6) << 16 | 0x0400,
                             0x00400030,
                             0xE1000000 | texpage(640, 2),
                             0x65000000,
                             GpuStream::xy(300, 100),
                             0,
                             0x00400040};
  Words semi;
  for (uint32_t mode = 0; mode < 4; ++mode)
    for (uint32_t w :
         {0xE1000000 | mode << 5, 0x62C08040u, GpuStream::xy(20 + 70 * int(mode), 300), 0x00300030u})
      semi.push_back(w);
  // The file sets its own drawing area: the tool runs the words as they are.
  const Words draw_area = {0xE3000000, 0xE4000000 | 511u << 10 | 1023u};
  const Words stream = join({draw_area,
                             {0x02306090, GpuStream::xy(0, 250), 0x00800200},
                             textures(false),
                             raw_sprites,
                             semi,
                             {0xE6000001, 0x60007C00, GpuStream::xy(16, 400), 0x00200020, 0xE6000002,
                              0x6000FFFF, GpuStream::xy(8, 392), 0x00400040, 0xE6000000},
                             {0x80000000, GpuStream::xy(1016, 0), GpuStream::xy(100, 450), 0x00080010},
                             {0x80000000, GpuStream::xy(0, 504), GpuStream::xy(1020, 300), 0x00100020},
                             {0xA0000000, GpuStream::xy(1022, 510), 0x00040004, 0x80011234, 0x7FFF0421,
                              0x00010002, 0x03E07C00, 0x11112222, 0x33334444, 0x55556666, 0x77778888}});
  const std::string path = "gl_compare_stream.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (uint32_t w : stream) {
    const uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    std::fwrite(b, 1, 4, f);
  }
  std::fclose(f);
  // Threaded, the tool also prints the render thread's statistics before it
  // stops threaded rendering.
  for (const char* threaded : {"", " --threaded"})
    for (const char* scale : {"1", "4"}) {
      const std::string command =
          std::string(GL_COMPARE_TOOL) + " --scale " + scale + threaded + " " + path + " > out.txt";
      EXPECT_EQ(std::system(command.c_str()), 0) << scale << threaded;
      FILE* o = std::fopen("out.txt", "r");
      ASSERT_NE(o, nullptr);
      char line[4096] = {};
      std::string verdict, stats;
      while (std::fgets(line, sizeof line, o)) {
        if (!std::strncmp(line, "differing pixels:", 17)) verdict = line;
        if (!std::strncmp(line, "{\"active\":", 10)) stats = line;
      }
      std::fclose(o);
      EXPECT_EQ(verdict, "differing pixels: 0\n") << scale << threaded;
      if (*threaded) {
        EXPECT_EQ(stats.rfind("{\"active\":1,", 0), 0u) << stats;
        EXPECT_EQ(stats.find("\"records\":0,"), std::string::npos) << stats;
      } else {
        EXPECT_TRUE(stats.empty()) << stats;
      }
    }
  EXPECT_EQ(std::system((std::string(GL_COMPARE_TOOL) + " --scale 0 x > /dev/null 2>&1").c_str()), 2 << 8);
  EXPECT_EQ(std::system((std::string(GL_COMPARE_TOOL) + " missing.bin > /dev/null 2>&1").c_str()), 2 << 8);

  // A sprite of STP texels differs in bit 15: exit 1, a bounding box and
  // three pictures.
  f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (uint32_t w :
       join({draw_area,
             textures(),
             {0xE1000000 | texpage(640, 2), 0x65000000, GpuStream::xy(300, 100), 0, 0x00400040}})) {
    const uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    std::fwrite(b, 1, 4, f);
  }
  std::fclose(f);
  const std::string command = std::string(GL_COMPARE_TOOL) + " --png pictures " + path + " > out.txt";
  EXPECT_EQ(std::system(command.c_str()), 1 << 8);
  FILE* o = std::fopen("out.txt", "r");
  ASSERT_NE(o, nullptr);
  char line[256] = {};
  std::string verdict;
  while (std::fgets(line, sizeof line, o))
    if (!std::strncmp(line, "differing pixels:", 17)) verdict = line;
  std::fclose(o);
  EXPECT_NE(verdict.find(" (3"), std::string::npos) << verdict;
  for (const char* name : {"pictures_software.png", "pictures_opengl.png", "pictures_difference.png"}) {
    FILE* png = std::fopen(name, "rb");
    EXPECT_NE(png, nullptr) << name;
    if (png) std::fclose(png);
  }
}

}  // namespace
