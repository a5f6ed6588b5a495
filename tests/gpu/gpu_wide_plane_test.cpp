// The software rasteriser's native-wide planes, directly and through the GPU.
#include "tests/gpu/gpu_fixture.h"

#include <vector>

#include "core/exec/exec.h"
#include "gpu/soft_raster_api.h"
#include "tests/gpu/widescreen_scene.h"

namespace {

constexpr uint16_t kRed = 0x001F;

class WidePlane : public GpuTest {
 protected:
  void TearDown() override {
    gpu_soft_wide_configure(0, 0);
    gpu_soft_set_wide_clip(0, 0, 0, 0);
    gpu_soft_set_scale(1);
    gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_phase_backdrop(0);
    shell_frame_counter = 0;
    GpuTest::TearDown();
  }

  // The filled columns of one plane row, as [first, last].
  static std::pair<int, int> row_extent(int buffer_x, int y, int width) {
    const uint16_t* plane = gpu_soft_wide_plane(buffer_x);
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
      if (plane[y * width + x] != 0) {
        if (first < 0) first = x;
        last = x;
      }
    return {first, last};
  }
};

TEST_F(WidePlane, ConfigureKeepsPlanesForTheSameWidthOnly) {
  gpu_soft_wide_configure(424, 52);
  uint16_t* plane = gpu_soft_wide_plane(0);
  ASSERT_NE(plane, nullptr);
  gpu_soft_wide_configure(424, 52);
  EXPECT_EQ(gpu_soft_wide_plane(0), plane);
  gpu_soft_wide_configure(424, 60);
  EXPECT_EQ(gpu_soft_wide_plane(0), plane);
  // Another width drops the planes: a read-out finds none before a new one is made.
  gpu_soft_wide_configure(400, 40);
  std::vector<uint32_t> out(400 * 4);
  EXPECT_EQ(gpu_soft_render_wide_display(out.data(), 400 * 4, 0, 0, 1), 0);
  gpu_soft_wide_configure(0, 0);
  EXPECT_EQ(gpu_soft_wide_plane(0), nullptr);
}

TEST_F(WidePlane, AFifthBufferGetsNoPlaneAndNoWidePass) {
  gpu_soft_wide_configure(424, 52);
  for (int x : {0, 320, 640, 704}) EXPECT_NE(gpu_soft_wide_plane(x), nullptr) << x;
  EXPECT_EQ(gpu_soft_wide_plane(960), nullptr);
  gpu_soft_wide_begin(960);
  gpu_soft_draw_rect(960, 0, 10, 10, kRed);  // video memory only
  EXPECT_EQ(px(960, 0), kRed);
  for (int x : {0, 320, 640, 704}) EXPECT_EQ(row_extent(x, 0, 424).first, -1) << x;
}

// W 424, ext 52, base 0, no clip: video-memory X 0 is plane X 52, and a
// rectangle over the whole picture covers the whole plane.
TEST_F(WidePlane, VideoMemoryXLandsPastTheLeftMargin) {
  gpu_soft_wide_configure(424, 52);
  gpu_soft_wide_begin(0);
  gpu_soft_draw_rect(0, 0, 1, 1, kRed);
  EXPECT_EQ(row_extent(0, 0, 424), std::make_pair(52, 52));
  gpu_soft_draw_rect(0, 10, 320, 1, kRed);
  EXPECT_EQ(row_extent(0, 10, 424), std::make_pair(0, 423));
  // Clipped columns of the wide clip are not drawn.
  gpu_soft_set_wide_clip(1, 0, 20, 30);
  gpu_soft_draw_rect(0, 20, 320, 1, kRed);
  EXPECT_EQ(row_extent(0, 20, 424), std::make_pair(20, 393));
}

TEST_F(WidePlane, BackdropStretchCoversThePlane) {
  gpu_ws_set_phase_backdrop(1);  // no Gouraud polygon yet: every primitive is backdrop
  ASSERT_EQ(gpu_ws_backdrop_class(), 1);
  gpu_soft_wide_configure(424, 52);
  gpu_soft_wide_begin(0);
  gpu_soft_draw_flat_triangle(0, 0, 320, 0, 0, 100, kRed);
  EXPECT_EQ(row_extent(0, 0, 424), std::make_pair(0, 423));  // x 0 -> plane 0, x 320 -> 424
  gpu_soft_draw_rect(100, 200, 120, 1, kRed);  // 160 -+ 60 -> 80.5 and 239.5, halves rounded out
  EXPECT_EQ(row_extent(0, 200, 424), std::make_pair(81 + 52, 240 + 52 - 1));
  gpu_ws_set_phase_backdrop(0);
  gpu_soft_draw_rect(100, 210, 120, 1, kRed);
  EXPECT_EQ(row_extent(0, 210, 424), std::make_pair(152, 271));
}

TEST_F(WidePlane, ClearsMarginsAndReadOut) {
  gpu_soft_wide_configure(424, 52);
  gpu_soft_wide_clear(0, 0, 512, kRed);
  gpu_soft_wide_fill_margins(0, 0, 4, 0, 2);
  EXPECT_EQ(row_extent(0, 0, 424), std::make_pair(0, 371));
  EXPECT_EQ(row_extent(0, 4, 424), std::make_pair(0, 423));
  gpu_soft_wide_fill_margins(0, 0, 4, 0, 1);
  EXPECT_EQ(row_extent(0, 0, 424), std::make_pair(52, 371));
  gpu_soft_wide_configure(424, 0);
  gpu_soft_wide_fill_margins(0, 4, 1, 0, 3);  // no margins: nothing
  EXPECT_EQ(row_extent(0, 4, 424), std::make_pair(0, 423));

  // Rows above the plane repeat its first row.
  gpu_soft_wide_clear(0, 0, 1, 0x7C00);
  std::vector<uint32_t> out(424 * 6, 0);
  EXPECT_EQ(gpu_soft_render_wide_display(out.data(), 424 * 4, 0, -4, 6), 424 * 6);
  for (int row = 0; row < 5; ++row) EXPECT_EQ(out[row * 424 + 100], 0xFF0000FFu) << row;
  EXPECT_EQ(out[5 * 424 + 100], 0xFFFF0000u);

  int w = -1, h = -1;
  std::vector<uint32_t> full(424 * 512);
  EXPECT_EQ(gpu_soft_wide_dump_full(full.data(), 424 * 512 - 1, &w, &h, 0), 0);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(gpu_soft_wide_dump_full(full.data(), 424 * 512, &w, &h, 0), 424 * 512);
  EXPECT_EQ(w, 424);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(gpu_soft_wide_dump_full(full.data(), 424 * 512, &w, &h, 320), 0);  // never made
}

TEST_F(WidePlane, PlanesFollowTheShadowScale) {
  gpu_soft_set_scale(2);
  gpu_soft_wide_configure(424, 52);
  gpu_soft_wide_begin(0);
  gpu_soft_draw_rect(0, 1, 1, 1, kRed);
  const uint16_t* plane = gpu_soft_wide_plane(0);
  const int pitch = 848;
  for (int y = 2; y < 4; ++y)
    for (int x = 104; x < 106; ++x) EXPECT_EQ(plane[y * pitch + x], kRed) << x << "," << y;
  EXPECT_EQ(plane[2 * pitch + 103], 0);
  // A new scale drops the planes.
  gpu_soft_set_scale(1);
  std::vector<uint32_t> out(424);
  EXPECT_EQ(gpu_soft_render_wide_display(out.data(), 424 * 4, 0, 0, 1), 0);
}

// Through the GPU: native-wide 16:9 on the 320x240 display at VRAM (0, 0).
// Setting the draw area selects the plane; a triangle reaching x -40 fills
// plane columns from 13 while video memory stops at column 0.
TEST_F(WidePlane, NativeWideDrawsPastTheDisplayEdgesInThePlane) {
  shell_frame_counter = 1000;
  ws_scene::set_display();
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u});
  gp0({0x200000FF, vertex(-40, 10), vertex(100, 10), vertex(-40, 50)});
  EXPECT_EQ(px(0, 11), 0x001F);
  EXPECT_EQ(row_extent(0, 11, 426).first, 13);
  EXPECT_EQ(gpu_soft_wide_plane(0)[11 * 426 + 53], 0x001F);
  // Widescreen off again: no wide pass.
  gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
  gp0({0x200000FF, vertex(-40, 100), vertex(100, 100), vertex(-40, 150)});
  EXPECT_EQ(row_extent(0, 101, 426).first, -1);
}

}  // namespace

