// The widescreen engine: the synthetic scene, margins and the 2D decision.
#include "tests/gpu/gpu_fixture.h"
#include <cmath>
#include <functional>
#include <iterator>

#include "core/exec/exec.h"
#include "tests/gpu/recording_backend.h"
#include "tests/gpu/widescreen_scene.h"

namespace {

constexpr uint32_t kGameplayWord = 0x00080000;  // RAM offset of the test's state word

class GpuWidescreen : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    shell_frame_counter = 1000;
    ws_scene::set_display();
  }
  void TearDown() override {
    GpuTest::TearDown();
    gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_gte_game_mode(0);
    gpu_ws_set_gameplay_state(0, nullptr, 0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_guard_pixels(0);
    gpu_ws_set_mod_disabled(0);
    gpu_ws_set_pass_override(0);
    gpu_ws_set_left_hud_packets(0, 0);
    gpu_ws_set_nw_backdrop(0);
    gpu_ws_set_duplicate_side(-1);
    gpu_ws_set_auto_ui_squash(0);
    gpu_select_backend_table(nullptr);
    gpu_ws_reset_scene();
    shell_frame_counter = 0;
  }

  // Gameplay by the game's own state word, so that the spill and hold
  // evidence decides.
  static void gameplay_by_state_word() {
    const uint32_t value = 7;
    std::memcpy(psx_mem_ram() + kGameplayWord, &value, 4);
    gpu_ws_set_gameplay_state(0x80000000u | kGameplayWord, &value, 1);
  }
};

// Widescreen off draws the scene exactly as the GPU did before the engine
// existed: this checksum was taken from that tree.
TEST_F(GpuWidescreen, SceneWithWidescreenOffIsUnchanged) {
  const ws_scene::Scene scene = ws_scene::build();
  ws_scene::send(scene);
  EXPECT_EQ(vram_crc(), 160869565u);
}

// 4:3 in any mode draws the scene as widescreen off does.
TEST_F(GpuWidescreen, FourThreeInAnyModeIsUnchanged) {
  gpu_ws_set_full_2d(1);
  for (WsMode mode : {kWsOff, kWsProjection, kWsNativeWide}) {
    gpu_init();
    ws_scene::set_display();
    gpu_ws_set_aspect(4, 3, 0, 1, mode);
    ws_scene::send(ws_scene::build());
    EXPECT_EQ(vram_crc(), 160869565u) << "mode " << mode;
  }
}

TEST_F(GpuWidescreen, SquashesRoundHalvesAwayFromZero) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  const struct {
    int32_t a, anchor, squashed;
  } cases[] = {{-1, 0, -1}, {2, 0, 2}, {200, 160, 190}, {160, 160, 160}, {0, 320, 80}, {-4, 0, -3}};
  for (const auto& c : cases)
    EXPECT_EQ(gpu_ws_squash_about(c.a, c.anchor, 1.0), c.squashed) << c.a << " about " << c.anchor;
  EXPECT_EQ(gpu_ws_squash_width(40), 30);
  EXPECT_EQ(gpu_ws_squash_width(1), 1);
}

TEST_F(GpuWidescreen, DuplicateCopiesMoveAQuarterOfTheWidth) {
  const struct {
    int side;
    int32_t offset;
  } cases[] = {{-1, 0}, {0, -80}, {1, 80}};
  for (const auto& c : cases) {
    gpu_ws_set_duplicate_side(c.side);
    EXPECT_EQ(gpu_ws_duplicate_offset(), c.offset) << c.side;
  }
}

TEST_F(GpuWidescreen, ProportionalUiSizeShrinksOnlyInProjection) {
  gpu_ws_set_auto_ui_proportional(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  EXPECT_DOUBLE_EQ(gpu_ws_ui_size_factor(), 1.0);  // 3 * 4/3 / 4 = 1
  gpu_ws_set_aspect(21, 9, 0, 0, kWsProjection);
  EXPECT_DOUBLE_EQ(gpu_ws_ui_size_factor(), std::sqrt(4 * (4.0 / 3.0) / 7));
  gpu_ws_set_aspect(21, 9, 0, 0, kWsNativeWide);
  EXPECT_DOUBLE_EQ(gpu_ws_ui_size_factor(), 1.0);
  gpu_ws_set_auto_ui_proportional(0);
}

// Native-wide at 16:9 (extension 53): HUD packets move to the nearer edge by
// screen thirds, the full-picture quad grows into both margins and the 3D
// part outside the HUD range stays where the game put it.
TEST_F(GpuWidescreen, NativeWideMovesHudAndWidensTheFullPicture) {
  const ws_scene::Scene scene = ws_scene::build();
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_left_hud_packets(scene.hud_lo + 4, scene.hud_hi + 4 + 1);
  gpu_select_backend_table(recording_backend());
  recorded_draws().clear();
  ws_scene::send(scene);
  std::vector<int> boxes;
  bool backdrop = false, left_triangle = false;
  for (const RecordedDraw& d : recorded_draws()) {
    if (d.kind == 'r' && d.y == 40 && d.h == 20) boxes.push_back(d.x);
    if (d.kind == 'r' && d.x == -53 && d.y == 0 && d.w == 426 && d.h == 240) backdrop = true;
    if (d.kind == 't' && d.xs[0] == -40) left_triangle = true;
  }
  EXPECT_EQ(boxes, (std::vector<int>{10 - 53, 270 + 53, 150}));
  EXPECT_TRUE(backdrop);
  EXPECT_TRUE(left_triangle);
}

// In projection mode with hud_sprt_squash, fixed sprites squash about the
// edge of their screen third.
TEST_F(GpuWidescreen, ProjectionSquashesHudSpritesAboutTheirEdge) {
  const ws_scene::Scene scene = ws_scene::build();
  gpu_ws_set_aspect(16, 9, 0, 1, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_select_backend_table(recording_backend());
  recorded_draws().clear();
  ws_scene::send(scene);
  std::vector<std::pair<int, int>> corners;
  for (const RecordedDraw& d : recorded_draws())
    if (d.kind == 's' && d.y == 224) corners.push_back({d.x, d.w});
  EXPECT_EQ(corners, (std::vector<std::pair<int, int>>{{0, 12}, {308, 12}}));
}

// A primitive wholly inside a native-wide margin is drawn: the draw area
// grows by the margin while it draws the displayed picture.
TEST_F(GpuWidescreen, DrawAreaGrowsByTheNativeWideMargin) {
  gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u});
  gpu_select_backend_table(recording_backend());
  const struct {
    WsMode mode;
    size_t draws;
  } cases[] = {{kWsOff, 0}, {kWsProjection, 0}, {kWsNativeWide, 1}};
  gpu_ws_set_full_2d(1);
  for (const auto& c : cases) {
    gpu_ws_set_aspect(16, 9, 0, 0, c.mode);
    recorded_draws().clear();
    gp0({0x20FFFFFF, vertex(-50, 10), vertex(-10, 10), vertex(-30, 40)});
    EXPECT_EQ(recorded_draws().size(), c.draws) << "mode " << c.mode;
  }
}

// Tags: one packet per node of its own, written where the scene is not.
constexpr uint32_t kTagNodes = 0x00180000;

uint32_t put_node(uint32_t at, std::initializer_list<uint32_t> words) {
  uint32_t header = uint32_t(words.size()) << 24 | ws_scene::kListEnd;
  std::memcpy(psx_mem_ram() + at, &header, 4);
  uint32_t i = 0;
  for (uint32_t w : words) std::memcpy(psx_mem_ram() + at + 4 + 4 * i++, &w, 4);
  return at;
}

TEST_F(GpuWidescreen, TagsCountForThreeFramesAndGuardTheirPacket) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gpu_ws_set_full_2d(1);
  const uint32_t node = put_node(kTagNodes, {0x6000C0C0, ws_scene::xy(150, 100), ws_scene::wh(10, 10)});
  const uint32_t tagged_in = 2000;
  shell_frame_counter = tagged_in;
  EXPECT_EQ(gpu_ws_tag_packet(0x80000000u | node, 5), 0);
  const struct {
    uint32_t frame;
    int found, side;
  } cases[] = {{2000, 1, 1}, {2001, 1, 1}, {2002, 1, 1}, {2003, 0, 0}, {1999, 0, 0}};
  for (const auto& c : cases) {
    shell_frame_counter = c.frame;
    ws_scene::send_node(node);
    int side = 0;
    EXPECT_EQ(gpu_ws_side_tag_lookup(&side), c.found) << c.frame;
    EXPECT_EQ(side, c.side) << c.frame;
  }
  // Every lookup counts: the executor's own for the drawn rectangle and the
  // test's.
  WsTagStats stats;
  gpu_ws_get_tag_stats(&stats, nullptr);
  EXPECT_EQ(stats.hit, 2 * 3u);
  EXPECT_EQ(stats.stale, 2 * 2u);
  // The game rebuilt the packet with another position: the tag no longer fits.
  shell_frame_counter = tagged_in;
  put_node(kTagNodes, {0x6000C0C0, ws_scene::xy(151, 100), ws_scene::wh(10, 10)});
  ws_scene::send_node(node);
  int side = 0;
  EXPECT_EQ(gpu_ws_side_tag_lookup(&side), 0);
  gpu_ws_get_tag_stats(&stats, nullptr);
  EXPECT_EQ(stats.guard_mismatch, 2 * 1u);
  EXPECT_EQ(stats.tag_calls, 1u);
  EXPECT_EQ(gpu_ws_tag_packet(0x80000002u | node, 1), 1);  // unaligned: refused
}

TEST_F(GpuWidescreen, NinthKeyInABucketReplacesAnOldEntryOrTheHomeOne) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gpu_ws_set_full_2d(1);
  constexpr uint32_t kSameBucket = 4 * 4096;  // keys this far apart share a home bucket
  uint32_t nodes[9];
  for (uint32_t i = 0; i < 9; ++i)
    nodes[i] = put_node(kTagNodes + i * kSameBucket, {0x6000C0C0, ws_scene::xy(int(i), 100), ws_scene::wh(10, 10)});
  const struct {
    uint32_t ninth_frame;
    int replaced;  // node whose entry the ninth takes
  } cases[] = {{2001, 0}, {2003, 7}};
  for (const auto& c : cases) {
    gpu_ws_reset_scene();
    shell_frame_counter = 2000;
    for (int i = 0; i < 8; ++i) gpu_ws_tag_packet(nodes[i], -1);
    shell_frame_counter = c.ninth_frame;
    gpu_ws_tag_packet(nodes[8], 1);
    for (int i = 0; i < 9; ++i) {
      ws_scene::send_node(nodes[i]);
      int side = 0;
      WsTagStats before, after;
      gpu_ws_get_tag_stats(&before, nullptr);
      const int found = gpu_ws_side_tag_lookup(&side);
      gpu_ws_get_tag_stats(&after, nullptr);
      const bool present = found || after.stale > before.stale;
      EXPECT_EQ(present, i != c.replaced) << "node " << i << " ninth in frame " << c.ninth_frame;
    }
  }
}

// Native-wide: a side tag sends any packet to its side; a tagged backdrop
// band continues into both margins.
TEST_F(GpuWidescreen, TaggedPacketsMoveAndTaggedBandsFillTheMargins) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gpu_ws_set_full_2d(1);
  gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u});
  const uint32_t box = put_node(kTagNodes, {0x6000C0C0, ws_scene::xy(150, 100), ws_scene::wh(10, 10)});
  const uint32_t band = put_node(kTagNodes + 0x100, {0x28101060, ws_scene::xy(0, 0), ws_scene::xy(320, 0),
                                                     ws_scene::xy(0, 20), ws_scene::xy(320, 20)});
  gpu_ws_tag_packet(box, 1);
  gpu_ws_tag_quad_packet(band);
  gpu_select_backend_table(recording_backend());
  recorded_draws().clear();
  ws_scene::send_node(box);
  ws_scene::send_node(band);
  const std::vector<RecordedDraw>& d = recorded_draws();
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[0].x, 150 + 53);
  EXPECT_EQ(std::vector<int>({d[1].x, d[1].y, d[1].w, d[1].h}), std::vector<int>({-53, 0, 53, 20}));
  EXPECT_EQ(std::vector<int>({d[2].x, d[2].y, d[2].w, d[2].h}), std::vector<int>({320, 0, 53, 20}));
  EXPECT_EQ(d[3].kind, 't');  // the band itself, unmoved
  EXPECT_EQ(d[3].xs[0], 0);
}

