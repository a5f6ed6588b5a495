// Native-wide surfaces through the backend table's wide operations, and the
// high-resolution window requests.
#include <cstdlib>
#include <string>
#include <tuple>

#include "gl_fixture.h"
#include "gpu/backend.h"
#include "gpu/widescreen/ws_tags.h"
#include "platform/platform.h"
#include "render_gl/gl_hires_windows.h"
#include "render_gl/gl_scratch.h"
#include "render_gl/gl_wide.h"

namespace {

constexpr uint32_t kRed = 0x001F, kBlue = 0x7C00;
constexpr uint32_t kRedArgb = 0xFFF80000u, kBlueArgb = 0xFF0000F8u;

class GlWide : public GlOpsTest {
 protected:
  void TearDown() override {
    if (ops) ops->wide_configure(0, 0);
    gl_backdrop_stretch_on = 1;
    set_wide_fast(1);
    GlOpsTest::TearDown();
  }
  // Rows 0..511 of the key's surface at scale 1, 640 wide.
  std::vector<uint32_t> read(int key) {
    std::vector<uint32_t> out(640 * 512, 0x12345678u);
    EXPECT_EQ(ops->render_wide_display(out.data(), 640 * 4, key, 0, 512), 640 * 512);
    return out;
  }
};

TEST_F(GlWide, ConfigureZeroDeletesTheSurfacesAndBeginFindsNoTarget) {
  ops->wide_configure(640, 64);
  ops->wide_begin(0);
  EXPECT_EQ(gl_wide.current, 0);
  ops->wide_configure(0, 0);
  EXPECT_EQ(gl_wide.width, 0);
  EXPECT_EQ(gl_wide.extension, 0);
  EXPECT_EQ(gl_wide.current, -1);
  EXPECT_EQ(gl_wide.surfaces[0].framebuffer, 0u);
  ops->wide_begin(0);
  EXPECT_EQ(gl_wide.current, -1);
}

// Shutting down forgets the plane, so the next start draws no wide copies
// until the game configures one again.
TEST_F(GlWide, ShutdownLeavesNoPlaneForTheNextStart) {
  ops->wide_configure(640, 64);
  ops->set_wide_clip(1, 8, 16, 16);
  ops->wide_begin(0);
  ASSERT_EQ(gl_wide.current, 0);
  gl_shutdown();
  EXPECT_EQ(gl_wide.width, 0);
  EXPECT_EQ(gl_wide.extension, 0);
  EXPECT_EQ(gl_wide.clip_enable, 0);
  EXPECT_EQ(gl_wide.current, -1);
  ASSERT_TRUE(GlDevice::start(1));
  ops = gl_select_ops();
  ops->wide_begin(0);
  EXPECT_EQ(gl_wide.current, -1);
  EXPECT_EQ(gl_wide.surfaces[0].framebuffer, 0u);
}

TEST_F(GlWide, AFifthKeyGetsNoSurface) {
  ops->wide_configure(640, 64);
  for (int key : {0, 320, 640, 100}) EXPECT_NE(gl_wide_surface_for_key(key), 0u) << key;
  EXPECT_EQ(gl_wide_surface_for_key(200), 0u);
  EXPECT_EQ(gl_wide_surface_for_key(320), gl_wide.surfaces[1].framebuffer);
}

TEST_F(GlWide, ClearsAndMarginFills) {
  struct Case {
    const char* name;
    int extension, flags;
    uint32_t left, centre, right;  // columns 10, 320, 630 after the fill
  };
  const Case cases[] = {
      {"both margins", 64, 3, kBlueArgb, kRedArgb, kBlueArgb},
      {"left margin", 64, 1, kBlueArgb, kRedArgb, kRedArgb},
      {"right margin", 64, 2, kRedArgb, kRedArgb, kBlueArgb},
      {"no extension fills nothing", 0, 3, kRedArgb, kRedArgb, kRedArgb},
  };
  for (const Case& c : cases) {
    ops->wide_configure(0, 0);
    ops->wide_configure(640, c.extension);
    set_wide_fast(0);
    ops->wide_begin(0);
    ops->wide_clear(0, 0, 512, kRed);
    ops->wide_fill_margins(0, 100, 20, kBlue, c.flags);
    const std::vector<uint32_t> px = read(0);
    EXPECT_EQ(px[110 * 640 + 10], c.left) << c.name;
    EXPECT_EQ(px[110 * 640 + 320], c.centre) << c.name;
    EXPECT_EQ(px[110 * 640 + 630], c.right) << c.name;
    EXPECT_EQ(px[99 * 640 + 10], kRedArgb) << c.name << ": rows outside the fill";
    EXPECT_EQ(px[120 * 640 + 630], kRedArgb) << c.name << ": rows outside the fill";
  }
}

TEST_F(GlWide, AKeyWithoutASurfaceReadsNothing) {
  ops->wide_configure(640, 64);
  std::vector<uint32_t> out(640 * 4, 7u);
  EXPECT_EQ(ops->render_wide_display(out.data(), 640 * 4, 320, 0, 4), 0);
  for (uint32_t p : out) EXPECT_EQ(p, 7u);
  int w = -1, h = -1;
  EXPECT_EQ(ops->wide_dump_full(out.data(), int(out.size()), &w, &h, 320), 0);
  EXPECT_EQ(w, -1);
}

// A triangle reaching left of the display buffer is drawn again into the
// margin; the band comes from video memory; with stretching off a batch
// inside the band is left to the display copy and marks nothing dirty.
TEST_F(GlWide, BatchesBeyondTheBandAreDrawnIntoTheMargin) {
  gl_backdrop_stretch_on = 0;
  ops->wide_configure(640, 64);
  ops->wide_begin(0);
  ops->wide_clear(0, 0, 512, 0);
  ops->draw_flat_triangle(100, 100, 140, 100, 100, 140, kBlue);
  ops->fill(0, 0, 1, 1, 0);  // flushes the batch
  const GlWideSurface& s = gl_wide.surfaces[gl_wide.current];
  EXPECT_LE(s.dirty_x1, s.dirty_x0) << "inside the band: nothing drawn twice";
  ops->draw_flat_triangle(-40, 10, 20, 10, -40, 50, kRed);
  ops->fill(0, 0, 1, 1, 0);
  // Queued for the wide surface until a read-out, unless PSX_GL_WIDE_QUEUE
  // begins with "0" (the second run of this file).
  const char* queue_setting = platform_env_text("PSX_GL_WIDE_QUEUE");
  EXPECT_EQ(gl_hires_queue_length(), queue_setting && queue_setting[0] == '0' ? 0 : 1);
  EXPECT_EQ(s.dirty_x0, 64 - 40 - 2);
  EXPECT_EQ(s.dirty_x1, 64 + 20 + 3);
  const std::vector<uint32_t> px = read(0);
  EXPECT_EQ(px[20 * 640 + 64 - 30], kRedArgb) << "margin column, VRAM x -30";
  EXPECT_EQ(px[20 * 640 + 20], 0xFF000000u) << "left of the triangle";
  EXPECT_EQ(px[12 * 640 + 64 + 5], kRedArgb) << "band column, VRAM x 5";
  EXPECT_EQ(px[110 * 640 + 64 + 105], kBlueArgb) << "band column, VRAM x 105";
}

TEST_F(GlWide, ActiveOnlyWithACurrentSurfaceAndTheGpuCopyInCharge) {
  EXPECT_EQ(gl_wide_surface_active(), 0) << "no wide surface";
  ops->wide_configure(640, 64);
  ops->wide_begin(0);
  EXPECT_EQ(gl_wide_surface_active(), 1);
  set_cpu_auth_dual(1);
  EXPECT_EQ(gl_wide_surface_active(), 0) << "dual raster";
  set_cpu_auth_dual(0);
  EXPECT_EQ(gl_wide_surface_active(), 1);
  ops->wide_end();
  EXPECT_EQ(gl_wide_surface_active(), 0) << "after the end";
}

// A rectangle spanning the display band is a backdrop: its colour fills its
// rows across the whole surface, margins included; a narrower one does not.
TEST_F(GlWide, BackdropRectanglesFillTheWholeWidth) {
  ops->wide_configure(640, 64);
  ops->wide_begin(0);
  ops->wide_clear(0, 0, 512, 0);
  ops->draw_rect(0, 100, 512, 20, kBlue);
  ops->draw_rect(10, 200, 500, 20, kBlue);
  std::vector<uint32_t> px = read(0);
  for (const auto& [x, y, blue] : {std::tuple{5, 110, true}, std::tuple{630, 110, true}, std::tuple{5, 99, false},
                                   std::tuple{630, 120, false}, std::tuple{5, 210, false}, std::tuple{630, 210, false}})
    EXPECT_EQ(px[size_t(y) * 640 + x], blue ? kBlueArgb : 0xFF000000u) << x << "," << y;
  EXPECT_EQ(GpuStream::read_back()[110 * 1024 + 100], kBlue) << "video memory has it too";
}

// A line batch goes to the wide surface at once; batches queued before it
// land first, so the line stays on top in the margin.
TEST_F(GlWide, LinesDrawnAtOnceLandAfterQueuedBatches) {
  gl_backdrop_stretch_on = 0;
  ops->wide_configure(640, 64);
  ops->wide_begin(0);
  ops->wide_clear(0, 0, 512, 0);
  ops->draw_flat_triangle(-60, 10, 0, 10, -60, 50, kRed);
  ops->draw_line(-50, 20, -10, 20, kBlue);
  ops->fill(900, 500, 1, 1, 0);  // flushes the batches
  EXPECT_EQ(read(0)[20 * 640 + 64 - 30], kBlueArgb) << "margin column, VRAM x -30";
}

// A projected triangle beyond the console's range is clipped where the wide
// surface ends, not at column 0, so its margin part is drawn there.
TEST_F(GlWide, ProjectedTrianglesReachTheMargins) {
  ops->wide_configure(640, 64);
  ops->wide_begin(0);
  ops->wide_clear(0, 0, 512, 0);
  GpuStream::gp0({0x020000FF, GpuStream::xy(640, 0), GpuStream::xy(64, 64)});  // red 15-bit texels
  const double g = 128.0 / 255.0;
  const ProjectedVertex corners[3] = {
      {-50, 10, 1, 0, 0, g, g, g}, {100, 10, 1, 50, 0, g, g, g}, {-50, 60, 1, 0, 50, g, g, g}};
  EXPECT_EQ(projected_oversize(corners, 0x10A, 0, 0, -1, 1, 0), 1);
  ops->fill(900, 500, 1, 1, 0);  // flushes the batch
  EXPECT_EQ(read(0)[20 * 640 + 64 - 30], kRedArgb) << "margin column, VRAM x -30";
}

TEST_F(GlWide, DirtyRectanglesClampAndIgnoreBadSlots) {
  ops->wide_configure(640, 64);
  gl_mark_wide_dirty(4, 0, 0, 10, 10);
  gl_mark_wide_dirty(0, -20, -5, 30, 40);
  gl_mark_wide_dirty(0, 600, 500, 700, 600);
  gl_mark_wide_dirty(1, 50, 50, 50, 60);
  const GlWideSurface& s = gl_wide.surfaces[0];
  EXPECT_EQ(s.dirty_x0, 0);
  EXPECT_EQ(s.dirty_y0, 0);
  EXPECT_EQ(s.dirty_x1, 640);
  EXPECT_EQ(s.dirty_y1, 512);
  EXPECT_LE(gl_wide.surfaces[1].dirty_x1, gl_wide.surfaces[1].dirty_x0);
}

// A batch marks where it lands after its stretch, two pixels beyond its
// vertices, in surface columns (VRAM x + the 64-column margin).
TEST_F(GlWide, DirtyRectangleFromVerticesFollowsTheStretch) {
  ops->wide_configure(640, 64);
  ops->wide_begin(0);
  ASSERT_EQ(gl_wide.current, 0);
  const FlatVertex flat[3] = {{10.5f, 20.2f, 0, 0, 0, 0}, {100.2f, 30.7f, 0, 0, 0, 0}, {50, 40, 0, 0, 0, 0}};
  struct Case {
    const char* name;
    float x_scale, x_centre;
    bool check_mask;
    int32_t count;
    int32_t x0, y0, x1, y1;  // all 0: nothing marked
  };
  const Case cases[] = {
      {"unstretched", 1.0f, 0.0f, false, 3, 72, 18, 168, 43},
      {"stretched by 1.25 about the band's centre", 1.25f, 256.0f, false, 3, 11, 18, 129, 43},
      {"a textured edge stretched by 2 beyond the band, clamped", -2.0f, 256.0f, false, 3, 0, 18, 168, 43},
      {"a masked batch keeps its exact stencil", 1.0f, 0.0f, true, 3, 0, 0, 0, 0},
      {"no vertices", 1.0f, 0.0f, false, 0, 0, 0, 0, 0},
  };
  GlWideSurface& surface = gl_wide.surfaces[0];
  for (const Case& c : cases) {
    surface.dirty_x0 = surface.dirty_x1 = surface.dirty_y0 = surface.dirty_y1 = 0;
    const GlPlacement at{0.0f, 64.0f, 320.0f, c.x_scale, c.x_centre};
    gl_mark_wide_dirty_from_vertices(&flat[0].x, c.count, sizeof(FlatVertex) / sizeof(float), at, c.check_mask);
    EXPECT_EQ(std::tie(surface.dirty_x0, surface.dirty_y0, surface.dirty_x1, surface.dirty_y1),
              std::tie(c.x0, c.y0, c.x1, c.y1))
        << c.name;
  }
  TexturedVertex textured[2] = {};
  textured[0].pos[0] = 300;
  textured[0].pos[1] = 5;
  textured[1].pos[0] = 310;
  textured[1].pos[1] = 510;
  surface.dirty_x0 = surface.dirty_x1 = surface.dirty_y0 = surface.dirty_y1 = 0;
  gl_mark_wide_dirty_from_vertices(&textured[0].pos[0], 2, sizeof(TexturedVertex) / sizeof(float),
                                   GlPlacement{0.0f, 64.0f, 320.0f}, false);
  EXPECT_EQ(std::make_tuple(surface.dirty_x0, surface.dirty_y0, surface.dirty_x1, surface.dirty_y1),
            std::make_tuple(362, 3, 377, 512))
      << "textured vertices, rows clamped to 512";
  ops->wide_configure(0, 0);
  gl_mark_wide_dirty_from_vertices(&flat[0].x, 3, sizeof(FlatVertex) / sizeof(float), GlPlacement{0.0f, 64.0f, 320.0f},
                                   false);
  EXPECT_EQ(gl_wide.surfaces[0].dirty_x1, 0) << "no current surface";
}

TEST_F(GlWide, AnUnchangedClipDoesNothing) {
  EXPECT_EQ(ops->set_wide_clip(0, 5, 6, 7), 0) << "disabled: all zero, as before";
  EXPECT_EQ(ops->set_wide_clip(1, 5, 6, 7), 1);
  EXPECT_EQ(ops->set_wide_clip(1, 5, 6, 7), 0);
  EXPECT_EQ(ops->set_wide_clip(0, 0, 0, 0), 1);
}

// Under a 2048 limit 4x keeps video memory at 1x and takes windows.
class GlWindowed : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PSX_GL_MAX_DIM", "2048", 1);
    testing::internal::CaptureStdout();
    started = GlDevice::start(4);
    startup = testing::internal::GetCapturedStdout();
    unsetenv("PSX_GL_MAX_DIM");
    if (!started) GTEST_SKIP() << "no OpenGL 3.3 context here";
    GpuStream::reset(1);
  }
  void TearDown() override {
    gpu_select_renderer(0);
    gl_shutdown();
  }
  bool started = false;
  std::string startup;
};