namespace {

// The native-wide camera: near the level's edges the extension is split
// unevenly and each drawing packet's wide clip follows the split.
TEST_F(WidePlane, CameraSplitsTheExtensionNearLevelEdges) {
  constexpr uint32_t kCamera = 0x00160000;
  const auto put16 = [](uint32_t at, int16_t v) { std::memcpy(psx_mem_ram() + at, &v, 2); };
  shell_frame_counter = 1000;
  ws_scene::set_display();
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gpu_ws_set_nw_camera_flags(0x80000000u | kCamera, 0x80000000u | (kCamera + 2), 0x80000000u | (kCamera + 4), 0);
  EXPECT_EQ(gpu_ws_margin(), 106u);  // all of it may go to one side
  const struct {
    int16_t camera, minimum, maximum;
    WsCameraMargins split;
  } cases[] = {
      {100, 0, 1000, {53, 53, 0, 0, 0}},
      {20, 0, 1000, {20, 86, -33, 0, 0}},
      {20, 0, 30, {20, 10, 5, 38, 38}},
      {-5, 0, 1000, {53, 53, 0, 0, 0}},  // outside the level: even
  };
  for (const auto& c : cases) {
    put16(kCamera, c.camera);
    put16(kCamera + 2, c.minimum);
    put16(kCamera + 4, c.maximum);
    ++shell_frame_counter;
    gpu_ws_nw_camera_update();
    WsCameraMargins m;
    gpu_ws_nw_camera_margins(&m);
    EXPECT_EQ(m.left, c.split.left) << c.camera << ".." << c.maximum;
    EXPECT_EQ(m.right, c.split.right) << c.camera << ".." << c.maximum;
    EXPECT_EQ(m.shift, c.split.shift) << c.camera << ".." << c.maximum;
    EXPECT_EQ(m.remainder0, c.split.remainder0) << c.camera << ".." << c.maximum;
  }
  // The last split with remainders: a picture-wide rectangle stops 38
  // columns short of each plane edge.
  put16(kCamera, 20);
  put16(kCamera + 4, 30);
  ++shell_frame_counter;
  gpu_ws_nw_camera_update();
  gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u});
  gp0({0x600000FF, vertex(0, 10), 1u << 16 | 320u});
  EXPECT_EQ(row_extent(0, 10, 426), std::make_pair(38, 387));
  // Two frames later the split has aged out: even again, no clip.
  shell_frame_counter += 2;
  gp0({0x600000FF, vertex(0, 20), 1u << 16 | 320u});
  EXPECT_EQ(row_extent(0, 20, 426), std::make_pair(0, 425));
  gpu_ws_set_nw_camera_flags(0, 0, 0, 0);
}