TEST_F(GpuWidescreen, WidenedAngles) {
  const struct {
    int32_t angle, margin, widened;
  } cases[] = {{512, 53, 604}, {1023, 1000, 1023}, {1, 0, 1}, {0, 53, 0}, {2000, 53, 1023}, {-5, 53, 1023}};
  for (const auto& c : cases) EXPECT_EQ(gpu_ws_widen_angle(c.angle, c.margin), c.widened) << c.angle << " " << c.margin;
}

TEST_F(GpuWidescreen, AspectConeWidensHorizontally) {
  // Looking along +Y with a cone of cosine 724/1024 (about 45 degrees).
  const struct {
    double a, b, c, cosine, margin;
    int visible;
  } cases[] = {{1200, 1000, 0, 724, 0, 0}, {1200, 1000, 0, 724, 53, 1}, {0, -1000, 0, 724, 53, 0},
               {0, 1000, 0, 0, 53, 0},     {0, 1000, 1200, 724, 53, 0}, {900, 1000, 0, 724, 0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(gpu_ws_cone_visible(c.a, c.b, c.c, 0, 4096, 0, c.cosine, c.margin), c.visible)
        << c.a << "," << c.b << "," << c.c << " margin " << c.margin;
}

TEST_F(GpuWidescreen, UiBoxesGroupByNearnessAndKind) {
  const struct {
    int centre_all, in_place;
    int32_t anchors[3];
  } cases[] = {{0, 0, {0, 0, 320}}, {0, 1, {47, 47, 290}}, {1, 0, {160, 160, 160}}};
  for (const auto& c : cases) {
    WsUiBox boxes[3] = {{1, 10, 40, 200, 10, 0, 0}, {1, 55, 30, 200, 10, 0, 0}, {2, 270, 40, 200, 10, 0, 0}};
    ASSERT_EQ(gpu_ws_group_ui_boxes(boxes, 3, 320, c.centre_all, c.in_place), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(boxes[i].anchor, c.anchors[i]) << i << " in_place " << c.in_place;
    if (!c.centre_all) {
      EXPECT_EQ(boxes[0].group, boxes[1].group);
      EXPECT_NE(boxes[0].group, boxes[2].group);
    }
  }
  EXPECT_EQ(gpu_ws_group_ui_boxes(nullptr, 0, 320, 0, 0), 1);
}

TEST_F(GpuWidescreen, ThirdOffsetsByTheBoxCentre) {
  const struct {
    int32_t x, w, offset;
  } cases[] = {
      {0, 40, 0},      // centre 20: left third
      {100, 12, 0},    // centre 106: 6x + 3w = 636, still below 2W
      {100, 14, 160},  // 642: the middle third begins
      {140, 40, 160},  // centre 160
      {190, 46, 160},  // 1278: the middle third ends
      {190, 48, 320},  // 1284: right third
      {280, 40, 320},  // centre 300
      {-100, 10, 0},   // left of the picture
      {0x7FFFFFFF, 0x7FFFFFFF, 320},  // no overflow
  };
  for (const auto& c : cases) EXPECT_EQ(gpu_ws_third_offset(c.x, c.w, 320), c.offset) << c.x << "+" << c.w;
}

// Projection at 16:9 with automatic UI groups: the prescan finds the HUD in
// the list's last ordering-table slot; the small quad joins the middle box
// above it, a group centred on the picture, so it squashes about X 160.
TEST_F(GpuWidescreen, ProjectionSquashesUiGroupsAboutTheirAnchor) {
  const ws_scene::Scene scene = ws_scene::build();
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_auto_ui_squash(1);
  EXPECT_GT(gpu_ws_prescan_display_list(scene.head), 0);
  EXPECT_GT(gpu_ws_prescan_item_count(), 0);
  gpu_select_backend_table(recording_backend());
  recorded_draws().clear();
  ws_scene::send(scene);
  std::vector<int> quad_xs;
  for (const RecordedDraw& d : recorded_draws())
    if (d.kind == 't' && (d.y == 60 || d.y == 80)) quad_xs.insert(quad_xs.end(), d.xs, d.xs + 3);
  ASSERT_EQ(quad_xs.size(), 6u);
  EXPECT_EQ(*std::min_element(quad_xs.begin(), quad_xs.end()), 160);
  EXPECT_EQ(*std::max_element(quad_xs.begin(), quad_xs.end()), 190);
  // The 3D part is no group: its triangle keeps its place.
  bool left_triangle = false;
  for (const RecordedDraw& d : recorded_draws()) left_triangle |= d.kind == 't' && d.xs[0] == -40;
  EXPECT_TRUE(left_triangle);
}

TEST_F(GpuWidescreen, PrescanInvalidatesOnARewrittenPacket) {
  const ws_scene::Scene scene = ws_scene::build();
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_auto_ui_squash(1);
  gpu_ws_prescan_display_list(scene.head);
  ASSERT_GT(gpu_ws_prescan_item_count(), 0);
  const uint32_t generation = gpu_ws_prescan_generation();
  gpu_ws_prescan_check_packet(scene.ui_quad, ws_scene::read_word(scene.ui_quad));
  gpu_ws_prescan_check_packet_words(scene.ui_quad, 5);
  EXPECT_GT(gpu_ws_prescan_item_count(), 0);  // unchanged packets pass
  const uint32_t recoloured = 0x2800E000;
  std::memcpy(psx_mem_ram() + scene.ui_quad + 4, &recoloured, 4);
  gpu_ws_prescan_check_packet_words(scene.ui_quad, 5);
  WsPrescanCounters c;
  gpu_ws_prescan_counters(&c);
  EXPECT_EQ(c.stale_why[5], 1u);
  EXPECT_EQ(c.stale, 1u);
  EXPECT_EQ(c.stale_addr, scene.ui_quad);
  EXPECT_EQ(gpu_ws_prescan_item_count(), 0);
  EXPECT_GT(gpu_ws_prescan_generation(), generation);
}

TEST_F(GpuWidescreen, PrescanCapsLongListsAndSkipsUnsquashedFrames) {
  constexpr uint32_t kBase = 0x00100000;
  for (uint32_t i = 0; i < 9000; ++i) {
    const uint32_t header = i + 1 < 9000 ? kBase + 4 * (i + 1) : ws_scene::kListEnd;
    std::memcpy(psx_mem_ram() + kBase + 4 * i, &header, 4);
  }
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_auto_ui_squash(1);
  EXPECT_EQ(gpu_ws_prescan_display_list(kBase), 0);
  WsPrescanCounters c;
  gpu_ws_prescan_counters(&c);
  EXPECT_EQ(c.cap, 1u);
  EXPECT_EQ(gpu_ws_prescan_item_count(), 0);
  gpu_ws_set_aspect(4, 3, 0, 0, kWsProjection);  // ratio 1:1: no walk at all
  EXPECT_EQ(gpu_ws_prescan_display_list(kBase), 0);
  gpu_ws_prescan_counters(&c);
  EXPECT_EQ(c.cap, 0u);
}

namespace {

// Writes the nodes as a linked display list at base, one node every stride
// bytes, and prescans it at 16:9 with 2D squashing and the UI squash on.
void prescan_list_at_16_9(uint32_t base, uint32_t stride, const std::vector<std::vector<uint32_t>>& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const uint32_t at = base + uint32_t(i) * stride;
    const uint32_t header = uint32_t(nodes[i].size()) << 24 | (i + 1 < nodes.size() ? at + stride : ws_scene::kListEnd);
    std::memcpy(psx_mem_ram() + at, &header, 4);
    for (size_t k = 0; k < nodes[i].size(); ++k) std::memcpy(psx_mem_ram() + at + 4 + 4 * k, &nodes[i][k], 4);
  }
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_auto_ui_squash(1);
  gpu_ws_prescan_display_list(base);
}

}  // namespace

// The packet index sorts by key: a list laid out downwards in RAM comes
// out reversed.
TEST_F(GpuWidescreen, PrescanIndexOrdersPacketsByKey) {
  constexpr uint32_t kTop = 0x00120000;
  prescan_list_at_16_9(kTop, uint32_t(-0x100), {{}, {}, {}});
  EXPECT_FALSE(gpu_ws_compare_prescan_index(0, 0));
  EXPECT_FALSE(gpu_ws_compare_prescan_index(0, 1));
  EXPECT_TRUE(gpu_ws_compare_prescan_index(1, 0));
  EXPECT_TRUE(gpu_ws_compare_prescan_index(2, 1));
  EXPECT_TRUE(gpu_ws_compare_prescan_index(2, 0));
}

TEST_F(GpuWidescreen, PrescanKeepsTheBackingPanelOneRankLower) {
  constexpr uint32_t kBase = 0x00100000;
  const std::vector<std::vector<uint32_t>> nodes = {
      {}, {0x60303030, ws_scene::xy(10, 200), ws_scene::wh(120, 24)},  // panel, rank 0
      {}, {0x600000E0, ws_scene::xy(14, 206), ws_scene::wh(80, 12)},   // bar, rank 1
      {0x60FFFFFF, ws_scene::xy(200, 100), ws_scene::wh(10, 10)}};      // rank 1 too
  prescan_list_at_16_9(kBase, 0x40, nodes);
  WsPrescanCounters c;
  gpu_ws_prescan_counters(&c);
  EXPECT_EQ(c.backing_panels, 1u);
  ASSERT_EQ(gpu_ws_prescan_item_count(), 3);
  EXPECT_EQ(gpu_ws_prescan_items()[0].x, 10);  // the panel, kept in list order
  EXPECT_EQ(gpu_ws_prescan_items()[0].rank, 0);
}

TEST_F(GpuWidescreen, SiteListsAreCappedSortedAndAliasFree) {
  std::vector<int32_t> many;
  for (int i = 0; i < 300; ++i) many.push_back(int32_t(0x80020000u - 4u * uint32_t(i)));
  testing::internal::CaptureStderr();
  EXPECT_EQ(gpu_ws_load_site_list(kWsBiasSites, many.data(), int(many.size())), 256);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[widescreen] bias_sites: 300 sites exceed the interpreter cap of 256; sites past the cap stay vanilla in "
            "interpreted code\n");
  EXPECT_TRUE(gpu_ws_is_bias_site(0x80020000u - 4 * 255));
  EXPECT_FALSE(gpu_ws_is_bias_site(0x80020000u - 4 * 256));  // past the cap, before sorting
  const int32_t aliases[] = {int32_t(0x80010000u), int32_t(0xA0010000u), 0x00010000};
  EXPECT_EQ(gpu_ws_load_site_list(kWsSltiSites, aliases, 3), 1);
  EXPECT_TRUE(gpu_ws_is_slti_site(0xA0010000u));
  EXPECT_TRUE(gpu_ws_any_sites());
  gpu_ws_load_site_list(kWsBiasSites, nullptr, 0);
  gpu_ws_load_site_list(kWsSltiSites, nullptr, -1);
  EXPECT_FALSE(gpu_ws_any_sites());
}

// Each family's predicate answers for its own list only.
TEST_F(GpuWidescreen, EachFamilyHasItsOwnPredicate) {
  const struct {
    WsSiteFamily family;
    bool (*is_site)(uint32_t);
  } families[] = {
      {kWsBiasSites, gpu_ws_is_bias_site},           {kWsBiasLowerSites, gpu_ws_is_bias_lower_site},
      {kWsSltiSites, gpu_ws_is_slti_site},           {kWsSltiLowerSites, gpu_ws_is_slti_lower_site},
      {kWsRangeSites, gpu_ws_is_range_site},         {kWsVxrangeSites, gpu_ws_is_vxrange_site},
      {kWsDepthSites, gpu_ws_is_depth_site},         {kWsNegsubSites, gpu_ws_is_negsub_site},
      {kWsBltzSites, gpu_ws_is_bltz_site},           {kWsBgezSites, gpu_ws_is_bgez_site},
      {kWsBranchKeepSites, gpu_ws_is_branch_keep_site}, {kWsPlaneNxSites, gpu_ws_is_plane_nx_site},
      {kWsXclipLoadSites, gpu_ws_is_xclip_load_site}, {kWsClipEdgeXLoadSites, gpu_ws_is_clip_edge_x_load_site},
  };
  static_assert(std::size(families) == kWsSiteFamilies);
  const int32_t site = int32_t(0x80030000u);
  for (const auto& loaded : families) {
    gpu_ws_load_site_list(loaded.family, &site, 1);
    for (const auto& f : families) {
      EXPECT_EQ(f.is_site(0xA0030000u), f.family == loaded.family) << loaded.family << " asked as " << f.family;
      EXPECT_FALSE(f.is_site(0x80030004u));
    }
    gpu_ws_load_site_list(loaded.family, nullptr, 0);
  }
  EXPECT_TRUE(gpu_ws_compare_u32(1, 0x80000000u));  // unsigned order
  EXPECT_FALSE(gpu_ws_compare_u32(0x80000000u, 1));
}

// The widened results at 16:9 (margin 53) and, at 4:3, the plain
// instruction's result.
TEST_F(GpuWidescreen, SiteReplacementsWidenOnlyWithAMargin) {
  gpu_ws_set_full_2d(1);
  const struct {
    const char* what;
    std::function<int64_t()> result;
    int64_t wide, plain;
  } cases[] = {
      {"slti 370 < 320", [] { return gpu_ws_slti_widened(370, 320); }, 1, 0},
      {"slti lower -60 < -10", [] { return gpu_ws_slti_lower_widened(-60, 0x2800FFF6); }, 0, 1},
      {"clip edge 320", [] { return int32_t(gpu_ws_widen_clip_edge_x(320, 320)); }, 373, 320},
      {"clip edge 0", [] { return int32_t(gpu_ws_widen_clip_edge_x(0, 320)); }, -53, 0},
      {"clip edge 100", [] { return int32_t(gpu_ws_widen_clip_edge_x(100, 320)); }, 100, 100},
      {"depth -1000", [] { return gpu_ws_scale_depth_bound(-1000); }, -1333, -1000},
      {"remap 0", [] { return gpu_ws_remap_x(0); }, 40, 0},
      {"widen_by 100/160", [] { return gpu_ws_widen_by(100, 160); }, 133, 100},
      {"mask 2 & 1", [] { return gpu_ws_mask_flag(2, 1); }, 0, 1},
      {"select flag", [] { return int64_t(gpu_ws_select_flag(0, 1)); }, 1, 0},
      {"signed bound -5", [] { return gpu_ws_widen_signed_bound(-5); }, -58, -5},
      {"signed bound 0", [] { return gpu_ws_widen_signed_bound(0); }, 0, 0},
      {"bltz -10", [] { return gpu_ws_bltz_widened(-10); }, 0, 1},
      {"bgez -10", [] { return gpu_ws_bgez_widened(-10); }, 1, 0},
      {"limit 512", [] { return int64_t(gpu_ws_widen_limit(512)); }, 604, 512},
      {"xclip", [] { return int64_t(gpu_ws_xclip_load_value(300)); }, 0x7FFFFFFF, 300},
      {"plane nx 400", [] { return gpu_ws_squash_plane_nx(400); }, 300, 400},
      {"bias", [] { return gpu_ws_bias(); }, 53, 0},
      {"range -1 of 320", [] { return gpu_ws_range_test(0xFFFF, 320); }, 1, 0},
      {"range 0x1FFFF of 320", [] { return gpu_ws_range_test(0x1FFFF, 320); }, 1, 0},
      {"vxrange 330 of 320", [] { return gpu_ws_vxrange_test(330, 0x2C000140); }, 1, 0},
      {"packed x -5", [] { return int64_t(gpu_ws_widen_packed_x(-5)); }, 0xFFC60000, 0xFFFB0000},
      {"packed x 0", [] { return int64_t(gpu_ws_widen_packed_x(0)); }, 0, 0},
      {"packed x 300", [] { return int64_t(gpu_ws_widen_packed_x(300)); }, 353 << 16, 300 << 16},
      {"packed -1 below edge", [] { return int64_t(gpu_ws_packed_x_below_edge(-1 * 65536)); }, 0, 1},
      {"packed -54 below edge", [] { return int64_t(gpu_ws_packed_x_below_edge(-54 * 65536)); }, 1, 1},
      {"packed 0 below edge", [] { return int64_t(gpu_ws_packed_x_below_edge(0)); }, 0, 0},
  };
  for (const auto& c : cases) {
    gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
    EXPECT_EQ(c.result(), c.wide) << c.what << " at 16:9";
    gpu_ws_set_aspect(4, 3, 0, 0, kWsProjection);
    EXPECT_EQ(c.result(), c.plain) << c.what << " at 4:3";
  }
}

TEST_F(GpuWidescreen, CullTablesMatchAddressAndWordAndRefuseOverflow) {
  const uint32_t address = 0x80101000, word = 0x1520000A;  // bne t1, zero
  const uint32_t mask = 1;
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_masked_reject_sites(&address, &word, &mask, 1);
  EXPECT_FALSE(gpu_ws_masked_reject(0xA0101000, word, 2, true));  // a KSEG1 alias is the same site
  EXPECT_TRUE(gpu_ws_masked_reject(address, word + 1, 2, true));   // another word is not
  gpu_ws_set_margin_override(0);
  EXPECT_TRUE(gpu_ws_masked_reject(address, word, 2, false));  // no margin: rs != 0
  gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
  std::vector<uint32_t> many(257, address);
  EXPECT_DEATH(gpu_ws_set_masked_reject_sites(many.data(), many.data(), many.data(), 257),
               "varnlode: invalid masked reject site count 257");
  EXPECT_DEATH(gpu_ws_set_nclip_sites(&address, &word, 1), "invalid NCLIP site");  // BNE is no NCLIP branch
}

// The UI group report never writes past its buffer, its fixed header
// included, and says how much it wrote.
TEST_F(GpuWidescreen, UiGroupReportStaysInsideItsBuffer) {
  const ws_scene::Scene scene = ws_scene::build();
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_auto_ui_squash(1);
  gpu_ws_prescan_display_list(scene.head);
  std::vector<char> whole(16384, '#');
  const int n = gpu_ws_ui_groups_json(whole.data(), int(whole.size()));
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::strlen(whole.data()), size_t(n));
  EXPECT_EQ(std::string(whole.data(), 10), "\"active\":1");
  EXPECT_EQ(whole[size_t(n) - 1], ']');
  for (int size : {1, 10, 100, 300, 1000}) {
    std::vector<char> buffer(size_t(size) + 8, '#');
    const int written = gpu_ws_ui_groups_json(buffer.data(), size);
    EXPECT_LT(written, size) << size;
    EXPECT_EQ(std::strlen(buffer.data()), size_t(written)) << size;
    for (size_t i = size_t(size); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << size << " at " << i;
  }
  EXPECT_EQ(gpu_ws_ui_groups_json(nullptr, 100), 0);
}

// The aspect cone at 16:9 with 20 guard pixels (margin 73): looking along +Z
// with a cone of cosine 724/1024, an object 1000 ahead is inside the bare
// margin's cone up to X 1331, the full margin's up to 1456 and the
// hysteresis cone (40 more) up to 1706.
TEST_F(GpuWidescreen, AspectConeKeepsWidenedObjectsWithHysteresisAndQueueGuard) {
  constexpr uint32_t kForward = 0x00090000, kQueueCount = 0x00090010, kObject = 0x80090100, kOther = 0x80090200;
  const auto put16 = [](uint32_t at, uint16_t v) { std::memcpy(psx_mem_ram() + at, &v, 2); };
  put16(kForward, 0), put16(kForward + 2, 4096), put16(kForward + 4, 0);
  put16(kQueueCount, 0);
  psx_mem_ram()[(kObject & 0x1FFFFF) + 8] = 3;
  psx_mem_ram()[(kOther & 0x1FFFFF) + 8] = 3;
  const uint32_t site = 0x80101000, cosine = 724;
  const uint8_t object_reg = 4, x_reg = 5, z_reg = 6, y_reg = 7;
  WsAspectConeSites sites{&site, nullptr, &cosine, &object_reg, &x_reg, &z_reg, &y_reg, nullptr, 1};
  WsAspectConeConfig config{0x80000000u | kForward, 8, 40, 1, {0x80000000u | kQueueCount, 0, 0}, {4, 0, 0},
                            {1u << 3, 0, 0}};
  gpu_ws_set_aspect_cone(sites, config);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_guard_pixels(20);
  const struct {
    const char* what;
    uint32_t object, plain;
    int32_t x;
    uint16_t queue;
    uint32_t result;
  } steps[] = {
      {"the game keeps it", kObject, 0, 5000, 0, 0},
      {"inside the bare margin", kObject, 1, 1200, 0, 0},
      {"inside the full margin", kObject, 1, 1400, 0, 0},
      {"seen, inside the hysteresis", kObject, 1, 1600, 0, 0},
      {"outside everything", kObject, 1, 1800, 0, 1},
      {"no longer seen", kObject, 1, 1600, 0, 1},
      {"widened only, its queue full", kOther, 1, 1400, 3, 1},
      {"inside the bare margin, queue full", kOther, 1, 1200, 3, 0},
  };
  for (const auto& s : steps) {
    put16(kQueueCount, s.queue);
    EXPECT_EQ(gpu_ws_aspect_cone_eval(site, s.plain, s.object, s.x, 1000, 0), s.result) << s.what;
  }
  WsConeCounters counters;
  gpu_ws_aspect_cone_counters(&counters);
  EXPECT_EQ(counters.calls, 8u);
  EXPECT_EQ(counters.vanilla_keep, 1u);
  EXPECT_EQ(counters.visible_keep, 2u);
  EXPECT_EQ(counters.guard_keep, 1u);
  EXPECT_EQ(counters.hysteresis_keep, 1u);
  EXPECT_EQ(counters.outside_reject, 2u);
  EXPECT_EQ(counters.queue_reject, 1u);
  // No margin: the plain result, and the hysteresis is forgotten.
  gpu_ws_set_aspect(4, 3, 0, 0, kWsProjection);
  EXPECT_EQ(gpu_ws_aspect_cone_eval(site, 1, kObject, 0, 1000, 0), 1u);
  // The site's own counters, under any alias of its address.
  WsAspectConeSiteInfo info{};
  info.caller_word = 0xCAFE;
  ASSERT_TRUE(gpu_ws_aspect_cone_site_info(0xA0101000u, &info));
  EXPECT_EQ(info.address, 0xA0101000u);
  EXPECT_EQ(info.caller_word, 0xCAFEu);
  EXPECT_EQ(info.counters.calls, 9u);
  EXPECT_EQ(info.counters.identity_43, 1u);
  EXPECT_EQ(info.counters.outside_reject, 2u);
  EXPECT_FALSE(gpu_ws_aspect_cone_site_info(site + 4, &info));
  gpu_ws_set_aspect_cone(WsAspectConeSites{}, WsAspectConeConfig{});
}

TEST_F(GpuWidescreen, BackdropAdjustmentMovesOutByTheMarginAndKeepsARing) {
  gpu_ws_set_auto_sites(0, 1);
  gpu_ws_set_backdrop_auto(1);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  EXPECT_EQ(gpu_ws_backdrop_adjust(1000, 1, 100), 1000u);  // projection mode: unchanged
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  const struct {
    uint32_t value;
    int right;
    int32_t width;
    uint32_t result;
  } cases[] = {{1000, 1, 100, 1017}, {5, 0, 100, 0}, {1000, 1, 0, 1000}, {1000, 0, -100, 983}, {0x7FF0, 1, 320, 0x7FFF}};
  for (const auto& c : cases) EXPECT_EQ(gpu_ws_backdrop_adjust(c.value, c.right, c.width), c.result) << c.value;
  for (uint32_t i = 0; i < 600; ++i) gpu_ws_backdrop_adjust(i, 1, 0);
  std::vector<char> text(200000);
  const int n = gpu_ws_backdrop_ring_json(text.data(), int(text.size()));
  EXPECT_EQ(std::strlen(text.data()), size_t(n));
  const std::string json(text.data());
  EXPECT_EQ(json.rfind("\"seq\":605,\"n\":512,\"ents\":[", 0), 0u) << json.substr(0, 40);
  // The oldest listed is sequence 93: the 89th of the 600 (value 88).
  EXPECT_NE(json.find("\"o\":88,"), std::string::npos);
  EXPECT_EQ(json.find("\"o\":87,"), std::string::npos);
  for (int size : {1, 20, 250, 1000}) {
    std::vector<char> small(size_t(size) + 8, '#');
    const int written = gpu_ws_backdrop_ring_json(small.data(), size);
    EXPECT_LT(written, size);
    for (size_t i = size_t(size); i < small.size(); ++i) EXPECT_EQ(small[i], '#') << size;
  }
  gpu_ws_set_backdrop_auto(0);
  gpu_ws_set_auto_sites(0, 0);
}

TEST_F(GpuWidescreen, TagHashOfNoWords) { EXPECT_EQ(gpu_ws_tag_hash(nullptr, 0).hash, 0x44BD2BD473CCF799ull); }

TEST_F(GpuWidescreen, MarginsByModeAspectAndSettings) {
  const struct {
    int num, den;
    WsMode mode;
    int full_2d, guard, override_px, mod_disabled, pass_override;
    uint32_t margin;
  } cases[] = {
      {16, 9, kWsProjection, 1, 0, -1, 0, 0, 53},
      {16, 9, kWsProjection, 1, 4, -1, 0, 0, 57},
      {16, 9, kWsProjection, 0, 0, -1, 0, 0, 0},   // no gameplay evidence: a 2D frame
      {16, 9, kWsNativeWide, 0, 0, -1, 0, 0, 53},  // native-wide keeps its margin in 2D frames
      {4, 3, kWsProjection, 1, 0, -1, 0, 0, 0},
      {4, 3, kWsNativeWide, 1, 0, -1, 0, 0, 0},
      {16, 9, kWsProjection, 1, 0, 0, 0, 0, 0},
      {16, 9, kWsProjection, 0, 0, 80, 0, 0, 80},
      {16, 9, kWsProjection, 1, 0, -1, 1, 0, 0},
      {16, 9, kWsProjection, 1, 0, -1, 1, 1, 53},
      {0, -2, kWsProjection, 1, 0, -1, 0, 0, 0},  // unset aspect falls back to 4:3
  };
  for (const auto& c : cases) {
    gpu_ws_set_aspect(c.num, c.den, 0, 0, c.mode);
    gpu_ws_set_full_2d(c.full_2d);
    gpu_ws_set_guard_pixels(c.guard);
    gpu_ws_set_margin_override(c.override_px);
    gpu_ws_set_mod_disabled(c.mod_disabled);
    gpu_ws_set_pass_override(c.pass_override);
    EXPECT_EQ(gpu_ws_margin(), c.margin) << c.num << ":" << c.den << " mode " << c.mode << " guard " << c.guard
                                          << " override " << c.override_px;
  }
}

TEST_F(GpuWidescreen, ProjectionRatioIsReduced) {
  const struct {
    int num, den;
    WsMode mode;
    int32_t pn, pd;
  } cases[] = {{16, 9, kWsProjection, 4, 3}, {21, 9, kWsProjection, 7, 4}, {4, 3, kWsProjection, 1, 1},
               {16, 9, kWsNativeWide, 1, 1}, {16, 9, kWsOff, 1, 1}};
  for (const auto& c : cases) {
    gpu_ws_set_aspect(c.num, c.den, 0, 0, c.mode);
    int32_t n = 0, d = 0;
    gpu_ws_projection_ratio(&n, &d);
    EXPECT_EQ(n, c.pn) << c.num << ":" << c.den;
    EXPECT_EQ(d, c.pd) << c.num << ":" << c.den;
  }
}

TEST_F(GpuWidescreen, NativeWideExtensionFollowsTheDisplayWidth) {
  const struct {
    uint32_t gp1_mode;  // GP1(08) horizontal resolution bits
    int num, den;
    int32_t extension, render_width;
  } cases[] = {{0x08000000, 16, 9, 43, 342},  // 256 wide: 42.67 rounds up
               {0x08000001, 16, 9, 53, 426},
               {0x08000001, 4, 3, 0, 320},
               {0x08000003, 16, 9, 107, 854}};  // 640 wide
  gpu_ws_set_full_2d(1);
  for (const auto& c : cases) {
    gpu_gp1_write(c.gp1_mode);
    gpu_ws_set_aspect(c.num, c.den, 0, 0, kWsNativeWide);
    EXPECT_EQ(gpu_ws_nw_extension(), c.extension) << std::hex << c.gp1_mode;
    EXPECT_EQ(gpu_ws_render_width(), c.render_width) << std::hex << c.gp1_mode;
    EXPECT_EQ(gpu_ws_nw_extra_width(), 2 * c.extension);
  }
}

TEST_F(GpuWidescreen, ModeOffNeverSuppressesAndFull2dWidensEveryFrame) {
  EXPECT_EQ(gpu_ws_frame_is_2d(), 0);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  EXPECT_EQ(gpu_ws_frame_is_2d(), 1);  // no gameplay evidence
  gpu_ws_set_full_2d(1);
  EXPECT_EQ(gpu_ws_frame_is_2d(), 0);
}

TEST_F(GpuWidescreen, TwentyFourBitDisplayIsTwoDimensionalEvenWithFull2d) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gpu_ws_set_full_2d(1);
  EXPECT_EQ(gpu_ws_frame_is_2d(), 0);
  gpu_gp1_write(0x08000011);
  ++shell_frame_counter;  // the 24-bit check is cached per frame
  EXPECT_EQ(gpu_ws_frame_is_2d(), 1);
  EXPECT_EQ(gpu_ws_nw_active(), 0);
  EXPECT_EQ(gpu_ws_render_width(), 320);
}

