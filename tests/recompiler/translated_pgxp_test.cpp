// Sub-pixel vertices reach the GPU: a guest program projects a mesh between
// pixels and moves the SXY words into polygon packets; drawn from their RAM
// addresses (word by word, and by DMA channel 2) the packets carry the GTE's unrounded positions, translated and
// interpreted, while the guest's own state stays what it is untracked.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/core.h"
#include "devices/dma/dma.h"
#include "gpu/gpu.h"
#include "pgxp_mesh_unit.h"
#include "tests/recompiler/differential_fixture.h"

namespace {

constexpr uint32_t kPackets = 0x80100000;
constexpr uint32_t kPort = 0x1F801810;
constexpr int32_t kOffsetX = 10, kOffsetY = 5;

class PgxpMeshTest : public DifferentialTest {
 protected:
  void SetUp() override {
    DifferentialTest::SetUp();
    gpu_install_hooks();
  }
  void TearDown() override {
    track(false);
    DifferentialTest::TearDown();
  }

  static void track(bool on) {
    pgxp_set_position_fallback(1);
    pgxp_set_tolerance(-1.0f);
    gte_geometry_correction_enable(on);
    gpu_set_perspective_texturing(on);
    pgxp_shadow_enable(on);
    pgxp_set_cpu_mode(on);
  }

  static uint32_t word(uint32_t address) { return psx_load32(psx_memory_map.ram + (address & 0x1FFFFF)); }

  // Sends `count` words of the packet at `address` to GP0, each with its RAM
  // source address, or with the port's when `through_port`.
  static void send(uint32_t address, int count, bool through_port) {
    for (int i = 0; i < count; ++i) {
      gpu_gp0_set_next_source_addr(through_port ? kPort : address + 4 * uint32_t(i));
      gpu_gp0_write(word(address + 4 * uint32_t(i)));
    }
  }

  static void start_drawing() {
    gpu_select_renderer(0);
    gpu_init();
    for (const uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u,
                             0xE5000000u | uint32_t(kOffsetY) << 11 | uint32_t(kOffsetX)}) {
      gpu_gp0_set_next_source_addr(kPort);
      gpu_gp0_write(w);
    }
  }

  static void draw(bool through_port) {
    start_drawing();
    send(kPackets, 4, through_port);
    send(kPackets + 16, 7, through_port);
  }

  // Both packets as one block of 11 words on DMA channel 2.
  static void draw_by_dma() {
    start_drawing();
    dma_reset();
    dma_write_register_word(0x1F8010F0, dma_read_register(0x1F8010F0) | 8u << 8);
    dma_write_register_word(0x1F8010A0, kPackets);
    dma_write_register_word(0x1F8010A4, 11 | 1u << 16);
    dma_write_register_word(0x1F8010A8, 0x01000201);
  }

  // The last `n` triangle records.
  static std::vector<PgxpTriangleRecord> last_triangles(int n) {
    const PgxpTriangleRecord* ring;
    uint32_t capacity;
    const uint64_t total = pgxp_tri_ring_view(&ring, &capacity);
    std::vector<PgxpTriangleRecord> out;
    for (uint64_t s = total - uint64_t(n); s < total; ++s) out.push_back(ring[s & (capacity - 1)]);
    return out;
  }

  // The unrounded position the GTE recorded for a projected SXY word.
  static void gte_position(uint32_t sxy, int32_t* x16, int32_t* y16) {
    ASSERT_EQ(gte_screen_position_peek(sxy, x16, y16), 1) << std::hex << sxy;
  }

  // Every vertex of both triangles: the GTE's position plus the draw offset
  // (and the ADDIU's 8 pixels for the last one), found as `result`.
  void expect_precise_vertices(int result) {
    const auto triangles = last_triangles(2);
    const uint32_t sources[2][3] = {{kPackets + 4, kPackets + 8, kPackets + 12}, {kPackets + 4, kPackets + 8, kPackets + 12}};
    for (int t = 0; t < 2; ++t) {
      for (int v = 0; v < 3; ++v) {
        int32_t x16, y16;
        gte_position(word(sources[t][v]), &x16, &y16);
        const int32_t moved = t == 1 && v == 2 ? 8 : 0;
        EXPECT_EQ(triangles[size_t(t)].lookup_result[v], result) << t << " " << v;
        EXPECT_EQ(triangles[size_t(t)].precise_x[v], x16 + ((kOffsetX + moved) << 16)) << t << " " << v;
        EXPECT_EQ(triangles[size_t(t)].precise_y[v], y16 + (kOffsetY << 16)) << t << " " << v;
        EXPECT_NE(x16 & 0xFFFF, 0) << "a position between pixels";
      }
    }
  }

  static uint64_t tri_precise() {
    PgxpStats s;
    pgxp_stats_copy(&s);
    return s.tri_precise;
  }
  static uint64_t weights_applied() {
    uint64_t applied;
    gpu_geom_correction_counters(nullptr, &applied, nullptr, nullptr, nullptr);
    return applied;
  }