TEST_F(GlWindowed, WindowRequestsWidenMergeAndReuse) {
  EXPECT_NE(startup.find("varnlode: GL GPU pipeline ready (internal scale 4x windowed,"), std::string::npos);
  struct Case {
    int x0, x1;
    const char* line;  // printed by this request, null: none
    int count;
  };
  const Case cases[] = {
      {100, 300, "varnlode: GL high-resolution window x=[64,320) at 4x: 1024x2048 (16 MiB; 1 tile)\n", 1},
      {0, 512, "varnlode: GL high-resolution window x=[0,512) at 4x: 2048x2048 (32 MiB; 1 tile)\n", 1},
      {100, 300, nullptr, 1},
      {600, 1000, "varnlode: GL high-resolution window x=[576,1024) at 4x: 1792x2048 (28 MiB; 2 tiles)\n", 2},
      {500, 600, "varnlode: GL high-resolution window x=[448,640) at 4x: 768x2048 (12 MiB; 3 tiles)\n", 3},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    const GlHiresWindow* w = gl_hires_window_for(c.x0, c.x1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(w, nullptr) << c.x0;
    EXPECT_LE(w->x0, c.x0);
    EXPECT_GE(w->x1, c.x1);
    EXPECT_EQ(out, c.line ? c.line : "") << c.x0;
    EXPECT_EQ(gl_windows.count, c.count) << c.x0;
  }
  EXPECT_EQ(gl_hires_window_for(100, 300), &gl_windows.list[0]) << "the covering window, unchanged";
  EXPECT_EQ(gl_hires_window_for(-10, 0), nullptr);
}

TEST_F(GlWindowed, WideSurfacesBeyondTheLimitPresentFourByThree) {
  const RendererBackend* ops = gl_select_ops();
  ASSERT_NE(ops, nullptr);
  ops->wide_configure(640, 64);
  testing::internal::CaptureStdout();
  EXPECT_EQ(gl_wide_surface_for_key(0), 0u);
  EXPECT_EQ(gl_wide_surface_for_key(0), 0u);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "varnlode: GL native-wide surface 2560x2048 at 4x exceeds the GPU limit 2048; presenting 4:3\n");
  ops->wide_configure(0, 0);
}

}  // namespace