TEST_F(GpuWidescreen, FramesThroughTwelveAfterASpillStayWidened) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gameplay_by_state_word();
  const uint32_t spill = 1000;
  EXPECT_EQ(gpu_ws_frame_is_2d(), 1);  // gameplay alone does not widen
  gpu_ws_note_spill_frame(spill);
  for (uint32_t f = spill; f <= spill + 13; ++f) {
    shell_frame_counter = f;
    EXPECT_EQ(gpu_ws_frame_is_2d(), f <= spill + 12 ? 0 : 1) << "frame S + " << f - spill;
  }
}

TEST_F(GpuWidescreen, ProjectedFramesRenewTheHold) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gameplay_by_state_word();
  gpu_ws_note_spill_frame(1000);
  for (uint32_t f = 1000; f <= 1030; ++f) {
    shell_frame_counter = f;
    gpu_ws_count_gte_projections(3 * 16);  // 48 vertices
    EXPECT_EQ(gpu_ws_frame_is_2d(), 0) << f;
  }
  // Without projections the last two frames still renew it, then it runs 7 more.
  for (uint32_t f = 1031; f <= 1040; ++f) {
    shell_frame_counter = f;
    EXPECT_EQ(gpu_ws_frame_is_2d(), f < 1039 ? 0 : 1) << f;
  }
}

