// The wide-coordinate region: a guest table of 32-byte slots whose packets
// carry 16-bit vertex X, their own camera shift and clip, and sprite signals.
#include <cstring>
#include <vector>

#include "core/exec/exec.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/gpu/recording_backend.h"
#include "tests/gpu/widescreen_scene.h"

namespace {

constexpr uint32_t kRegion = 0x000E0000;  // RAM offset of the slot table
constexpr uint32_t kSlots = 4;
constexpr uint32_t kOutside = 0x000D0000;  // a packet in no slot

struct Clip {
  int enable, shift, left, right;
};
struct Mirror {
  int x, u0, u1;
};

std::vector<Clip>& clips() {
  static std::vector<Clip> list;
  return list;
}
std::vector<Mirror>& sprite_uvs() {
  static std::vector<Mirror> list;
  return list;
}
int& margin_fills() {
  static int count = 0;
  return count;
}

// The recording backend that also keeps the wide clips, the source
// rectangles of sprites and the margin fills it is asked for.
const RendererBackend* slot_backend() {
  static const RendererBackend table = [] {
    RendererBackend b = *recording_backend();
    b.set_wide_clip = [](int enable, int shift, int left, int right) {
      clips().push_back({enable, shift, left, right});
      return 0;
    };
    b.draw_sprite_uv = [](int x, int y, int w, int h, int u0, int, int u1, int, int, int, uint32_t) {
      recorded_draws().push_back({'s', x, y, w, h, {}});
      sprite_uvs().push_back({x, u0, u1});
    };
    b.wide_fill_margins = [](int, int, int, uint32_t, int) { ++margin_fills(); };
    return b;
  }();
  return &table;
}

class GpuWideRegion : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    shell_frame_counter = 1000;
    ws_scene::set_display();
    gpu_select_backend_table(slot_backend());
    std::memset(psx_mem_ram() + kRegion, 0, kSlots * 32);
    gpu_ws_set_wide_coord_region(0x80000000u | kRegion, kSlots * 32);
  }
  void TearDown() override {
    GpuTest::TearDown();
    gpu_ws_set_wide_coord_region(0, 0);
    gpu_ws_set_nw_camera_flags(0, 0, 0, 0);
    gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_hud_corners(0);
    gpu_ws_set_left_hud_packets(0, 0);
    gpu_select_backend_table(nullptr);
    gpu_ws_reset_scene();
    shell_frame_counter = 0;
  }

  static void put(uint32_t at, uint32_t word) { std::memcpy(psx_mem_ram() + at, &word, 4); }

  // A node at `at`: the link header, then the packet's words.
  static void put_node(uint32_t at, std::initializer_list<uint32_t> words) {
    put(at, uint32_t(words.size()) << 24 | 0xFFFFFF);
    for (uint32_t w : words) put(at += 4, w);
  }

  // Slot k's node with its tag word (packet + 24) and camera words.
  static uint32_t put_slot(uint32_t k, std::initializer_list<uint32_t> words, uint32_t tag, uint32_t shift = 0,
                           uint32_t remainder0 = 0, uint32_t remainder1 = 0) {
    const uint32_t slot = kRegion + 32 * k;
    put_node(slot, words);
    put(slot + 16, shift);
    put(slot + 20, remainder0);
    put(slot + 24, remainder1);
    put(slot + 28, tag);
    return slot;
  }

  static std::vector<RecordedDraw> send(uint32_t node) {
    recorded_draws().clear();
    sprite_uvs().clear();
    clips().clear();
    ws_scene::send_node(node);
    return recorded_draws();
  }

  static int32_t largest_x() {
    int32_t lo, hi;
    gpu_prim_x_range(0x20, &lo, &hi);
    return hi;
  }
};

// The setter keeps a region only for a 32-byte aligned base and at least one
// slot; the base loses its segment bits. A tagged packet in the region's
// first or last slot decodes 16-bit X; one slot past it does not.
TEST_F(GpuWideRegion, SetterKeepsAlignedRegionsOfAtLeastOneSlot) {
  put_slot(0, {0x20FFFFFF, 0x00001000, vertex(10, 0), vertex(0, 10)}, kWsWideSlotTag);
  put_slot(1, {0x20FFFFFF, 0x00001000, vertex(10, 0), vertex(0, 10)}, kWsWideSlotTag);
  const struct {
    uint32_t base, size;
    bool set;
    int32_t first_slot_x, second_slot_x;
  } cases[] = {
      {0x800E0000, 64, true, 4096, 4096},
      {0xA00E0000, 32, true, 4096, 10},
      {0x000E0000, 31, false, 10, 10},
      {0x000E0010, 64, false, 10, 10},
      {0, 0, false, 10, 10},
  };
  for (const auto& c : cases) {
    gpu_ws_set_wide_coord_region(c.base, c.size);
    EXPECT_EQ(gpu_ws_wide_coord_region_set(), c.set) << std::hex << c.base;
    send(kRegion);
    EXPECT_EQ(largest_x(), c.first_slot_x) << std::hex << c.base;
    send(kRegion + 32);
    EXPECT_EQ(largest_x(), c.second_slot_x) << std::hex << c.base;
  }
}