  void run_tracked_and_check(bool translate) {
    track(true);
    if (translate) {
      translated(rec_game_module, VARNLODE_PGXP_MESH_ELF);
    } else {
      interpreted(VARNLODE_PGXP_MESH_ELF);
    }
    PgxpStats s;
    pgxp_stats_copy(&s);
    EXPECT_GT(s.produced, 0u);
    EXPECT_GT(s.swc2_stores, 0u);
    const uint64_t precise = tri_precise(), applied = weights_applied();
    draw(false);
    EXPECT_EQ(tri_precise(), precise + 2);
    EXPECT_EQ(weights_applied(), applied + 1);
    expect_precise_vertices(2);
    draw_by_dma();
    EXPECT_EQ(tri_precise(), precise + 4);
    expect_precise_vertices(2);
    draw(true);
    const auto port = last_triangles(2);
    EXPECT_EQ(port[0].lookup_result[0], 1);
    EXPECT_EQ(port[0].lookup_result[1], 1);
    EXPECT_EQ(port[0].lookup_result[2], 1);
    EXPECT_EQ(port[1].lookup_result[2], 0) << "the moved vertex is nowhere in the screen table";
  }

  // The flat triangle drawn from RAM with the shadow at scale 4, after the
  // program ran tracked or not: the 1x picture of the area around it, the
  // shadow of that area, and the whole of video memory.
  struct Drawn {
    std::vector<uint32_t> picture, shadow;
    std::vector<uint16_t> vram;
  };
  static constexpr int kLeft = 96, kTop = 88, kWidth = 144, kHeight = 80, kScale = 4;

  Drawn draw_flat_triangle_at_scale_4(bool translate, bool tracked) {
    track(tracked);
    gpu_set_perspective_texturing(0);
    if (translate) {
      translated(rec_game_module, VARNLODE_PGXP_MESH_ELF);
    } else {
      interpreted(VARNLODE_PGXP_MESH_ELF);
    }
    start_drawing();
    gpu_soft_set_scale(kScale);
    send(kPackets, 4, false);
    Drawn d{std::vector<uint32_t>(kWidth * kHeight), std::vector<uint32_t>(kWidth * kHeight * kScale * kScale),
            std::vector<uint16_t>(1024 * 512)};
    gpu_soft_render_display(d.picture.data(), kWidth * 4, kLeft, kTop, kWidth, kHeight);
    gpu_soft_render_display_hires(d.shadow.data(), kWidth * kScale * 4, kLeft, kTop, kWidth, kHeight);
    gpu_soft_vram_transfer_out(0, 0, 1024, 512, d.vram.data());
    gpu_soft_set_scale(1);
    return d;
  }

  // Shadow pixels of `d` that differ from `reference` (a shadow), or from
  // the 1x picture scaled up when there is none; `off_edge` is set when one
  // of them lies where the 1x picture has no edge within a pixel.
  static int shadow_differences(const Drawn& d, const Drawn* reference, bool* off_edge) {
    const auto at = [&](int x, int y) {
      return d.picture[size_t(std::clamp(y, 0, kHeight - 1) * kWidth + std::clamp(x, 0, kWidth - 1))];
    };
    int differences = 0;
    *off_edge = false;
    for (int y = 0; y < kHeight * kScale; ++y) {
      for (int x = 0; x < kWidth * kScale; ++x) {
        const int px = x / kScale, py = y / kScale;
        const size_t i = size_t(y * kWidth * kScale + x);
        if (d.shadow[i] == (reference ? reference->shadow[i] : at(px, py))) continue;
        ++differences;
        bool edge = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) edge |= at(px + dx, py + dy) != at(px, py);
        *off_edge |= !edge;
      }
    }
    return differences;
  }
};

TEST_F(PgxpMeshTest, TranslatedVerticesReachTheGpu) { run_tracked_and_check(true); }

TEST_F(PgxpMeshTest, InterpretedVerticesReachTheGpu) { run_tracked_and_check(false); }

// At scale 4 the shadow differs from the 1x picture scaled up only along
// the triangle's edges, and the precise vertices move those edges against
// the untracked shadow, while the 1x picture stays bit for bit what it is
// untracked.
TEST_F(PgxpMeshTest, ShadowDiffersFromThePictureAlongTheSubPixelEdgesOnly) {
  for (const bool translate : {true, false}) {
    const Drawn plain = draw_flat_triangle_at_scale_4(translate, false);
    const Drawn tracked = draw_flat_triangle_at_scale_4(translate, true);
    bool off_edge;
    EXPECT_GT(shadow_differences(tracked, nullptr, &off_edge), 0) << translate;
    EXPECT_FALSE(off_edge) << translate;
    EXPECT_GT(shadow_differences(tracked, &plain, &off_edge), 0) << translate;
    EXPECT_FALSE(off_edge) << translate;
    EXPECT_TRUE(tracked.vram == plain.vram) << translate;
    EXPECT_TRUE(tracked.picture == plain.picture) << translate;
  }
}

TEST_F(PgxpMeshTest, TrackingOffSendsNoPreciseVertex) {
  track(false);
  translated(rec_game_module, VARNLODE_PGXP_MESH_ELF);
  const uint64_t before = pgxp_tri_ring_view(nullptr, nullptr), applied = weights_applied();
  draw(false);
  EXPECT_EQ(pgxp_tri_ring_view(nullptr, nullptr), before);
  EXPECT_EQ(weights_applied(), applied);
}

TEST_F(PgxpMeshTest, GuestStateIsTheSameTrackedOrNot) {
  track(false);
  const MachineState plain = translated(rec_game_module, VARNLODE_PGXP_MESH_ELF);
  track(true);
  const MachineState tracked_translated = translated(rec_game_module, VARNLODE_PGXP_MESH_ELF);
  const MachineState tracked_interpreted = interpreted(VARNLODE_PGXP_MESH_ELF);
  expect_same(plain, tracked_translated);
  expect_same(plain, tracked_interpreted);
}

}  // namespace