TEST_F(GpuWidescreen, GameplayStateWordDecidesGameplay) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gameplay_by_state_word();
  EXPECT_EQ(gpu_ws_in_gameplay(), 1);
  const uint32_t other = 8;
  std::memcpy(psx_mem_ram() + kGameplayWord, &other, 4);
  EXPECT_EQ(gpu_ws_in_gameplay(), 0);  // the state word wins over full_2d
  EXPECT_EQ(gpu_ws_frame_is_2d(), 1);
}

TEST_F(GpuWidescreen, GteGameModeCountsProjections) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_gte_game_mode(1);
  EXPECT_EQ(gpu_ws_in_gameplay(), 0);
  gpu_ws_count_gte_projections(1);
  gpu_ws_count_gte_projections(1);
  EXPECT_EQ(gpu_ws_in_gameplay(), 0);
  gpu_ws_count_gte_projections(1);
  EXPECT_EQ(gpu_ws_in_gameplay(), 1);
  shell_frame_counter += 45;
  EXPECT_EQ(gpu_ws_in_gameplay(), 1);
  shell_frame_counter += 1;
  EXPECT_EQ(gpu_ws_in_gameplay(), 0);
}

TEST_F(GpuWidescreen, ResetAndStateLoadDropTheTrackingAndTheCheckpointKeepsIt) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gameplay_by_state_word();
  gpu_ws_note_spill_frame(1000);
  ASSERT_EQ(gpu_state_snapshot(), 1);
  gpu_ws_reset_scene();
  EXPECT_EQ(gpu_ws_frame_is_2d(), 1);
  gpu_state_restore_snapshot();
  EXPECT_EQ(gpu_ws_spill_frame(), 1000u);
  EXPECT_EQ(gpu_ws_frame_is_2d(), 0);

  std::vector<uint8_t> record(gpu_state_size());
  gpu_state_save(record.data());
  ASSERT_EQ(gpu_state_load(record.data(), record.size()), 1);
  EXPECT_EQ(gpu_ws_spill_frame(), uint32_t(-1000));
  gpu_ws_note_spill_frame(1000);
  gpu_reset(false);
  EXPECT_EQ(gpu_ws_spill_frame(), uint32_t(-1000));
}

TEST_F(GpuWidescreen, PreciseNclipWidensOnlyWithAMargin) {
  gpu_ws_set_precise_nclip(1);
  EXPECT_EQ(gpu_ws_nclip_widening_active(), 0);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  EXPECT_EQ(gpu_ws_nclip_widening_active(), 1);
  gpu_ws_set_mod_disabled(1);
  EXPECT_EQ(gpu_ws_nclip_widening_active(), 0);
  gpu_ws_set_precise_nclip(0);
}

}  // namespace

// ---- The dispatch's bookkeeping ----

class GpuWidescreenDispatch : public GpuWidescreen {
 protected:
  void SetUp() override {
    GpuWidescreen::SetUp();
    }

  // A flat triangle from x0 to x1.
  static void triangle(int32_t x0, int32_t x1) {
    gp0({0x20FFFFFF, vertex(x0, 10), vertex(x1, 10), vertex(x0, 30)});
  }

  // A 16x16 textured sprite at (x, y).
  static void tile(int32_t x, int32_t y) { gp0({0x7C808080, vertex(x, y), 0}); }

  // Tiles covering [x0, x1) x [0, 240).
  static void tile_layer(int32_t x0, int32_t x1) {
    for (int32_t y = 0; y < 240; y += 16)
      for (int32_t x = x0; x < x1; x += 16) tile(x, y);
  }
};

TEST_F(GpuWidescreenDispatch, DispatchNotesGouraudPolygonsPerFrame) {
  gp0({0x20FFFFFF, vertex(0, 0), vertex(10, 0), vertex(0, 10)});
  EXPECT_EQ(gpu_ws_gouraud_seen_this_frame(), 0);
  gp0({0x30FF0000, vertex(0, 0), 0xFF00, vertex(10, 0), 0xFF, vertex(0, 10)});
  EXPECT_EQ(gpu_ws_gouraud_seen_this_frame(), 1);
  EXPECT_EQ(gpu_ws_gouraud_frame(), 1000u);
  ++shell_frame_counter;
  gp0({0x20FFFFFF, vertex(0, 0), vertex(10, 0), vertex(0, 10)});
  EXPECT_EQ(gpu_ws_gouraud_seen_this_frame(), 0);
  EXPECT_EQ(gpu_ws_gouraud_frame(), 1000u);
}

// More than three polygons reaching over 24 pixels past a side, in two
// frames running, make the second a spill frame.
TEST_F(GpuWidescreenDispatch, SpillingPolygonsInConsecutiveFramesSetTheSpillFrame) {
  const struct {
    const char* name;
    int32_t x0, x1;
    int per_frame;
    uint32_t second_frame_gap;
    bool spill;
  } cases[] = {
      {"left, four a frame", -40, 100, 4, 1, true},
      {"right, four a frame", 100, 350, 4, 1, true},
      {"three a frame", -40, 100, 3, 1, false},
      {"within 24 pixels", -24, 344, 4, 1, false},
      {"frames not consecutive", -40, 100, 4, 2, false},
  };
  for (const auto& c : cases) {
    gpu_ws_reset_scene();
    for (WsMode mode : {kWsOff, kWsProjection}) {
      gpu_ws_set_aspect(16, 9, 0, 0, mode);
      shell_frame_counter = 1000;
      for (int i = 0; i < c.per_frame; ++i) triangle(c.x0, c.x1);
      shell_frame_counter += c.second_frame_gap;
      for (int i = 0; i < c.per_frame; ++i) triangle(c.x0, c.x1);
      const bool expect = c.spill && mode != kWsOff;
      EXPECT_EQ(gpu_ws_spill_frame(), expect ? shell_frame_counter : uint32_t(-1000)) << c.name << " mode " << mode;
    }
  }
  // The previous frame's count is kept only for the frame just before.
  gpu_ws_reset_scene();
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  shell_frame_counter = 2000;
  for (int i = 0; i < 5; ++i) triangle(-40, 100);
  ++shell_frame_counter;
  triangle(-40, 100);
  EXPECT_EQ(gpu_ws_spill_count_prev(), 5u);
  shell_frame_counter += 2;
  triangle(-40, 100);
  EXPECT_EQ(gpu_ws_spill_count_prev(), 0u);
}

// The spill found by the dispatch keeps frames widened (S + 12 at most).
TEST_F(GpuWidescreenDispatch, DispatchedSpillWidensTheFollowingFrames) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gameplay_by_state_word();
  for (uint32_t f = 1000; f <= 1001; ++f) {
    shell_frame_counter = f;
    EXPECT_EQ(gpu_ws_frame_is_2d(), 1) << f;
    for (int i = 0; i < 4; ++i) triangle(-40, 100);
  }
  for (uint32_t f = 1001; f <= 1014; ++f) {
    shell_frame_counter = f;
    EXPECT_EQ(gpu_ws_frame_is_2d(), f <= 1013 ? 0 : 1) << f;
  }
}