namespace {

// A copy inside a window keeps the window's detail: the slanted edge of a
// copied triangle matches the source surface pixel for surface pixel. A copy
// whose source no window holds takes the surface's 1x pixels.
TEST_F(GlWindowed, CopiesKeepTheWindowResolution) {
  ASSERT_NE(gl_hires_window_for(0, 512), nullptr);
  GpuStream::gp0({0x20FFFFFF, GpuStream::xy(0, 0), GpuStream::xy(40, 0), GpuStream::xy(0, 13),
                  0x80000000, GpuStream::xy(0, 0), GpuStream::xy(200, 100), 0x00100030});
  std::vector<uint32_t> source(160 * 64), copied(160 * 64);
  ASSERT_EQ(gl_read_scaled_vram(0, 0, 40, 16, source.data(), 160 * 4, int32_t(source.size()), nullptr, nullptr),
            160 * 64);
  ASSERT_EQ(gl_read_scaled_vram(200, 100, 40, 16, copied.data(), 160 * 4, int32_t(copied.size()), nullptr,
                                nullptr),
            160 * 64);
  int differing = 0;
  for (size_t i = 0; i < source.size(); ++i) differing += source[i] != copied[i];
  EXPECT_EQ(differing, 0);
  // The edge is finer than a native pixel: some 4x4 block is mixed.
  int mixed_blocks = 0;
  for (int by = 0; by < 16; ++by)
    for (int bx = 0; bx < 40; ++bx) {
      const uint32_t first = copied[size_t(by * 4 * 160 + bx * 4)];
      bool mixed = false;
      for (int k = 0; k < 16; ++k) mixed |= copied[size_t((by * 4 + k / 4) * 160 + bx * 4 + k % 4)] != first;
      mixed_blocks += mixed;
    }
  EXPECT_GT(mixed_blocks, 0);
}

}  // namespace

