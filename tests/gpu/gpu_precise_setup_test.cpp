// The polygon set-up asks the precision tracker for each vertex word by its
// guest address: precise positions, 1/depth weights and the sprite test.
#include "core/pgxp/pgxp_internal.h"
#include "gpu/soft_raster.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

using VarnlodeV4::pgxp_state;

// No packet is stored here. The address only links the shadow records with the source address
// announced for each word.
constexpr uint32_t kPacket = 0x80040000;

// Tests first plant records with precise_word and then call send, which announces the matching
// address before every word. A vertex without a planted record counts as imprecise.
class GpuPreciseSetupTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    psx_mem_set_8mb_ram(0);
    psx_mem_apply_ram_size();
    pgxp_set_position_fallback(0);
    pgxp_set_tolerance(-1.0f);
    gte_geometry_correction_enable(1);
    gpu_set_perspective_texturing(1);
  }
  // These switches outlive the test object, so they are turned off before the base fixture is torn
  // down.
  void TearDown() override {
    gpu_set_perspective_texturing(0);
    gte_geometry_correction_enable(0);
    GpuTest::TearDown();
  }

  // The packet's words sent to GP0 from their RAM address.
  static void send(const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
      // The address applies to the next word only, hence the call inside the loop.
      gpu_gp0_set_next_source_addr(kPacket + 4 * uint32_t(i));
      gpu_gp0_write(words[i]);
    }
  }

  // Word i of the packet gets a record a quarter pixel right of its integer X.
  static void precise_word(const std::vector<uint32_t>& words, size_t i, int16_t depth) {
    PgxpRecord& r = *pgxp_shadow_record(kPacket + 4 * uint32_t(i));
    // Clears whatever an earlier test left at this address.
    r = PgxpRecord{};
    // The shifts sign-extend the 11-bit X in bits 0-10; the Y below sits in bits 16-26. Positions
    // are 16.16, so X = 10 becomes 655360 + 16384, or 10.25.
    r.x = (int32_t(words[i] << 21) >> 21) * 65536 + 0x4000;
    r.y = (int32_t(words[i] << 5) >> 21) * 65536;
    r.z = depth;
    // Depth 0 leaves bit 2 out: the record has a position but no usable depth.
    r.flags = depth ? 7 : 3;
    r.value = words[i];
    r.generation = pgxp_state.generation;
  }

  static PgxpStats stats() {
    PgxpStats s;
    pgxp_stats_copy(&s);
    return s;
  }
};

TEST_F(GpuPreciseSetupTest, TexturedTriangleGetsPrecisePositionsAndWeights) {
  gp0({0xE5000000 | 3u << 11 | 7u});  // draw offset (7, 3)
  const std::vector<uint32_t> words = {0x24808080, vertex(10, 10), 0, vertex(60, 12), 0x00000010, vertex(30, 50), 0x1000};
  const int16_t depths[3] = {100, 200, 400};
  // Vertices are words 1, 3 and 5, each followed by its texture word.
  for (size_t v = 0; v < 3; ++v) precise_word(words, 1 + 2 * v, depths[v]);
  const uint64_t precise = stats().tri_precise;
  send(words);
  EXPECT_EQ(stats().tri_precise, precise + 1);
  // The draw offset is added to the precise position too: 10.25 + 7 = 17.25, and Y is 10 + 3 = 13.
  EXPECT_EQ(soft.precise_x[0], (17 << 16) + 0x4000);
  EXPECT_EQ(soft.precise_y[0], 13 << 16);
  EXPECT_EQ(soft.precise_x[1], (67 << 16) + 0x4000);
  // Weights are the nearest depth over each depth: 100/100, 100/200 and 100/400.
  EXPECT_FLOAT_EQ(soft.weights[0], 1.0f);
  EXPECT_FLOAT_EQ(soft.weights[1], 0.5f);
  EXPECT_FLOAT_EQ(soft.weights[2], 0.25f);
}

struct SpriteCase {
  const char* name;
  int precise_vertices;
  bool sprite;  // drawn as a sprite rather than two triangles
  // Expected increases of the rect_bypass and rect_partial counters.
  int bypass, partial;
};

class GpuSpriteTest : public GpuPreciseSetupTest, public ::testing::WithParamInterface<SpriteCase> {};

TEST_P(GpuSpriteTest, PreciseVerticesKeepTheQuadTwoTriangles) {
  const SpriteCase& c = GetParam();
  // A 16 x 16 rectangle with 16 x 16 texels, one texel per pixel, which can be drawn as a sprite.
  const std::vector<uint32_t> words = {0x2C808080, vertex(0, 0),   0x00000000, vertex(16, 0),
                                       0x00000010, vertex(0, 16), 0x00001000, vertex(16, 16), 0x00001010};
  for (int v = 0; v < c.precise_vertices; ++v) precise_word(words, 1 + 2 * size_t(v), 0);
  const PgxpStats before = stats();
  // Called without buffers for its running triangle total; the difference tells a sprite (0) from
  // a split quad (2).
  const uint64_t triangles = pgxp_tri_ring_view(nullptr, nullptr);
  send(words);
  const PgxpStats after = stats();
  EXPECT_EQ(after.rect_bypass - before.rect_bypass, uint64_t(c.bypass));
  EXPECT_EQ(after.rect_partial - before.rect_partial, uint64_t(c.partial));
  EXPECT_EQ(pgxp_tri_ring_view(nullptr, nullptr) - triangles, c.sprite ? 0u : 2u);
}

// Only a fully precise quad is split. With two of four vertices precise it stays a sprite and
// counts as partial. The names become part of the test names, so they may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GpuSpriteTest,
                         ::testing::Values(SpriteCase{"all_precise", 4, false, 1, 0},
                                           SpriteCase{"some_precise", 2, true, 0, 1},
                                           SpriteCase{"none_precise", 0, true, 0, 0}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(GpuPreciseSetupTest, WithoutTrackingNoPreciseVertexIsSent) {
  gpu_set_perspective_texturing(0);
  gte_geometry_correction_enable(0);
  // A leftover value that the draw has to overwrite with 0; a draw that merely skipped the field
  // would fail.
  soft.precise_x[0] = 12345;
  const uint64_t triangles = pgxp_tri_ring_view(nullptr, nullptr);
  gp0({0x20FF0000, vertex(0, 0), vertex(20, 0), vertex(0, 20)});
  EXPECT_EQ(soft.precise_x[0], 0);
  EXPECT_EQ(pgxp_tri_ring_view(nullptr, nullptr), triangles);
}

}  // namespace