// Native-wide 16:9 on a 320x240 display: origin -53, 53 columns, picture
// columns 7..46, 30 bands of 8 rows.
TEST_F(GpuWidescreenDispatch, CoverageGridFindsATiledLayerThatLeavesTheMarginsEmpty) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  tile_layer(0, 320);
  triangle(0, 10);  // ends the run of rectangles
  WsCoverageResult r;
  gpu_coverage_results(&r);
  EXPECT_EQ(r.frame, 1000u);
  EXPECT_EQ(r.marks, 300u);
  EXPECT_EQ(r.ext, 53);
  EXPECT_EQ(r.coverage_pct, 100);
  EXPECT_EQ(r.full_layer, 1);
  EXPECT_EQ(r.left_pct, 0);
  EXPECT_EQ(r.right_pct, 0);
  EXPECT_EQ(r.margin_gap, 1);
  EXPECT_EQ(r.gap_seen, 1);
  EXPECT_EQ(r.gap_confirmed, 0);
  EXPECT_EQ(gpu_coverage_gap_recent(1000), 0);

  // The second frame's run is evaluated when the third frame starts drawing.
  ++shell_frame_counter;
  tile_layer(0, 320);
  ++shell_frame_counter;
  triangle(0, 10);
  gpu_coverage_results(&r);
  EXPECT_EQ(r.gap_confirmed, 1);
  EXPECT_EQ(r.confirmed_gap_frame, 1001u);
  EXPECT_EQ(r.evaluations, 2u);
  EXPECT_EQ(r.gap_events, 2u);
  EXPECT_EQ(gpu_coverage_gap_recent(1007), 1);
  EXPECT_EQ(gpu_coverage_gap_recent(1008), 0);
}

TEST_F(GpuWidescreenDispatch, CoverageGridLayerReachingTheMarginEdgesIsNoGap) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  tile_layer(-53, 373);
  triangle(0, 10);
  WsCoverageResult r;
  gpu_coverage_results(&r);
  EXPECT_EQ(r.full_layer, 1);
  EXPECT_EQ(r.left_pct, 100);
  EXPECT_EQ(r.right_pct, 100);
  EXPECT_EQ(r.margin_gap, 0);
  EXPECT_EQ(r.gap_events, 0u);
  EXPECT_EQ(r.min_x, -53);
  EXPECT_EQ(r.max_x, -53 + 27 * 16);
}

TEST_F(GpuWidescreenDispatch, CoverageGridEvaluatesEachRunBetweenPolygons) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  tile_layer(0, 160);  // half the picture
  triangle(0, 10);
  WsCoverageResult r;
  gpu_coverage_results(&r);
  EXPECT_EQ(r.coverage_pct, 50);
  EXPECT_EQ(r.full_layer, 0);
  EXPECT_EQ(r.margin_gap, 0);
  // The second run adds to the same grid: now the whole picture.
  tile_layer(160, 320);
  triangle(0, 10);
  gpu_coverage_results(&r);
  EXPECT_EQ(r.coverage_pct, 100);
  EXPECT_EQ(r.marks, 300u);
  EXPECT_EQ(r.evaluations, 2u);
  // Another polygon with no new marks evaluates nothing.
  triangle(0, 10);
  gpu_coverage_results(&r);
  EXPECT_EQ(r.evaluations, 2u);
  // Untextured rectangles and projection mode leave the grid alone.
  ++shell_frame_counter;
  for (int i = 0; i < 4; ++i) gp0({0x78FFFFFF, vertex(0, 0)});
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  tile_layer(0, 320);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  triangle(0, 10);
  gpu_coverage_results(&r);
  EXPECT_EQ(r.evaluations, 2u);
}

// A confirmed gap makes the frame 2D although polygons spilled.
TEST_F(GpuWidescreenDispatch, ConfirmedCoverageGapSuppressesWidening) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gameplay_by_state_word();
  gpu_ws_note_spill_frame(1000);
  EXPECT_EQ(gpu_ws_frame_is_2d(), 0);
  tile_layer(0, 320);
  ++shell_frame_counter;
  tile_layer(0, 320);
  triangle(0, 10);
  EXPECT_EQ(gpu_ws_frame_is_2d(), 1);
  // A state load or reset forgets it.
  gpu_ws_reset_scene();
  gpu_ws_note_spill_frame(1001);
  EXPECT_EQ(gpu_ws_frame_is_2d(), 0);
}

TEST_F(GpuWidescreen, StatusRecordByMode) {
  gpu_ws_get_status(nullptr);
  WsStatus s;
  gpu_ws_get_status(&s);
  EXPECT_EQ(s.projection_active, 0);
  EXPECT_EQ(s.margin, 0);
  EXPECT_EQ(s.nw_extra, 0);
  EXPECT_EQ(s.camera.left | s.camera.right | s.camera.shift | s.camera.remainder0 | s.camera.remainder1, 0);
  EXPECT_EQ(s.prescan_rank, -1);
  EXPECT_EQ(s.frame, 1000u);
  gpu_ws_set_margin_override(5);
  gpu_ws_get_status(&s);
  EXPECT_EQ(s.margin, 5);
  gpu_ws_set_margin_override(-1);

  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gpu_ws_get_status(&s);
  EXPECT_EQ(s.mode, kWsNativeWide);
  EXPECT_EQ(s.nw_extra, 106);
  EXPECT_EQ(s.camera.left, 53);
  EXPECT_EQ(s.camera.right, 53);
  EXPECT_EQ(s.camera.shift, 0);
  EXPECT_EQ(s.is_2d, 0);

  gpu_ws_set_activation_guard_pixels(4);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_note_spill_frame(990);
  gpu_ws_get_status(&s);
  EXPECT_EQ(s.projection_active, 1);
  EXPECT_EQ(s.widened_now, 1);
  EXPECT_EQ(s.gameplay, 1);
  EXPECT_EQ(s.margin, 53);
  EXPECT_EQ(s.bias, 57);
  EXPECT_EQ(s.proj_num, 4);
  EXPECT_EQ(s.proj_den, 3);
  EXPECT_EQ(s.nw_extra, 0);
  EXPECT_EQ(s.spill_frame, 990u);
  gpu_ws_set_activation_guard_pixels(0);
}

// ---- Sprite tags ----

class GpuWidescreenSpriteTags : public GpuWidescreen {
 protected:
  static constexpr uint32_t kAnchorWord = 0x00090000;  // RAM offset of the anchor halfword
  static constexpr uint32_t kPacket = 0x000A0000;      // link header of a 16x16 sprite packet

  void SetUp() override {
    GpuWidescreen::SetUp();
    gpu_select_backend_table(recording_backend());
    const int16_t anchor = 200;
    std::memcpy(psx_mem_ram() + kAnchorWord, &anchor, 2);
    put(kPacket, 0x03FFFFFF);
    put(kPacket + 4, 0x7C808080);
    put(kPacket + 8, vertex(180, 100));
    put(kPacket + 12, 0);
  }
  static void put(uint32_t at, uint32_t word) { std::memcpy(psx_mem_ram() + at, &word, 4); }

  // The sprite routine ran for the packet: the overlay's hook call.
  static void hook() {
    GuestContext ctx{};
    ctx.gpr[4] = 0x80000000u | kPacket;
    ctx.read16 = psx_mem_read16_untimed;
    gpu_ws_sprite_tag_hook(&ctx);
  }
  static std::vector<RecordedDraw> send_packet() {
    recorded_draws().clear();
    ws_scene::send_node(kPacket);
    return recorded_draws();
  }
};

TEST_F(GpuWidescreenSpriteTags, HookedSpritesSquashAboutTheirAnchorForThreeFrames) {
  gpu_ws_set_aspect(16, 9, 0x80000000u | kAnchorWord, 0, kWsProjection);
  EXPECT_EQ(gpu_ws_in_gameplay(), 0);
  hook();
  EXPECT_EQ(gpu_ws_remember_frame(), 1000u);
  EXPECT_EQ(gpu_ws_in_gameplay(), 1);  // the hook is evidence of gameplay
  gpu_ws_note_spill_frame(1000);
  for (uint32_t f = 1000; f <= 1003; ++f) {
    shell_frame_counter = f;
    const std::vector<RecordedDraw> d = send_packet();
    ASSERT_EQ(d.size(), 1u);
    const bool tagged = f <= 1002;
    // 180 about 200 squashes to 185, width 16 to 12.
    EXPECT_EQ(d[0].x, tagged ? 185 : 180) << f;
    EXPECT_EQ(d[0].w, tagged ? 12 : 16) << f;
    EXPECT_EQ(gpu_ws_is_sprite_tagged(), tagged ? 1 : 0) << f;
  }
  // Without an anchor address, or with widescreen off, the hook records nothing.
  gpu_ws_reset_scene();
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  hook();
  send_packet();
  EXPECT_EQ(gpu_ws_is_sprite_tagged(), 0);
  gpu_ws_set_aspect(4, 3, 0x80000000u | kAnchorWord, 0, kWsOff);
  hook();
  EXPECT_EQ(gpu_ws_remember_frame(), uint32_t(-1000));
}

TEST_F(GpuWidescreenSpriteTags, HashedTagsCountInProjectionForTheSamePacketOnly) {
  const uint32_t header = 0x80000000u | kPacket;
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  ASSERT_EQ(gpu_ws_tag_sprite(header, 200, 0, 0), 1);
  send_packet();
  EXPECT_EQ(gpu_ws_is_sprite_tagged(), 0);  // hashed tags are projection's
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  send_packet();
  EXPECT_EQ(gpu_ws_is_sprite_tagged(), 1);
  put(kPacket + 8, vertex(181, 100));  // the packet was rebuilt differently
  send_packet();
  EXPECT_EQ(gpu_ws_is_sprite_tagged(), 0);
  gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
  EXPECT_EQ(gpu_ws_tag_sprite(header, 200, 0, 0), 0);
}

// Sprite-tagged polygons never count as spilling past the picture.
TEST_F(GpuWidescreenSpriteTags, TaggedPolygonsDoNotSpill) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  put(kPacket, 0x04FFFFFF);
  put(kPacket + 4, 0x20FFFFFF);
  put(kPacket + 8, vertex(-40, 10));
  put(kPacket + 12, vertex(100, 10));
  put(kPacket + 16, vertex(-40, 30));
  for (uint32_t f = 1000; f <= 1001; ++f) {
    shell_frame_counter = f;
    ASSERT_EQ(gpu_ws_tag_sprite(0x80000000u | kPacket, 0, 0, 0), 1);
    for (int i = 0; i < 4; ++i) send_packet();
  }
  EXPECT_EQ(gpu_ws_spill_frame(), uint32_t(-1000));
}

// ---- Split-screen local viewport ----

class GpuLocalViewport : public GpuWidescreen {
 protected:
  void TearDown() override {
    gpu_local_viewport_set(0, 0);
    gpu_local_viewport_set_native_wide(0);
    gpu_local_viewport_set_state(0, nullptr, 0);
    GpuWidescreen::TearDown();
  }
  // Both halves drawn in a frame, then the frame ends.
  static void draw_both_halves() {
    gp0({0xE3000000, 0xE4000000 | 239u << 10 | 159u});
    gp0({0xE3000000 | 160u, 0xE4000000 | 239u << 10 | 319u});
    gpu_vblank();
  }
};