// X is 16 bits for a packet at a slot's start (4 bytes in) whose tag word
// names the region, plain or banked, mirrored or not, in any mode; 11 bits
// anywhere else.
TEST_F(GpuWideRegion, TaggedSlotPacketsDecodeSixteenBitX) {
  const uint32_t triangle[] = {0x20FFFFFF, 0x00001000, vertex(10, 0), vertex(0, 10)};
  const struct {
    const char* what;
    uint32_t node;  // where the node's header lies
    uint32_t tag;
    WsMode mode;
    int32_t x;
    uint32_t slot_base;
  } cases[] = {
      {"plain tag", kRegion + 32, kWsWideSlotTag, kWsOff, 4096, kRegion + 32},
      {"mirrored", kRegion + 64, kWsWideSlotTag | kWsWideSlotMirrored, kWsOff, 4096, kRegion + 64},
      {"banked, native-wide", kRegion, kWsWideSlotTagBanked, kWsNativeWide, 4096, kRegion},
      {"last slot", kRegion + 96, kWsWideSlotTag, kWsProjection, 4096, kRegion + 96},
      {"other tag", kRegion + 32, kWsWideSlotTag + 2, kWsOff, 10, 0},
      {"between slots", kRegion + 40, kWsWideSlotTag, kWsOff, 10, 0},
      {"past the region", kRegion + 128, kWsWideSlotTag, kWsOff, 10, 0},
  };
  for (const auto& c : cases) {
    std::memset(psx_mem_ram() + kRegion, 0, 256);
    gpu_ws_set_aspect(16, 9, 0, 0, c.mode);
    put_node(c.node, {triangle[0], triangle[1], triangle[2], triangle[3]});
    put(c.node + 28, c.tag);
    send(c.node);
    EXPECT_EQ(largest_x(), c.x) << c.what;
    EXPECT_EQ(gpu_ws_tagged_packet_base(), c.slot_base) << c.what;
    const bool wide = c.x == 4096;
    int32_t x, y;
    gpu_decode_vertex_xy(0x04001000, &x, &y);
    EXPECT_EQ(x, wide ? 4096 : 0) << c.what;
    EXPECT_EQ(y, -1024) << c.what;
    gpu_decode_vertex_xy(0x03FFF000, &x, &y);
    EXPECT_EQ(x, wide ? -4096 : 0) << c.what;
    EXPECT_EQ(y, 1023) << c.what;
  }
  // Without a region the same slot is an ordinary packet.
  put_slot(1, {triangle[0], triangle[1], triangle[2], triangle[3]}, kWsWideSlotTag);
  gpu_ws_set_wide_coord_region(0, 0);
  send(kRegion + 32);
  EXPECT_EQ(largest_x(), 10);
}

// A 16x16 sprite from a slot is drawn where the game put it (no HUD move,
// no squash); bit 31 of the tag mirrors it, a texture bank drops it.
TEST_F(GpuWideRegion, SlotSpritesStayPutMirrorAndDropBanks) {
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gpu_ws_set_hud_corners(1);
  const uint32_t sprite[] = {0x7C808080, vertex(10, 20), 0x00000830};  // u 0x30, v 8
  const struct {
    const char* what;
    uint32_t tag, bank_word;
    size_t draws;
    int x;
    bool mirrored;
  } cases[] = {
      {"plain", kWsWideSlotTag, 0, 1, 10, false},
      {"mirrored", kWsWideSlotTag | kWsWideSlotMirrored, 0, 1, 10, true},
      {"banked, no bank", kWsWideSlotTagBanked, 0x0000FFFB, 1, 10, false},
      {"banked with bank 2", kWsWideSlotTagBanked, 0x0002FFFB, 0, 0, false},
      {"plain ignores the upper half", kWsWideSlotTag, 0x00020000, 1, 10, false},
  };
  for (const auto& c : cases) {
    const uint32_t node = put_slot(2, {sprite[0], sprite[1], sprite[2]}, c.tag, c.bank_word);
    const std::vector<RecordedDraw> d = send(node);
    ASSERT_EQ(d.size(), c.draws) << c.what;
    if (c.draws == 0) continue;
    EXPECT_EQ(d[0].x, c.x) << c.what;
    EXPECT_EQ(d[0].w, 16) << c.what;
    ASSERT_EQ(sprite_uvs().size(), c.mirrored ? 1u : 0u) << c.what;
    if (c.mirrored) {
      EXPECT_EQ(sprite_uvs()[0].u0, 0x30 + 15);
      EXPECT_EQ(sprite_uvs()[0].u1, 0x30 - 1);
    }
  }
  // The same sprite outside the region moves to the left edge.
  put_node(kOutside, {sprite[0], sprite[1], sprite[2]});
  const std::vector<RecordedDraw> d = send(kOutside);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].x, 10 - 53);
}