namespace {

TEST_F(GlWindowed, AScratchRefusalIsToldOnce) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(gl_ensure_scratch_size(4096, 10), 0);
  EXPECT_EQ(gl_ensure_scratch_size(4096, 10), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "varnlode: GL copy/stencil scratch 4096x512 refused (GPU limit 2048); kept at 1024x512\n");
  EXPECT_EQ(gl_ensure_scratch_size(64, 64), 1) << "what fits still works";
}

}  // namespace

namespace {

// Beside the windows a wide record is queued with the whole surface width:
// a triangle reaching into the left clip inset is drawn there too.
TEST_F(GlWindowed, QueuedWideRecordsKeepTheWholeWidth) {
  const RendererBackend* ops = gl_select_ops();
  ASSERT_NE(ops, nullptr);
  gl_backdrop_stretch_on = 0;
  ops->wide_configure(480, 64);
  ops->wide_begin(0);
  ASSERT_GE(gl_wide.current, 0);
  ops->wide_clear(0, 0, 512, 0);
  ops->set_wide_clip(1, 0, 40, 40);
  ops->draw_flat_triangle(-60, 10, 0, 10, -60, 50, kRed);
  ops->fill(900, 500, 1, 1, 0);  // flushes the batch
  EXPECT_GT(gl_hires_queue_length(), 0);
  std::vector<uint32_t> row(480 * 4 * 4);
  ASSERT_EQ(ops->render_wide_display(row.data(), 480 * 4 * 4, 0, 20, 1), 480 * 4 * 4);
  EXPECT_EQ(row[20 * 4 + 2], kRedArgb) << "wide column 20 (VRAM x -44), inside the clip inset";
  EXPECT_EQ(row[44 * 4 + 2], kRedArgb) << "wide column 44 (VRAM x -20)";
  EXPECT_EQ(row[52 * 4 + 2], 0xFF000000u) << "right of the triangle";
  EXPECT_EQ(row[2 * 4 + 2], 0xFF000000u) << "left of the triangle";
  ops->set_wide_clip(0, 0, 0, 0);
  ops->wide_configure(0, 0);
  gl_backdrop_stretch_on = 1;
}

}  // namespace