TEST_F(GpuLocalViewport, TheLocalHalfRendersWidened) {
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gpu_local_viewport_set(1, 0);
  EXPECT_EQ(gpu_local_viewport_render_width(), 0);  // no half drawn yet
  EXPECT_EQ(gpu_display_base_width(), 320);
  draw_both_halves();
  int32_t origin = -1, half = 0, render = 0, ext = 0;
  EXPECT_TRUE(gpu_local_viewport_geometry(&origin, &half, &render, &ext));
  EXPECT_EQ(origin, 0);
  EXPECT_EQ(half, 160);
  EXPECT_EQ(render, 426);
  EXPECT_EQ(ext, 133);
  EXPECT_EQ(gpu_ws_render_width(), 426);
  EXPECT_EQ(gpu_display_base_width(), 160);
  EXPECT_EQ(gpu_ws_nw_extension(), 133);
  gpu_local_viewport_set(1, 1);
  EXPECT_EQ(gpu_local_viewport_x(), 160);

  // A half not drawn for nine frames ends the split.
  for (int f = 0; f < 9; ++f) {
    gp0({0xE3000000, 0xE4000000 | 239u << 10 | 159u});
    gpu_vblank();
  }
  EXPECT_EQ(gpu_local_viewport_render_width(), 0);
  EXPECT_EQ(gpu_display_base_width(), 320);
  EXPECT_EQ(gpu_ws_nw_extension(), 53);

  // An odd width or a 24-bit display cannot be split.
  draw_both_halves();
  EXPECT_EQ(gpu_local_viewport_render_width(), 426);
  gpu_gp1_write(0x08000011);
  EXPECT_FALSE(gpu_local_viewport_geometry(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(GpuLocalViewport, WidthSitesScaleHalfTheDisplayInProjection) {
  const int32_t sites[] = {0x00012340};
  gpu_local_viewport_set_width_sites(sites, 1);
  EXPECT_TRUE(gpu_local_viewport_is_width_site(0x80012340));
  EXPECT_FALSE(gpu_local_viewport_is_width_site(0x80012344));
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_local_viewport_set(1, 0);
  EXPECT_EQ(gpu_local_viewport_scale_width(160), 160u);  // halves not drawn yet
  draw_both_halves();
  const struct {
    uint32_t loaded, scaled;
  } cases[] = {{160, 214}, {100, 100}, {0, 0}, {0xFFFFFF60u, 0xFFFFFF60u}};
  for (const auto& c : cases) EXPECT_EQ(gpu_local_viewport_scale_width(c.loaded), c.scaled) << c.loaded;
  // The state word must hold one of its values.
  const uint32_t playing = 3;
  std::memcpy(psx_mem_ram() + kGameplayWord, &playing, 4);
  const uint32_t values[] = {4};
  gpu_local_viewport_set_state(0x80000000u | kGameplayWord, values, 1);
  EXPECT_EQ(gpu_local_viewport_scale_width(160), 160u);
  gpu_local_viewport_set_width_sites(nullptr, 0);
}

// A HUD group over the centre of a split picture is drawn once in each
// half: the centre flag sends it through the dispatch twice, moved a
// quarter of the width left and right.
TEST_F(GpuLocalViewport, CentreHudGroupsAreDrawnInBothHalves) {
  gpu_select_backend_table(recording_backend());
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_auto_ui_squash(1);
  gpu_local_viewport_set(1, 0);
  draw_both_halves();
  gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u});
  // A list: an empty entry, then a box at the centre of the picture.
  constexpr uint32_t kList = 0x000B0000;
  const auto put = [](uint32_t at, uint32_t word) { std::memcpy(psx_mem_ram() + at, &word, 4); };
  put(kList, kList + 0x10);
  put(kList + 0x10, 3u << 24 | 0xFFFFFF);
  put(kList + 0x14, 0x60FFFFFF);
  put(kList + 0x18, vertex(150, 200));
  put(kList + 0x1C, 10u << 16 | 20u);
  ASSERT_GT(gpu_ws_prescan_display_list(kList), 0);
  ASSERT_EQ(gpu_ws_prescan_item_count(), 1);
  EXPECT_EQ(gpu_ws_prescan_items()[0].centre, 1);
  EXPECT_EQ(gpu_ws_prescan_items()[0].anchor, 160);
  recorded_draws().clear();
  ws_scene::send_node(kList + 0x10);
  std::vector<int> xs;
  for (const RecordedDraw& d : recorded_draws())
    if (d.kind == 'r') xs.push_back(d.x);
  // 150 squashed about 160 is 152 (-7.5 rounds away from zero); then -80 and +80.
  EXPECT_EQ(xs, (std::vector<int>{72, 232}));
}

// A top-rank triangle inside the union of two selected boxes joins them; one
// reaching outside stays out. Band anchors follow the group's edges.
TEST_F(GpuWidescreen, PrescanKeepsPartsEnclosedByTheSelectedBoxes) {
  constexpr uint32_t kBase = 0x00100000;
  using ws_scene::xy;
  using ws_scene::wh;
  const std::vector<std::vector<uint32_t>> nodes = {
      {},
      {0x60FFFFFF, xy(10, 200), wh(20, 20), 0x60FFFFFF, xy(30, 200), wh(20, 20),  // two boxes side by side
       0x20FF0000, xy(12, 202), xy(48, 202), xy(12, 218),                        // inside both together
       0x20FF0000, xy(12, 202), xy(70, 202), xy(12, 218)}};                      // reaching past them
  prescan_list_at_16_9(kBase, 0x80, nodes);
  WsPrescanCounters c;
  gpu_ws_prescan_counters(&c);
  EXPECT_EQ(c.enclosed_parts, 1u);
  ASSERT_EQ(gpu_ws_prescan_item_count(), 3);
  EXPECT_EQ(gpu_ws_prescan_items()[2].opcode, 0x20);
  for (int i = 0; i < 3; ++i) {
    const WsUiItem& item = gpu_ws_prescan_items()[i];
    const WsUiItem& root = gpu_ws_prescan_items()[item.root];
    EXPECT_TRUE(item.band_anchor == 10 || item.band_anchor == 50) << i;
    EXPECT_EQ(item.band_anchor, root.band_anchor) << i;  // one value per group
  }
}

// The GPU checkpoint takes the prescan's record and the coverage results
// with the rest of the per-frame tracking; a reset drops them.
TEST_F(GpuWidescreen, CheckpointKeepsThePrescanAndTheCoverageGrid) {
  const ws_scene::Scene scene = ws_scene::build();
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_full_2d(1);
  gpu_ws_set_auto_ui_squash(1);
  gpu_ws_prescan_display_list(scene.head);
  const int items = gpu_ws_prescan_item_count();
  ASSERT_GT(items, 0);
  const int32_t anchor = gpu_ws_prescan_items()[0].anchor;
  ASSERT_EQ(gpu_state_snapshot(), 1);
  gpu_ws_reset_scene();
  EXPECT_EQ(gpu_ws_prescan_item_count(), 0);
  gpu_state_restore_snapshot();
  EXPECT_EQ(gpu_ws_prescan_item_count(), items);
  EXPECT_EQ(gpu_ws_prescan_items()[0].anchor, anchor);
  // The restored record still finds its packets: the HUD quad squashes.
  gpu_select_backend_table(recording_backend());
  recorded_draws().clear();
  ws_scene::send(scene);
  bool squashed = false;
  for (const RecordedDraw& d : recorded_draws()) squashed |= d.kind == 't' && d.xs[0] == 160 && d.xs[1] == 190;
  EXPECT_TRUE(squashed);
}

// The divider between the halves goes to video memory only; a grey quad in
// its place is drawn into the widened plane as well.
TEST_F(GpuLocalViewport, TheSplitDividerStaysOutOfTheWidenedPlane) {
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  gpu_local_viewport_set(1, 0);
  draw_both_halves();
  gp0({0x02FFFFFF, 0, 240u << 16 | 320u});  // white picture
  gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u});
  ASSERT_EQ(gpu_ws_render_width(), 426);
  gpu_soft_wide_clear(0, 0, 512, 0x001F);  // red plane
  const struct {
    uint32_t colour;
    uint16_t vram, plane;
  } cases[] = {{0x28000000, 0x0000, 0x001F}, {0x28808080, 0x4210, 0x4210}};
  for (const auto& c : cases) {
    gp0({c.colour, vertex(159, 0), vertex(161, 0), vertex(159, 240), vertex(161, 240)});
    EXPECT_EQ(px(159, 100), c.vram) << std::hex << c.colour;
    // VRAM X 159 is plane X 159 + 133 in the local half's plane.
    EXPECT_EQ(gpu_soft_wide_plane(0)[100 * 426 + 292], c.plane) << std::hex << c.colour;
  }
  // Lines and rectangles in the same place.
  gp0({0x40000000, vertex(160, 0), vertex(160, 239)});
  gp0({0x60000000, vertex(159, 0), 240u << 16 | 2u});
  EXPECT_EQ(px(160, 50), 0);
  EXPECT_EQ(gpu_soft_wide_plane(0)[50 * 426 + 293], 0x4210);
  gpu_soft_wide_configure(0, 0);
}

// ---- Tagged backgrounds ----

class GpuWidescreenBackground : public GpuWidescreen {
 protected:
  static constexpr uint32_t kPacket = 0x000C0000;  // link header of a 64x16 background strip at (0, 100)

  void SetUp() override {
    GpuWidescreen::SetUp();
    put(kPacket, 0x04FFFFFF);
    put(kPacket + 4, 0x64808080);
    put(kPacket + 8, vertex(0, 100));
    put(kPacket + 12, 0);
    put(kPacket + 16, 16u << 16 | 64u);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
    gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u});
  }
  void TearDown() override {
    gpu_soft_wide_configure(0, 0);
    GpuWidescreen::TearDown();
  }
  static void put(uint32_t at, uint32_t word) { std::memcpy(psx_mem_ram() + at, &word, 4); }
};

// A strip with a repeat period of 64 continues 53 columns into each margin.
TEST_F(GpuWidescreenBackground, StripsWithAPeriodContinueIntoTheMargins) {
  gpu_select_backend_table(recording_backend());
  const struct {
    uint32_t period;
    int recorded;
  } cases[] = {{64, 1}, {4097, 0}, {0, 0}};
  for (const auto& c : cases) {
    gpu_ws_clear_tags();
    EXPECT_EQ(gpu_ws_tag_sprite_size(0x80000000u | kPacket, c.period), c.recorded) << c.period;
    recorded_draws().clear();
    ws_scene::send_node(kPacket);
    std::vector<std::pair<int, int>> sprites;
    for (const RecordedDraw& d : recorded_draws())
      if (d.kind == 's') sprites.push_back({d.x, d.w});
    const std::vector<std::pair<int, int>> expected =
        c.recorded ? std::vector<std::pair<int, int>>{{0, 64}, {-53, 53}, {320, 53}}
                   : std::vector<std::pair<int, int>>{{0, 64}};
    EXPECT_EQ(sprites, expected) << c.period;
  }
}

// A tagged background clears both margins of its rows to black.
TEST_F(GpuWidescreenBackground, TaggedBackgroundsClearTheirMarginRows) {
  ASSERT_EQ(gpu_ws_render_width(), 426);
  gpu_soft_wide_clear(0, 0, 512, 0x001F);
  ws_scene::send_node(kPacket);  // untagged: the margins keep their red
  const uint16_t* plane = gpu_soft_wide_plane(0);
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane[100 * 426 + 10], 0x001F);
  ASSERT_EQ(gpu_ws_tag_sprite_packet(0x80000000u | kPacket), 1);
  ws_scene::send_node(kPacket);
  for (int x : {0, 52, 373, 425}) {
    EXPECT_EQ(plane[100 * 426 + x], 0) << x;
    EXPECT_EQ(plane[115 * 426 + x], 0) << x;
    EXPECT_EQ(plane[99 * 426 + x], 0x001F) << x;
    EXPECT_EQ(plane[116 * 426 + x], 0x001F) << x;
  }
  // Only variable sprites take the tag.
  put(kPacket + 4, 0x60808080);
  EXPECT_EQ(gpu_ws_tag_sprite_packet(0x80000000u | kPacket), 0);
}

// ---- UI polygon, scale and anchor tags ----

class GpuWidescreenPacketTags : public GpuWidescreen {
 protected:
  static constexpr uint32_t kPacket = 0x000D0000;

  void SetUp() override {
    GpuWidescreen::SetUp();
    gpu_select_backend_table(recording_backend());
    gpu_ws_set_full_2d(1);
    gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  }
  static void put_packet(std::initializer_list<uint32_t> words) {
    uint32_t at = kPacket;
    const uint32_t header = uint32_t(words.size()) << 24 | 0xFFFFFF;
    std::memcpy(psx_mem_ram() + at, &header, 4);
    for (uint32_t w : words) {
      at += 4;
      std::memcpy(psx_mem_ram() + at, &w, 4);
    }
  }
  static std::vector<RecordedDraw> send() {
    recorded_draws().clear();
    ws_scene::send_node(kPacket);
    return recorded_draws();
  }
};

// A scale tag of 2 on the quad (0,0)-(160,120) with W 320 and H 240 gives
// (-160,-120)-(160,120); an unusable factor is refused by the writer.
TEST_F(GpuWidescreenPacketTags, ScaleTagsScaleQuadsAboutThePictureCentre) {
  put_packet({0x28808080, vertex(0, 0), vertex(160, 0), vertex(0, 120), vertex(160, 120)});
  for (float bad : {0.5f, 65.0f, std::nanf("")}) EXPECT_EQ(gpu_ws_tag_packet_scale(0x80000000u | kPacket, bad), 0);
  ASSERT_EQ(gpu_ws_tag_packet_scale(0x80000000u | kPacket, 2.0f), 1);
  const std::vector<RecordedDraw> d = send();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d[0].xs[0], -160);
  EXPECT_EQ(d[0].y, -120);
  EXPECT_EQ(d[0].xs[1], 160);
  // Not in projection mode: the writer refuses it.
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  EXPECT_EQ(gpu_ws_tag_packet_scale(0x80000000u | kPacket, 2.0f), 0);
}