// Through the software rasteriser: a mirrored slot sprite reads its texture
// right to left, a plain one left to right.
TEST_F(GpuWideRegion, MirroredSlotSpritesReverseTheirTexelsInVideoMemory) {
  gpu_select_backend_table(nullptr);
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) set_px(512 + u, 256 + v, uint16_t(u + 1));
  gp0({0xE1000000 | 8u | 1u << 4 | 2u << 7});  // 15-bit texels at (512, 256)
  const uint32_t sprite[] = {0x7D808080, vertex(100, 100), 0};  // raw colours
  const struct {
    uint32_t tag;
    uint16_t left, right;
  } cases[] = {
      {kWsWideSlotTag, 1, 16},
      {kWsWideSlotTag | kWsWideSlotMirrored, 16, 1},
  };
  for (const auto& c : cases) {
    send(put_slot(3, {sprite[0], sprite[1], sprite[2]}, c.tag));
    EXPECT_EQ(px(100, 100), c.left) << std::hex << c.tag;
    EXPECT_EQ(px(115, 100), c.right) << std::hex << c.tag;
    EXPECT_EQ(px(116, 100), 0) << std::hex << c.tag;
  }
}

// Slot sprites are placed by the game, not part of a tiled layer: the
// coverage grid leaves them out.
TEST_F(GpuWideRegion, CoverageGridSkipsSlotSprites) {
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  const uint32_t sprite[] = {0x7C808080, vertex(100, 20), 0};
  constexpr uint32_t kTriangle = kOutside + 0x100;  // a polygon evaluates the run
  put_node(kTriangle, {0x20FFFFFF, vertex(0, 0), vertex(10, 0), vertex(0, 10)});
  WsCoverageResult r;
  send(put_slot(0, {sprite[0], sprite[1], sprite[2]}, kWsWideSlotTag));
  send(kTriangle);
  gpu_coverage_results(&r);
  EXPECT_EQ(r.marks, 0u);
  put_node(kOutside, {sprite[0], sprite[1], sprite[2]});
  send(kOutside);
  send(kTriangle);
  gpu_coverage_results(&r);
  EXPECT_EQ(r.marks, 1u);
}

// With the native-wide camera configured a slot packet pushes its own shift
// and remainders as the wide clip (the banked form keeps the shift in a
// signed low half); HUD packets of the left range push none; any other
// packet pushes the camera's split.
TEST_F(GpuWideRegion, SlotPacketsCarryTheirCameraClip) {
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  constexpr uint32_t kCamera = 0x000C0000;
  put(kCamera, 500);                   // camera X
  put(kCamera + 4, 0);                 // level minimum
  put(kCamera + 8, 10000);             // level maximum
  gpu_ws_set_nw_camera_flags(0x80000000u | kCamera, 0x80000000u | (kCamera + 4), 0x80000000u | (kCamera + 8), 0);
  const uint32_t rect[] = {0x60808080, vertex(100, 0), 40u << 16 | 40u};
  const struct {
    const char* what;
    uint32_t tag, first;
    bool left_hud;
    Clip clip;
  } cases[] = {
      {"plain", kWsWideSlotTag, 7, false, {1, 7, 2, 3}},
      {"banked", kWsWideSlotTagBanked, 0x0000FFFB, false, {1, -5, 2, 3}},
      {"left HUD range", kWsWideSlotTag, 7, true, {1, 0, 0, 0}},
      {"no slot tag", 0, 7, false, {1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // The rectangle fills the slot's first words; the camera words follow.
    const uint32_t slot = kRegion + 32;
    put_node(slot, {rect[0], rect[1], rect[2]});
    put(slot + 16, c.first);
    put(slot + 20, 2);
    put(slot + 24, 3);
    put(slot + 28, c.tag);
    gpu_ws_set_left_hud_packets(c.left_hud ? slot : 0, c.left_hud ? slot + 32 : 0);
    send(slot);
    ASSERT_FALSE(clips().empty()) << c.what;
    const Clip& got = clips().back();
    EXPECT_EQ(got.enable, c.clip.enable) << c.what;
    EXPECT_EQ(got.shift, c.clip.shift) << c.what;
    EXPECT_EQ(got.left, c.clip.left) << c.what;
    EXPECT_EQ(got.right, c.clip.right) << c.what;
  }
}

// The margins of a display buffer's rows are cleared once per display list
// while the game places packets in wide coordinates, not once per frame.
TEST_F(GpuWideRegion, MarginRowsClearOncePerDisplayList) {
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u});  // draw into the displayed buffer
  const uint32_t triangle[] = {0x20FFFFFF, vertex(0, 0), vertex(10, 0), vertex(0, 10)};
  put_node(kOutside, {triangle[0], triangle[1], triangle[2], triangle[3]});
  margin_fills() = 0;
  send(kOutside);
  send(kOutside);
  EXPECT_EQ(margin_fills(), 1);
  ++shell_frame_counter;  // a new frame without a new list
  send(kOutside);
  EXPECT_EQ(margin_fills(), 1);
  // With the native-wide camera instead: once a frame.
  gpu_ws_set_wide_coord_region(0, 0);
  put(0x000C0000, 0);
  gpu_ws_set_nw_camera_flags(0x800C0000u, 0x800C0000u, 0x800C0000u, 0);
  ++shell_frame_counter;
  send(kOutside);
  send(kOutside);
  EXPECT_EQ(margin_fills(), 2);
}