namespace {

// A rectangle of the window holding it, at 4x.
std::vector<uint32_t> window_pixels(int x, int y, int w, int h) {
  std::vector<uint32_t> out(size_t(w) * 4 * h * 4);
  EXPECT_EQ(gl_read_scaled_vram(x, y, w, h, out.data(), w * 16, int32_t(out.size()), nullptr, nullptr),
            int32_t(out.size()))
      << x << "," << y;
  return out;
}

// 4x4 blocks of a 4x read that are not one colour.
int mixed_blocks(const std::vector<uint32_t>& px, int w, int h) {
  int mixed = 0;
  for (int by = 0; by < h; ++by)
    for (int bx = 0; bx < w; ++bx) {
      const uint32_t first = px[size_t(by * 4 * w * 4 + bx * 4)];
      bool differs = false;
      for (int k = 0; k < 16; ++k) differs |= px[size_t((by * 4 + k / 4) * w * 4 + bx * 4 + k % 4)] != first;
      mixed += differs;
    }
  return mixed;
}

// Source columns a window holds keep its detail, the others arrive as 1x
// pixels: also when the source wraps at the right edge.
TEST_F(GlWindowed, CopiesTakeEachSourceColumnFromWhereItIsHeld) {
  ASSERT_NE(gl_hires_window_for(0, 512), nullptr);
  struct Case {
    const char* name;
    int sx, sy, dx, dy, w, h;
    int held_from, held_to;  // copy offsets whose source a window holds
    int edge_x;              // a triangle whose slanted edge crosses the held source
  };
  const Case cases[] = {
      {"source across the window's right edge", 480, 0, 100, 200, 60, 16, 0, 32, 470},
      {"source wrapping at column 1023", 1000, 0, 200, 300, 48, 16, 24, 48, 0},
  };
  for (const Case& c : cases) {
    GpuStream::gp0({0x02000000, GpuStream::xy(0, 0), GpuStream::xy(1024, 32)});
    GpuStream::gp0({0x20FFFFFF, GpuStream::xy(c.edge_x, 0), GpuStream::xy(c.edge_x + 90, 0),
                    GpuStream::xy(c.edge_x, 16)});
    const std::vector<uint32_t> held = window_pixels((c.sx + c.held_from) & 1023, c.sy, c.held_to - c.held_from, c.h);
    ASSERT_GT(mixed_blocks(held, c.held_to - c.held_from, c.h), 0) << c.name;
    GpuStream::gp0({0x80000000, GpuStream::xy(c.sx, c.sy), GpuStream::xy(c.dx, c.dy), GpuStream::xy(c.w, c.h)});
    EXPECT_EQ(window_pixels(c.dx + c.held_from, c.dy, c.held_to - c.held_from, c.h), held) << c.name;
    const int other_from = c.held_from == 0 ? c.held_to : 0, other_to = c.held_from == 0 ? c.w : c.held_from;
    EXPECT_EQ(mixed_blocks(window_pixels(c.dx + other_from, c.dy, other_to - other_from, c.h),
                           other_to - other_from, c.h),
              0)
        << c.name << ": columns no window holds come at 1x";
  }
}

// Wider than one strip (512 columns at 4x under a 2048 limit) and shifted
// right over itself: the strips run right to left, so every column reads
// the source as it was.
TEST_F(GlWindowed, OverlappingCopiesAcrossStripsReadTheOldSource) {
  ASSERT_NE(gl_hires_window_for(0, 512), nullptr);
  ASSERT_NE(gl_hires_window_for(512, 1024), nullptr);
  ASSERT_EQ(gl_windows.count, 2);
  GpuStream::gp0({0x2000FF00, GpuStream::xy(0, 50), GpuStream::xy(600, 50), GpuStream::xy(0, 80)});
  const std::vector<uint32_t> first = window_pixels(0, 50, 412, 30), second = window_pixels(412, 50, 100, 30),
                              third = window_pixels(512, 50, 88, 30);
  GpuStream::gp0({0x80000000, GpuStream::xy(0, 50), GpuStream::xy(100, 50), GpuStream::xy(600, 30)});
  EXPECT_EQ(window_pixels(100, 50, 412, 30), first);
  EXPECT_EQ(window_pixels(512, 50, 100, 30), second);
  EXPECT_EQ(window_pixels(612, 50, 88, 30), third);
}

}  // namespace