// Anchor tags on the link header send a HUD packet to their side's edge.
TEST_F(GpuWidescreenPacketTags, AnchorTagsMoveHudPacketsToTheirEdge) {
  put_packet({0x60FFFFFF, vertex(150, 40), 20u << 16 | 40u});
  const struct {
    int32_t side;
    int returned, x;
  } cases[] = {{-5, 1, 150 - 53}, {3, 0, 150 + 53}, {0, 0, 150}};
  for (const auto& c : cases) {
    EXPECT_EQ(gpu_ws_tag_packet_anchor(0x80000000u | kPacket, c.side), c.returned);
    const std::vector<RecordedDraw> d = send();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].x, c.x) << c.side;
  }
  // Three frames later the tag is stale.
  gpu_ws_tag_packet_anchor(0x80000000u | kPacket, 1);
  shell_frame_counter += 3;
  EXPECT_EQ(send()[0].x, 150);
}

// UI polygon tags class their packets as backdrop while recent.
TEST_F(GpuWidescreenPacketTags, UiPolygonTagsClassTheirPacketsAsBackdrop) {
  put_packet({0x20FFFFFF, vertex(0, 0), vertex(10, 0), vertex(0, 10)});
  EXPECT_EQ(gpu_ws_ui_tags_active(), 0);
  ASSERT_EQ(gpu_ws_tag_ui_polygon(0x80000000u | kPacket), 1);
  EXPECT_EQ(gpu_ws_ui_tags_active(), 1);
  send();
  EXPECT_EQ(gpu_ws_backdrop_class(), 1);
  WsTagStats hud, background;
  gpu_ws_get_tag_stats(&hud, &background);
  EXPECT_EQ(background.hit, 1u);
  EXPECT_EQ(background.tag_calls, 1u);
  // A rebuilt packet is a mismatch; semi-transparent polygons are refused.
  put_packet({0x20FFFFFF, vertex(1, 0), vertex(10, 0), vertex(0, 10)});
  send();
  EXPECT_EQ(gpu_ws_backdrop_class(), 0);
  gpu_ws_get_tag_stats(&hud, &background);
  EXPECT_EQ(background.guard_mismatch, 1u);
  put_packet({0x22FFFFFF, vertex(0, 0), vertex(10, 0), vertex(0, 10)});
  EXPECT_EQ(gpu_ws_tag_ui_polygon(0x80000000u | kPacket), 0);
  gpu_ws_get_tag_stats(&hud, &background);
  EXPECT_EQ(background.tag_rejected, 1u);
}

// Projection 16:9: a strip of 32-pixel tiles with pitch 32 anchored at 160
// covers the widened view (-53..373 unsquashed) with 14 tiles 24 wide.
TEST_F(GpuWidescreenPacketTags, TaggedStripsAreDrawnTileByTileInProjection) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  put_packet({0x64808080, vertex(0, 100), 0, 16u << 16 | 32u});
  ASSERT_EQ(gpu_ws_tag_sprite(0x80000000u | kPacket, 160, 32, 0), 1);
  std::vector<std::pair<int, int>> tiles;
  for (const RecordedDraw& d : send())
    if (d.kind == 's') tiles.push_back({d.x, d.w});
  ASSERT_EQ(tiles.size(), 14u);
  EXPECT_EQ(tiles.front(), std::make_pair(-8, 24));
  EXPECT_EQ(tiles[1], std::make_pair(16, 24));
  // Native-wide has no tiled strips: the rectangle is drawn once.
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  EXPECT_EQ(send().size(), 1u);
}

// The checked sprite writer takes only whole tiles: a width of 1..256 that
// repeats every 1..4096 pixels and not closer than its width.
TEST_F(GpuWidescreenPacketTags, CheckedSpriteTagsRefuseImpossibleTiles) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  const struct {
    int32_t pitch, width;
    int tagged;
  } cases[] = {{32, 16, 1}, {4096, 256, 1}, {1, 1, 1},  {4097, 16, 0}, {32, 257, 0},
               {32, 0, 0},  {15, 16, 0},    {0, 0, 0},  {-32, 16, 0}};
  for (const auto& c : cases) {
    gpu_ws_clear_tags();
    put_packet({0x64808080, vertex(0, 100), 0, 16u << 16 | 32u});
    EXPECT_EQ(gpu_ws_tag_sprite_range_checked(0x80000000u | kPacket, 160, c.pitch, c.width), c.tagged)
        << c.pitch << " " << c.width;
    send();
    EXPECT_EQ(gpu_ws_is_sprite_tagged(), c.tagged) << c.pitch << " " << c.width;
  }
  gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);  // the sprite writers need a mode
  EXPECT_EQ(gpu_ws_tag_sprite_range_checked(0x80000000u | kPacket, 160, 32, 16), 0);
}

// A debug match mode picks the backdrop primitives by one test in place of
// the settings, and counts what it picked.
TEST_F(GpuWidescreenPacketTags, DebugStretchModesSelectBackdropsByOneTest) {
  const uint32_t textured_triangle[] = {0x24808080, vertex(0, 0),  0x12340000, vertex(40, 0),
                                        0x01050000, vertex(0, 40), 0};
  const uint32_t sprite[] = {0x64808080, vertex(0, 0), 0x12340000, 16u << 16 | 16u};
  const uint32_t flat_triangle[] = {0x20FFFFFF, vertex(0, 0), vertex(40, 0), vertex(0, 40)};
  const auto class_of = [](const uint32_t* words, uint32_t n) {
    uint32_t at = kPacket;
    const uint32_t header = n << 24 | 0xFFFFFF;
    std::memcpy(psx_mem_ram() + at, &header, 4);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(psx_mem_ram() + (at += 4), &words[i], 4);
    send();
    return gpu_ws_backdrop_class();
  };
  const struct {
    int mode;
    uint32_t lo, hi, value;
    int triangle, sprite, flat;
  } cases[] = {
      {1, kPacket + 4, kPacket + 8, 0, 1, 1, 1}, {1, kPacket + 8, kPacket + 64, 0, 0, 0, 0},
      {2, 0, 0, 0x1234, 1, 1, 0},                {2, 0, 0, 0x1235, 0, 0, 0},
      {3, 0, 0, 0x0105, 1, 0, 0},                {3, 0, 0, 0xFF05, 1, 0, 0},
      {3, 0, 0, 0x0104, 0, 0, 0},                {5, 0, 0, 0, 1, 1, 0},
      {6, 0, 0, 0, 1, 1, 0},                     {7, 0, 0, 0, 1, 1, 1},
      {8, 0, 0, 0, 0, 0, 1},                     {9, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    gpu_ws_set_debug_stretch(c.mode, 0x80000000u | c.lo, 0x80000000u | c.hi, c.value);
    EXPECT_EQ(class_of(textured_triangle, 7), c.triangle) << c.mode << " " << std::hex << c.value;
    EXPECT_EQ(class_of(sprite, 4), c.sprite) << c.mode << " " << std::hex << c.value;
    EXPECT_EQ(class_of(flat_triangle, 4), c.flat) << c.mode << " " << std::hex << c.value;
  }
  // Counts since the last take: three matches, none sprite-tagged.
  gpu_ws_set_debug_stretch(7, 0, 0, 0);
  gpu_ws_stretch_counters_take();
  for (int i = 0; i < 3; ++i) gpu_ws_backdrop_class();
  EXPECT_EQ(gpu_ws_stretch_counters_take(), 0u);
  uint64_t matches = 0, tagged = 1;
  gpu_ws_stretch_counters_last(&matches, &tagged);
  EXPECT_EQ(matches, 3u);
  EXPECT_EQ(tagged, 0u);
  gpu_ws_stretch_counters_take();
  gpu_ws_stretch_counters_last(&matches, nullptr);
  EXPECT_EQ(matches, 0u);
  // Sprite-tagged selections (a hashed tag counts in projection mode).
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  gpu_ws_set_debug_stretch(4, 0, 0, 0);
  EXPECT_EQ(class_of(sprite, 4), 0);
  ASSERT_EQ(gpu_ws_tag_sprite(0x80000000u | kPacket, 0, 0, 0), 1);
  gpu_ws_stretch_counters_take();
  EXPECT_EQ(gpu_ws_backdrop_class(), 1);
  gpu_ws_set_debug_stretch(5, 0, 0, 0);
  EXPECT_EQ(gpu_ws_backdrop_class(), 0);
  EXPECT_EQ(gpu_ws_stretch_counters_take(), 1u);
  gpu_ws_set_debug_stretch(0, 0, 0, 0);
}

// A group's quad maps its X onto the squashed span, or squashes about the
// group's anchor without a span.
TEST_F(GpuWidescreenPacketTags, GroupTagsRemapQuadsOntoTheirSpan) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  put_packet({0x28808080, vertex(100, 50), vertex(140, 50), vertex(100, 60), vertex(140, 60)});
  const struct {
    int32_t span_start, span_end;
    int x0, x1;
  } cases[] = {{100, 140, 75, 185}, {0, 0, 115, 145}};
  for (const auto& c : cases) {
    ASSERT_EQ(gpu_ws_tag_sprite_span(0x80000000u | kPacket, 160, c.span_start, c.span_end, 0, 320), 1);
    const std::vector<RecordedDraw> d = send();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0].xs[0], c.x0) << c.span_start;
    EXPECT_EQ(d[0].xs[1], c.x1) << c.span_start;
  }
}

// ---- bg2d layers ----

// One layer over blocks 0..1 of a map two blocks wide: block 0 holds block
// id 1, whose tiles are 0x100 + column. The check compares each ring column
// with the map; a rewrite makes them agree.
TEST_F(GpuWidescreen, Bg2dColumnsCompareAndRewriteTheRing) {
  constexpr uint32_t kLayers = 0x00110000, kRing = 0x00120000, kMapWidth = 0x00130000, kStride = 0x00130010;
  constexpr uint32_t kMap = 0x00140000, kTiles = 0x00150000;
  const auto put8 = [](uint32_t at, uint8_t v) { psx_mem_ram()[at] = v; };
  const auto put16 = [](uint32_t at, uint16_t v) { std::memcpy(psx_mem_ram() + at, &v, 2); };
  const auto put32 = [](uint8_t* base, uint32_t at, uint32_t v) { std::memcpy(base + at, &v, 4); };
  gpu_ws_set_bg2d(0x80000000u | kLayers, 0x80000000u | kRing, 0x80000000u | kMapWidth, 0x80000000u | kStride, 64, 1, 84,
                  1000);
  int bad = -1;
  put32(psx_mem_scratchpad(), 4, 0);
  EXPECT_EQ(gpu_ws_bg2d_validate(&bad), 0);  // no map: nothing compared
  EXPECT_EQ(bad, 0);

  put8(kLayers + 77, 1);  // the map starts at block 1
  put8(kLayers + 78, 2);
  put8(kMapWidth, 2);
  put16(kStride, 64);
  for (uint32_t r = 0; r < 4; ++r) put8(kMap + 1 + r * 2, 1);
  for (uint32_t row = 0; row < 16; ++row)
    for (uint32_t col = 0; col < 16; ++col) put16(kTiles + 512 + row * 32 + col * 2, uint16_t(0x100 + col));
  put32(psx_mem_scratchpad(), 4, 0x80000000u | kMap);
  put32(psx_mem_scratchpad(), 8, 0x80000000u | kTiles);
  int compared = 0, different = 0;
  EXPECT_EQ(gpu_ws_bg2d_column(0, 100, 0, 256, 0, &compared, &different), 2) << "left of the first block";
  EXPECT_EQ(compared, 0);
  EXPECT_EQ(gpu_ws_bg2d_column(0, 256 + 32, 0, 256, 0, &compared, &different), 1);
  EXPECT_EQ(compared, 18);
  EXPECT_EQ(different, 18);
  EXPECT_EQ(gpu_ws_bg2d_column(0, 256 + 32, 0, 256, 1, nullptr, nullptr), 1);
  uint16_t tile;
  std::memcpy(&tile, psx_mem_ram() + kRing + (18 + 64 * 0) * 2, 2);  // tile column (288 % 1024) / 16 = 18
  EXPECT_EQ(tile, 0x102);
  compared = different = 0;
  gpu_ws_bg2d_column(0, 256 + 32, 0, 256, 0, &compared, &different);
  EXPECT_EQ(different, 0);
  EXPECT_EQ(gpu_ws_set_bg2d_freshfix(0), 0);
  EXPECT_EQ(gpu_ws_bg2d_freshfix_enabled(), 0);
  gpu_ws_set_bg2d_freshfix(1);
  gpu_ws_set_bg2d(0x800971F8, 0x800A21B8, 0x800CD338, 0x8008EC10, 64, 3, 84, 1000);
}