// With clear_reveal in native-wide mode both margins of every display
// buffer are blacked out once a frame.
TEST_F(GpuWideRegion, RevealMarginsClearOnceAFrameForEveryBuffer) {
  gp1({0x05000000});
  gp1({0x05000000 | 240u << 10});  // a second buffer at (0, 240)
  gp1({0x05000000 | 320u});        // a third at X 320
  const struct {
    const char* what;
    int clear_reveal;
    WsMode mode;
    int fills;
  } cases[] = {
      {"native-wide", 1, kWsNativeWide, 2},  // buffers at X 0 and 320
      {"setting off", 0, kWsNativeWide, 0},
      {"projection", 1, kWsProjection, 0},
  };
  for (const auto& c : cases) {
    gpu_ws_set_clear_reveal(c.clear_reveal);
    gpu_ws_set_aspect(16, 9, 0, 0, c.mode);
    ++shell_frame_counter;
    margin_fills() = 0;
    gpu_ws_clear_reveal_margins();
    gpu_ws_clear_reveal_margins();
    EXPECT_EQ(margin_fills(), c.fills) << c.what;
  }
  gpu_ws_set_clear_reveal(0);
}

// A background layer's own camera split gives the wide clip of the packets
// in its range, in the frame it was noted and the next.
TEST_F(GpuWideRegion, LayerCamerasClipTheirOwnPackets) {
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  put(0x000C0000, 0);
  gpu_ws_set_nw_camera_flags(0x800C0000u, 0x800C0000u, 0x800C0000u, 0);
  const WsCameraMargins layer{60, 46, 7, 2, 3};
  gpu_ws_bg2d_set_layer_camera(8, 0, 0xFFFFFFFFu, &layer);  // no such layer
  gpu_ws_bg2d_set_layer_camera(2, 0x80000000u | kOutside, 0x80000000u | (kOutside + 0x100), &layer);
  const uint32_t rect[] = {0x60808080, vertex(100, 0), 40u << 16 | 40u};
  put_node(kOutside, {rect[0], rect[1], rect[2]});
  put_node(kOutside + 0x100, {rect[0], rect[1], rect[2]});
  const struct {
    const char* what;
    uint32_t node;
    uint32_t frames_later;
    int shift, left, right;
  } cases[] = {
      {"in range", kOutside, 0, 7, 2, 3},
      {"next frame", kOutside, 1, 7, 2, 3},
      {"out of range", kOutside + 0x100, 0, 0, 0, 0},
      {"two frames later", kOutside, 2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    shell_frame_counter += c.frames_later;
    send(c.node);
    shell_frame_counter -= c.frames_later;
    ASSERT_FALSE(clips().empty()) << c.what;
    EXPECT_EQ(clips().back().enable, 1) << c.what;
    EXPECT_EQ(clips().back().shift, c.shift) << c.what;
    EXPECT_EQ(clips().back().left, c.left) << c.what;
    EXPECT_EQ(clips().back().right, c.right) << c.what;
  }
  WsStatus status;
  gpu_ws_get_status(&status);
  EXPECT_EQ(status.bg2d_camera_notes, 1u);
  gpu_ws_camera_reset();
  gpu_ws_get_status(&status);
  EXPECT_EQ(status.bg2d_camera_notes, 0u);
}

}  // namespace