namespace {

// Stretch classes on a 640-wide surface with 64-column margins (band 512,
// centre 256): which of the left margin's columns 5, 40 and 60 a triangle
// reaches at row 12 once stretched (the band itself comes from video memory).
TEST_F(GlWide, BackdropClassesStretchIntoTheMargins) {
  struct Case {
    const char* name;
    int by_class, percent, edge_scale, left;  // the triangle spans left .. left + 160
    bool textured;
    bool red[3];  // columns 5, 40, 60
    int flat_backdrop = 0;
  };
  const Case cases[] = {
      {"edge rule: inside the band, automatic 640/512", 0, 0, 0, 40, false, {false, false, true}},
      {"edge rule: a set 200 percent", 0, 200, 0, 40, false, {true, true, true}},
      {"edge rule: 30 left of the band is not backdrop", 0, 0, 0, -30, false, {false, true, true}},
      {"classing: a plain polygon stays put", 1, 0, 0, 40, false, {false, false, false}},
      {"classing: a textured edge stretches beyond the band by 3", 1, 0, 300, 40, true, {true, true, true}},
      {"classing: a textured edge inside the stretched band stays", 1, 0, 300, 120, true, {false, false, false}},
      {"flat backdrop: a plain polygon stretches whatever its class", 1, 0, 0, 40, false, {false, false, true}, 1},
      {"flat backdrop: also beyond the edge rule's threshold", 0, 0, 0, -30, false, {true, true, true}, 1},
      {"flat backdrop: textured polygons keep their class", 1, 0, 0, 40, true, {false, false, false}, 1},
  };
  GpuStream::gp0({0x020000FF, GpuStream::xy(512, 0), GpuStream::xy(64, 64)});  // red 15-bit texels
  for (const Case& c : cases) {
    ops->wide_configure(0, 0);
    ops->wide_configure(640, 64);
    ops->wide_begin(0);
    ops->wide_clear(0, 0, 512, 0);
    gl_backdrop_by_class = c.by_class;
    gl_backdrop_stretch_pct = c.percent;
    gpu_ws_set_textured_edges(c.edge_scale > 0, c.edge_scale);
    gpu_ws_set_flat_backdrop(c.flat_backdrop);
    if (c.textured) {
      GpuStream::gp0({0x25000000, GpuStream::xy(c.left, 10), 0, GpuStream::xy(c.left + 160, 10), 0x1080000u | 20,
                      GpuStream::xy(c.left, 50), 20u << 8});
    } else {
      ops->draw_flat_triangle(c.left, 10, c.left + 160, 10, c.left, 50, kRed);
    }
    ops->fill(900, 500, 1, 1, 0);  // flushes the batch
    const std::vector<uint32_t> px = read(0);
    const int columns[3] = {5, 40, 60};
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(px[12 * 640 + columns[k]], c.red[k] ? kRedArgb : 0xFF000000u) << c.name << ", column " << columns[k];
  }
  gpu_ws_set_textured_edges(0, 0);
  gpu_ws_set_flat_backdrop(0);
  gl_backdrop_by_class = 1;
  gl_backdrop_stretch_pct = 0;
}

// Each display present takes the count of batches the frame drew stretched
// into a wide surface and starts a new one.
TEST_F(GlWide, PresentsTakeTheFramesStretchedBatches) {
  ops->wide_configure(640, 64);
  ops->wide_begin(0);
  gl_present_display(0, 0, 320, 240, 0, 0);  // the frame starts here
  gpu_ws_set_flat_backdrop(1);
  for (int k = 0; k < 2; ++k) {
    ops->draw_flat_triangle(40, 10, 200, 10, 40, 50, kRed);
    ops->fill(900, 500, 1, 1, 0);  // one batch each
  }
  gpu_ws_set_flat_backdrop(0);
  ops->draw_flat_triangle(-30, 60, 130, 60, -30, 90, kRed);  // not backdrop by the edge rule
  ops->fill(900, 500, 1, 1, 0);
  gl_present_display(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(gl_last_frame_stats().stretched_batches, 2u);
  gl_present_display(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(gl_last_frame_stats().stretched_batches, 0u);
}

}  // namespace

namespace {

// Lines beside triangles in one batch: the surface draws them as 1x lines
// (its words read back as before), the window as quads one native pixel
// (four window pixels) thick.
TEST_F(GlWindowed, LinesAreOneNativePixelThickInTheWindows) {
  ASSERT_NE(gl_hires_window_for(0, 512), nullptr);
  constexpr uint32_t kWhite = 0xFFFFFF;
  const std::vector<uint32_t> stream = {
      0x40000000 | kWhite, GpuStream::xy(10, 100), GpuStream::xy(200, 100),                         // line
      0x20000000 | kWhite, GpuStream::xy(10, 120), GpuStream::xy(60, 120), GpuStream::xy(10, 140),  // triangle
      0x40000000 | kWhite, GpuStream::xy(10, 150), GpuStream::xy(200, 150),                         // line
      0x40000000 | kWhite, GpuStream::xy(300, 200), GpuStream::xy(500, 263)};                       // slanted line
  GpuStream::gp0(stream);
  const std::vector<uint16_t> words = GpuStream::read_back();
  for (const auto& [x, y, lit] : {std::tuple{100, 100, true}, std::tuple{100, 101, false}, std::tuple{12, 122, true},
                                  std::tuple{100, 150, true}, std::tuple{100, 149, false}})
    EXPECT_EQ(words[size_t(y) * 1024 + x] == 0x7FFF, lit) << x << "," << y;
  for (const int line : {100, 150}) {
    const std::vector<uint32_t> px = window_pixels(50, line - 1, 10, 3);  // 40 x 12 window pixels
    for (int row = 0; row < 12; ++row)
      EXPECT_EQ(px[size_t(row) * 40 + 20] & 0xFFFFFF, row >= 4 && row < 8 ? 0xF8F8F8u : 0u)
          << "line " << line << ", window row " << row;
  }
  gpu_select_renderer(0);
  gl_shutdown();
  EXPECT_EQ(GpuStream::opengl(stream, 1), words) << "the surface's 1x lines, as at scale 1";
}

}  // namespace

namespace {

// An opaque sprite whose texels carry bit 15 writes the mask bit into colour
// alone; when mask checking turns on, the stencil is rebuilt where it drew,
// so a rectangle drawn over it afterwards leaves the sprite.
std::vector<uint32_t> masked_sprite_stream() {
  std::vector<uint32_t> words = {0xA0000000, GpuStream::xy(512, 0), GpuStream::xy(16, 16)};
  words.insert(words.end(), 128, 0x801F801Fu);
  const std::vector<uint32_t> rest = {0xE1000108,                                                    // 15-bit page at 512
                                      0x65000000, GpuStream::xy(100, 100), 0, GpuStream::xy(16, 16),  // raw sprite
                                      0xE6000002,                                                    // check the mask
                                      0x6000FF00, GpuStream::xy(90, 90), GpuStream::xy(50, 50)};      // green rectangle
  words.insert(words.end(), rest.begin(), rest.end());
  return words;
}

void expect_sprite_kept(const std::vector<uint16_t>& words, const char* name) {
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[105 * 1024 + 105], 0x801F) << name << ": the masked sprite stays";
  EXPECT_EQ(words[95 * 1024 + 95], 0x03E0) << name << ": the rectangle around it";
}

TEST(GlMaskStencil, RebuiltWhereTexelsSetTheMaskAtFourTimes) {
  const std::vector<uint16_t> words = GpuStream::opengl(masked_sprite_stream(), 4);
  if (words.empty()) GTEST_SKIP() << "no OpenGL 3.3 context here";
  expect_sprite_kept(words, "4x");
}

TEST_F(GlWindowed, TheMaskStencilIsRebuiltInTheWindowsToo) {
  ASSERT_NE(gl_hires_window_for(0, 512), nullptr);
  GpuStream::gp0(masked_sprite_stream());
  expect_sprite_kept(GpuStream::read_back(), "windowed");
  for (uint32_t p : window_pixels(105, 105, 1, 1)) EXPECT_EQ(p & 0xFFFFFF, 0xF80000u) << "the window keeps it";
}

}  // namespace