// A backdrop tile lands at plane X x + ext in the current plane, past the
// wide clip and the draw area, but only within the 240 rows of its picture;
// without a current plane it draws nothing.
TEST_F(WidePlane, BackdropTilesCoverTheWholePlaneWidthAndOnePicture) {
  constexpr uint32_t kTexpage = 8 | 1u << 4 | 2u << 7;  // 15-bit texels at (512, 256)
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) set_px(512 + u, 256 + v, kRed);
  gpu_soft_wide_configure(426, 53);
  EXPECT_EQ(gpu_soft_wide_width(), 426);
  gpu_soft_wide_tile(0, 10, 20, 0, 0, 0, 0, kTexpage, 0x808080, 0, 0, 1);  // no plane selected yet
  gpu_soft_wide_begin(0);
  EXPECT_EQ(row_extent(0, 20, 426).first, -1);
  gpu_soft_set_draw_area(100, 100, 200, 200);
  gpu_soft_set_wide_clip(1, 0, 30, 30);
  const struct {
    int first_row, x, y;
    int row;
    std::pair<int, int> extent;
  } cases[] = {
      {0, 10, 20, 20, {63, 78}},       // x 10 at plane X 63
      {0, -50, 40, 40, {3, 18}},       // inside the clipped left margin
      {0, 360, 60, 60, {413, 425}},    // cut at the plane's right edge
      {0, 10, 232, 239, {63, 78}},     // the picture's last row
      {0, 10, 232, 240, {-1, -1}},     // past the picture
      {256, 10, 250, 255, {-1, -1}},   // above the second picture
      {256, 10, 250, 256, {63, 78}},
  };
  for (const auto& c : cases) {
    gpu_soft_wide_tile(c.first_row, c.x, c.y, 0, 0, 0, 0, kTexpage, 0x808080, 0, 0, 1);
    EXPECT_EQ(row_extent(0, c.row, 426), c.extent) << c.x << "," << c.y << " row " << c.row;
  }
  gpu_soft_wide_configure(0, 0);
  EXPECT_EQ(gpu_soft_wide_width(), 0);
}

}  // namespace