// The refill pass rewrites every column the widened picture shows, four
// 16-pixel columns past each side at extension 53, tile 0 left of the map,
// once a frame and only for marked layers of a widened narrow picture.
TEST_F(GpuWidescreen, Bg2dRefillRewritesTheRevealedColumnsOnceAFrame) {
  constexpr uint32_t kLayers = 0x00110000, kRing = 0x00120000, kMapWidth = 0x00130000, kStride = 0x00130010;
  constexpr uint32_t kMap = 0x00140000, kTiles = 0x00150000;
  const auto put8 = [](uint32_t at, uint8_t v) { psx_mem_ram()[at] = v; };
  const auto put16 = [](uint32_t at, uint16_t v) { std::memcpy(psx_mem_ram() + at, &v, 2); };
  const auto ring_tile = [](uint32_t column, uint32_t row) {
    uint16_t tile;
    std::memcpy(&tile, psx_mem_ram() + kRing + (column + 64 * row) * 2, 2);
    return tile;
  };
  gpu_ws_set_bg2d(0x80000000u | kLayers, 0x80000000u | kRing, 0x80000000u | kMapWidth, 0x80000000u | kStride, 64, 1, 84,
                  1000);
  put16(kLayers + 10, 16);  // layer X
  put16(kLayers + 14, 16);  // layer Y: columns start at row 0
  put8(kLayers + 77, 0);
  put8(kLayers + 78, 2);
  put8(kMapWidth, 3);
  put16(kStride, 64);
  std::memset(psx_mem_ram() + kMap, 1, 64);  // every block is block 1
  for (uint32_t row = 0; row < 16; ++row)
    for (uint32_t col = 0; col < 16; ++col) put16(kTiles + 512 + row * 32 + col * 2, uint16_t(0x100 + col));
  const uint32_t map_word = 0x80000000u | kMap, tiles_word = 0x80000000u | kTiles;
  std::memcpy(psx_mem_scratchpad() + 4, &map_word, 4);
  std::memcpy(psx_mem_scratchpad() + 8, &tiles_word, 4);
  gpu_ws_set_full_2d(1);
  const struct {
    const char* what;
    int freshfix;
    WsMode mode;
    uint8_t flags;
    int columns;
  } cases[] = {
      {"native-wide, marked layer", 1, kWsNativeWide, 0x80, 29},  // 3 blank + 26 from the map
      {"fix off", 0, kWsNativeWide, 0x80, 0},
      {"projection", 1, kWsProjection, 0x80, 0},
      {"layer not marked", 1, kWsNativeWide, 0x00, 0},
  };
  for (const auto& c : cases) {
    std::memset(psx_mem_ram() + kRing, 0xFF, 64 * 32 * 2);
    put8(kLayers + 82, c.flags);
    gpu_ws_set_bg2d_freshfix(c.freshfix);
    gpu_ws_set_aspect(16, 9, 0, 0, c.mode);
    ++shell_frame_counter;
    EXPECT_EQ(gpu_ws_bg2d_refill(), c.columns) << c.what;
    EXPECT_EQ(ring_tile(5, 0), c.columns ? 0x105 : 0xFFFF) << c.what;    // x 80
    EXPECT_EQ(ring_tile(63, 17), c.columns ? 0 : 0xFFFF) << c.what;      // x -16, tile 0
    EXPECT_EQ(ring_tile(61, 0), c.columns ? 0 : 0xFFFF) << c.what;       // x -48, the leftmost
    EXPECT_EQ(ring_tile(60, 0), 0xFFFF) << c.what;                       // x -64 stays hidden
  }
  // Once a frame: a second pass in the same frame does nothing.
  put8(kLayers + 82, 0x80);
  gpu_ws_set_bg2d_freshfix(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  ++shell_frame_counter;
  EXPECT_EQ(gpu_ws_bg2d_refill(), 29);
  EXPECT_EQ(gpu_ws_bg2d_refill(), 0);
  EXPECT_EQ(gpu_ws_bg2d_refill_count(), 29);
  gpu_ws_set_bg2d(0x800971F8, 0x800A21B8, 0x800CD338, 0x8008EC10, 64, 3, 84, 1000);
}

// The refill covers the columns each side reveals (four at extension 53)
// beside the checked ones, never more than the packet cap.
TEST_F(GpuWidescreen, Bg2dColumnArithmeticFollowsTheRevealedMargins) {
  gpu_ws_set_full_2d(1);
  const struct {
    const char* what;
    WsMode mode;
    uint32_t packet_cap;
    int left, right, columns, limited;
  } cases[] = {
      {"native-wide", kWsNativeWide, 1000, 4, 4, 29, 29},
      {"native-wide, cap 10", kWsNativeWide, 10, 4, 4, 29, 10},
      {"projection", kWsProjection, 1000, 0, 0, 21, 21},
  };
  for (const auto& c : cases) {
    gpu_ws_set_aspect(16, 9, 0, 0, c.mode);
    gpu_ws_set_bg2d(0x800971F8, 0x800A21B8, 0x800CD338, 0x8008EC10, 64, 3, 84, c.packet_cap);
    EXPECT_EQ(gpu_ws_bg2d_left_columns(), c.left) << c.what;
    EXPECT_EQ(gpu_ws_bg2d_right_pad(), c.right) << c.what;
    EXPECT_EQ(gpu_ws_bg2d_columns(), c.columns) << c.what;
    EXPECT_EQ(gpu_ws_bg2d_column_limit(gpu_ws_bg2d_columns()), c.limited) << c.what;
    EXPECT_EQ(gpu_ws_bg2d_column_limit(-3), 0) << c.what;
  }
  gpu_ws_set_bg2d(0x800971F8, 0x800A21B8, 0x800CD338, 0x8008EC10, 64, 3, 84, 1000);
  EXPECT_EQ(gpu_ws_identity(0xDEADBEEF), 0xDEADBEEFu);
}

// Two layers over a map of blocks 0..2; layer 1 names layer 0 as its parent.
class GpuWidescreenBg2dLayers : public GpuWidescreen {
 protected:
  static constexpr uint32_t kLayers = 0x00110000, kRing = 0x00120000, kMapWidth = 0x00130000;
  static constexpr uint32_t kStride = 0x00130010, kMap = 0x00140000, kTiles = 0x00150000;
  void SetUp() override {
    GpuWidescreen::SetUp();
    gpu_ws_set_bg2d(0x80000000u | kLayers, 0x80000000u | kRing, 0x80000000u | kMapWidth, 0x80000000u | kStride, 64, 2,
                    84, 1000);
    for (uint32_t layer = 0; layer < 2; ++layer) {
      const uint32_t record = kLayers + 84 * layer;
      put16(record + 10, 16);
      put16(record + 14, 16);
      psx_mem_ram()[record + 77] = 0;
      psx_mem_ram()[record + 78] = 2;
      psx_mem_ram()[record + 82] = layer == 0 ? 0xFF : 0;  // layer 1 moves with layer 0
    }
    psx_mem_ram()[kMapWidth] = 3;
    put16(kStride, 64);
    std::memset(psx_mem_ram() + kMap, 1, 64);
    const uint32_t map_word = 0x80000000u | kMap, tiles_word = 0x80000000u | kTiles;
    std::memcpy(psx_mem_scratchpad() + 4, &map_word, 4);
    std::memcpy(psx_mem_scratchpad() + 8, &tiles_word, 4);
  }
  void TearDown() override {
    gpu_ws_bg2d_set_linked(1);
    gpu_ws_bg2d_select_layer(-1);
    gpu_ws_set_bg2d(0x800971F8, 0x800A21B8, 0x800CD338, 0x8008EC10, 64, 3, 84, 1000);
    GpuWidescreen::TearDown();
  }
  static void put16(uint32_t at, uint16_t v) { std::memcpy(psx_mem_ram() + at, &v, 2); }
};

// Layer 0 scrolled past the map leaves nothing to check; layer 1, linked,
// follows it there, unlinked it is checked in place (21 columns of 18 rows).
TEST_F(GpuWidescreenBg2dLayers, LinkedLayersAddTheirParentsPosition) {
  put16(kLayers + 10, 2000);
  const struct {
    int linked, compared;
  } cases[] = {{1, 0}, {0, 21 * 18}};
  for (const auto& c : cases) {
    EXPECT_EQ(gpu_ws_bg2d_set_linked(c.linked), c.linked);
    int bad = -1;
    EXPECT_EQ(gpu_ws_bg2d_validate(&bad), c.compared) << "linked " << c.linked;
  }
}

// A layer's own camera: its span is its map's blocks; near the left end of
// the map the extension goes to the right, and the split is noted for the
// packets of the window.
TEST_F(GpuWidescreenBg2dLayers, LayerWindowsNoteTheLayersOwnSplit) {
  gpu_ws_set_full_2d(1);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsNativeWide);
  ASSERT_EQ(gpu_ws_nw_extension(), 53);
  int32_t left, right;
  ASSERT_TRUE(gpu_ws_bg2d_layer_span(0, &left, &right));
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 768);
  EXPECT_FALSE(gpu_ws_bg2d_layer_span(2, &left, &right));
  EXPECT_EQ(gpu_ws_bg2d_select_layer(2), 0);
  EXPECT_EQ(gpu_ws_bg2d_layer_window(0x80100000u, 0x80100100u, nullptr), 0) << "nothing selected";
  const struct {
    const char* what;
    int32_t x;
    WsCameraMargins split;
  } cases[] = {
      {"at the map's left end", 0, {0, 106, -53, 0, 0}},
      {"44 from the left end", 44, {44, 62, -9, 0, 0}},
      {"in the middle", 200, {53, 53, 0, 0, 0}},
      {"at the right end", 448, {106, 0, 53, 0, 0}},
      {"past the right end", 500, {53, 53, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    put16(kLayers + 10, uint16_t(c.x));
    ASSERT_EQ(gpu_ws_bg2d_select_layer(0), 1);
    const uint32_t notes = gpu_ws_bg2d_layer_camera_notes();
    WsCameraMargins m{};
    ASSERT_EQ(gpu_ws_bg2d_layer_window(0x80100000u, 0x80100100u, &m), 1) << c.what;
    EXPECT_EQ(gpu_ws_bg2d_layer_camera_notes(), notes + 1) << c.what;
    EXPECT_EQ(m.left, c.split.left) << c.what;
    EXPECT_EQ(m.right, c.split.right) << c.what;
    EXPECT_EQ(m.shift, c.split.shift) << c.what;
  }
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  EXPECT_EQ(gpu_ws_bg2d_layer_window(0x80100000u, 0x80100100u, nullptr), 0) << "not native-wide";
  gpu_ws_camera_reset();
}

// A packet tagged with wide coordinates reads its vertex X as 16 bits in
// native-wide frames: 0x1000 is 4096 instead of 0.
TEST_F(GpuWidescreenPacketTags, WideCoordinateTagsWidenTheVertexX) {
  put_packet({0x20FFFFFF, 0x00001000, vertex(10, 0), vertex(0, 10)});
  const auto first_x = [] {
    send();
    int32_t lo, hi;
    gpu_prim_x_range(0x20, &lo, &hi);
    return hi;
  };
  EXPECT_EQ(first_x(), 10);
  gpu_ws_tag_packet_wide_coords(0x80000000u | kPacket, 1);
  EXPECT_EQ(first_x(), 4096);
  EXPECT_EQ(gpu_ws_backdrop_class(), 0);
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);  // native-wide only
  EXPECT_EQ(first_x(), 10);
}

// Projection: a side-tagged packet squashes about the picture's edge or
// centre that its tag names.
TEST_F(GpuWidescreenPacketTags, SideTagsAnchorSquashesInProjection) {
  gpu_ws_set_aspect(16, 9, 0, 0, kWsProjection);
  const struct {
    int32_t side;
    int x0, x1;
  } cases[] = {{1, 230, 260}, {-1, 150, 180}, {0, 190, 220}};
  for (const auto& c : cases) {
    put_packet({0x28808080, vertex(200, 50), vertex(240, 50), vertex(200, 60), vertex(240, 60)});
    ASSERT_EQ(gpu_ws_tag_packet(0x80000000u | kPacket, c.side), 0);
    std::vector<RecordedDraw> d = send();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0].xs[0], c.x0) << c.side;
    EXPECT_EQ(d[0].xs[1], c.x1) << c.side;
    put_packet({0x60808080, vertex(200, 50), 10u << 16 | 40u});
    ASSERT_EQ(gpu_ws_tag_packet(0x80000000u | kPacket, c.side), 0);
    d = send();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].x, c.x0) << c.side;
    EXPECT_EQ(d[0].w, 30) << c.side;
  }
}
