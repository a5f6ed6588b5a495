// Edge cases of the coherency trackers, the scale decision, the textured
// assembler's sampling limits and the controls.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "gl_fixture.h"
#include "render_gl/gl_assembly.h"
#include "render_gl/gl_backend_ops.h"
#include "render_gl/gl_batches.h"
#include "render_gl/gl_coherency_ops.h"
#include "render_gl/gl_functions.h"
#include "render_gl/gl_pgxp_seams.h"
#include "render_gl/gl_pgxp_tri_log.h"
#include "tests/guest/render_texture_commands.h"

namespace {

struct ScaleCase {
  const char* name;
  int32_t requested, max_dimension;
  const char* budget;  // PSX_GL_VRAM_BUDGET_MB, null: unset
  const char* hires;   // PSX_GL_HIRES_WINDOW, null: unset
  int32_t surface, display;
  bool windows;
  int32_t reasons;
};

TEST(GlScaleDecision, TableOfGpuLimitsAndBudgets) {
  const ScaleCase cases[] = {
      {"scale 1", 1, 8192, nullptr, nullptr, 1, 1, false, 0},
      {"8 fits 8192", 8, 8192, nullptr, nullptr, 8, 8, false, 0},
      {"16 takes windows", 16, 8192, nullptr, nullptr, 1, 16, true, 0},
      {"16 without windows", 16, 8192, nullptr, "0", 8, 8, false, kClampTextureLimit},
      {"budget 64 at 4", 4, 0, "64", nullptr, 4, 4, false, 0},
      {"budget 64 at 8", 8, 0, "64", nullptr, 1, 7, true, kClampTextureLimit},
      {"budget 64x is not a number", 8, 0, "64x", nullptr, 8, 8, false, 0},
      {"budget 0 removes it", 32, 0, "0", nullptr, 32, 32, false, 0},
      {"windows forced", 2, 8192, nullptr, "1", 1, 2, true, 0},
      {"above the ceiling", 40, 0, "0", nullptr, 32, 32, false, kClampCeiling},
      {"max dim 2048 at 4", 4, 2048, nullptr, nullptr, 1, 4, true, 0},
  };
  for (const ScaleCase& c : cases) {
    const GlScaleDecision d = gl_decide_scale(c.requested, c.max_dimension, gl_parse_vram_budget(c.budget),
                                              gl_parse_hires_mode(c.hires));
    EXPECT_EQ(d.surface_scale, c.surface) << c.name;
    EXPECT_EQ(d.display_scale, c.display) << c.name;
    EXPECT_EQ(d.hires_windows, c.windows) << c.name;
    EXPECT_EQ(d.clamp_reasons, c.reasons) << c.name;
  }
  EXPECT_EQ(gl_apply_max_dim(8192, "16384"), 8192);
  EXPECT_EQ(gl_apply_max_dim(8192, "2048"), 2048);
  EXPECT_EQ(gl_apply_max_dim(0, "2048"), 2048);
}

class GlTrackers : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_shutdown();
    gpu_select_renderer(0);
    gpu_init();
    gl_init(gpu_vram());
    gl_coh.pending_count = 0;
  }
  static std::vector<std::array<int32_t, 4>> pending() {
    std::vector<std::array<int32_t, 4>> out;
    for (int i = 0; i < gl_coh.pending_count; ++i)
      out.push_back({gl_coh.pending[i].x0, gl_coh.pending[i].y0, gl_coh.pending[i].x1, gl_coh.pending[i].y1});
    return out;
  }
};

TEST_F(GlTrackers, UploadAcrossBothEdgesQueuesFourPieces) {
  gl_queue_upload_rect(1000, 500, 100, 20);
  const std::vector<std::array<int32_t, 4>> want = {
      {1000, 500, 1023, 511}, {0, 500, 75, 511}, {1000, 0, 1023, 7}, {0, 0, 75, 7}};
  EXPECT_EQ(pending(), want);
}

// A rectangle past the right edge is limited before the emptiness test, and
// a poke queues the position it wrote.
TEST_F(GlTrackers, RectanglePastTheEdgeIsClampedFirstAndPokesWrap) {
  gl_queue_dirty_vram_rect(1030, 5, 1030, 5);
  gl_queue_dirty_vram_rect(10, 600, 10, 700);
  EXPECT_TRUE(pending().empty());
  gl_poke(1030, 520, 0x1234);
  const std::vector<std::array<int32_t, 4>> want = {{6, 8, 6, 8}};
  EXPECT_EQ(pending(), want);
  EXPECT_EQ(gpu_vram()[8 * 1024 + 6], 0x1234);
}

TEST_F(GlTrackers, MergesAndCollapsesWithoutADevice) {
  gl_queue_dirty_vram_rect(0, 0, 9, 9);
  gl_queue_dirty_vram_rect(2, 2, 5, 5);     // inside: dropped
  gl_queue_dirty_vram_rect(10, 0, 19, 9);   // same rows, touching: widens
  gl_queue_dirty_vram_rect(0, 10, 19, 12);  // same columns, touching: lengthens
  EXPECT_EQ(pending(), (std::vector<std::array<int32_t, 4>>{{0, 0, 19, 12}}));
  for (int i = 1; i <= 16; ++i) gl_queue_dirty_vram_rect(30 + i * 60, 200, 31 + i * 60, 200 + i);
  EXPECT_EQ(gl_coh.pending_count, 1);
  EXPECT_EQ(pending()[0][0], 0);
  EXPECT_EQ(pending()[0][3], 216);
}

// Draws apart stay apart regions of the pack rectangle; touching ones join,
// and with all regions taken a new one joins the region it grows least.
TEST_F(GlTrackers, PackRegionsMergeWhenTheyTouchOrRunOut) {
  const auto regions = [] {
    std::vector<std::array<int32_t, 4>> out;
    for (int i = 0; i < gl_coh.pack_region_count; ++i)
      out.push_back({gl_coh.pack_regions[i].x0, gl_coh.pack_regions[i].y0, gl_coh.pack_regions[i].x1,
                     gl_coh.pack_regions[i].y1});
    return out;
  };
  gl_extend_pack(0, 0, 319, 239);
  gl_extend_pack(512, 256, 575, 319);
  gl_extend_pack(576, 256, 600, 300);  // touches the second: joins it
  gl_extend_pack(-5, 600, 10, 700);    // outside video memory: ignored
  EXPECT_EQ(regions(), (std::vector<std::array<int32_t, 4>>{{0, 0, 319, 239}, {512, 256, 600, 319}}));
  EXPECT_EQ(gl_coh.pack.valid, 1);
  EXPECT_EQ(gl_coh.pack.x1, 600);
  EXPECT_EQ(gl_coh.pack.y1, 319);
  // A rectangle bridging both joins them into one.
  gl_extend_pack(300, 200, 520, 260);
  EXPECT_EQ(regions(), (std::vector<std::array<int32_t, 4>>{{0, 0, 600, 319}}));
  for (int i = 0; i < kPackRegionCapacity - 1; ++i) gl_extend_pack(700 + i * 20, 400, 709 + i * 20, 409);
  EXPECT_EQ(gl_coh.pack_region_count, kPackRegionCapacity);
  gl_extend_pack(700, 420, 709, 429);  // grows the region just above it least
  ASSERT_EQ(gl_coh.pack_region_count, kPackRegionCapacity);
  EXPECT_EQ(regions()[1], (std::array<int32_t, 4>{700, 400, 709, 429}));
}

TEST_F(GlTrackers, TwentyFourBitDisplayRecordsHalfwords) {
  const struct {
    uint32_t x2;
    int32_t halfwords;
  } cases[] = {{0x260 + 2560, 480}, {0x260 + 8, 8}};
  for (const auto& c : cases) {
    gl_coh.rect_24bit = {};
    gpu_gp1_write(0x06000000 | c.x2 << 12 | 0x260);
    gpu_gp1_write(0x08000011);
    gpu_gp1_write(0x05000000);
    gl_note_24bit_display_rect();
    EXPECT_EQ(gl_coh.rect_24bit.x1 - gl_coh.rect_24bit.x0 + 1, c.halfwords);
  }
}

TEST_F(GlTrackers, CoherencyLogForgetsOverwrittenRecords) {
  for (int i = 0; i < kCoherencyLogSize + 1; ++i) gl_coh_log(kCohDraw, i & 1023, 0, 0, 0);
  CoherencyEvent e{};
  const uint64_t total = coh_total();
  EXPECT_EQ(coh_get(total - 65537, &e), 0);
  EXPECT_EQ(coh_get(total, &e), 0);
  ASSERT_EQ(coh_get(total - 1, &e), 1);
  EXPECT_EQ(e.kind, kCohDraw);
  EXPECT_STREQ(gl_coherency_kind_name(e.kind), "draw");
  EXPECT_STREQ(gl_coherency_kind_name(12), "?");
}

TEST(GlUvLimits, GradientShiftAndPageWrap) {
  const int32_t xs[3] = {0, 10, 10}, ys[3] = {0, 0, 10}, vs[3] = {0, 0, 10};
  const struct {
    int32_t us[3];
    UvLimits want;
    bool shift_u;
  } cases[] = {
      {{0, 10, 10}, {0, 0, 9, 9}, false},
      {{10, 0, 0}, {1, 0, 10, 9}, true},
      {{250, 260, 255}, {0, 0, 255, 9}, false},
  };
  for (const auto& c : cases) {
    const UvPlan p = gl_plan_uv_limits(xs, ys, c.us, vs, false);
    EXPECT_EQ(p.limits.umin, c.want.umin);
    EXPECT_EQ(p.limits.umax, c.want.umax);
    EXPECT_EQ(p.shift_u, c.shift_u);
  }
}

TEST(GlPgxpSeams, DistanceByModeAndScale) {
  EXPECT_EQ(gl_pgxp_seam_distance(1, 1), 0.0f);
  EXPECT_EQ(gl_pgxp_seam_distance(1, 4), 0.25f);
  EXPECT_EQ(gl_pgxp_seam_distance(2, 1), 0.0f);
  EXPECT_EQ(gl_pgxp_seam_distance(2, 4), 0.5f);
  EXPECT_EQ(gl_pgxp_seam_distance(0, 4), 0.0f);
}

// Corners move along their mitre: the right angle of (0,0),(10,0),(0,10)
// by (-d, -d); the weights place each new corner in the old triangle.
TEST(GlPgxpSeams, WidensAlongTheMitreAndRefusesDegenerateTriangles) {
  float xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10}, w[9];
  ASSERT_EQ(gl_pgxp_seam_expand(xs, ys, 1.0f, w), 1);
  EXPECT_FLOAT_EQ(xs[0], -1.0f);
  EXPECT_FLOAT_EQ(ys[0], -1.0f);
  EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-6);
  EXPECT_NEAR(w[1], -0.1f, 1e-6);
  float u[3 * 27] = {};
  u[0] = 0;
  u[27] = 10;
  u[54] = 0;
  gl_pgxp_reinterpolate(w, u, 27, 1, nullptr);
  EXPECT_NEAR(u[0], -1.0f, 1e-5);
  float flat_x[3] = {0, 5, 10}, flat_y[3] = {0, 0, 0};
  EXPECT_EQ(gl_pgxp_seam_expand(flat_x, flat_y, 1.0f, w), 0);
  float short_x[3] = {0, 1e-6f, 0}, short_y[3] = {0, 0, 10};
  EXPECT_EQ(gl_pgxp_seam_expand(short_x, short_y, 1.0f, w), 0);
}

TEST(GlBatchSites, CountTheFirst128DistinctIds) {
  gl_flat_batch.count = 1;
  for (int32_t id = 1000; id < 1130; ++id) gl_note_batch_flush(kFlatBatch, id);
  gl_flat_batch.count = 0;
  gl_note_batch_flush(kFlatBatch, 1000);  // an empty batch counts nothing
  std::vector<int32_t> ids(200);
  std::vector<uint64_t> counts(200);
  EXPECT_EQ(batch_sites(1, ids.data(), counts.data(), 200), 128);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 1129), 0);
  const auto first = std::find(ids.begin(), ids.end(), 1000);
  ASSERT_NE(first, ids.end());
  EXPECT_EQ(counts[size_t(first - ids.begin())], 1u);
}

// A missing required entry point fails the table; optional ones may be
// absent.
TEST(GlFunctions, RequiredAndOptionalEntryPoints) {
  if (!GlDevice::window()) GTEST_SKIP() << "no video driver here";
  EXPECT_EQ(gl_required_function_count(), 46);
  EXPECT_EQ(gl_optional_function_count(), 14);
  static const char* hidden = nullptr;
  const auto lookup = [](const char* name) -> void* {
    if (hidden && std::strcmp(name, hidden) == 0) return nullptr;
    return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
  };
  hidden = "glFenceSync";
  EXPECT_EQ(gl_load_functions(lookup), 0);
  EXPECT_EQ(gl.FenceSync, nullptr);
  hidden = "glBlitFramebuffer";
  EXPECT_EQ(gl_load_functions(lookup), 1);
  hidden = nullptr;
  EXPECT_EQ(gl_load_functions(lookup), 0);
}

TEST(GlTextureBanks, OnlyClearingIsAccepted) {
  const std::pair<uint32_t, int32_t> cases[] = {{0, 1}, {0x10000, 1}, {5, 0}, {0x10005, 0}, {0xFFFF, 0}};
  for (const auto& [bank, result] : cases) {
    EXPECT_EQ(select_texture_bank(bank), result) << bank;
    EXPECT_EQ(select_texture_bank_live_clut(int32_t(bank)), result) << bank;
  }
}

TEST(GlSwapInterval, WithoutADevice) {
  gl_shutdown();
  EXPECT_EQ(get_swap_interval(), -2);
  set_swap_interval(0);
  set_swap_interval(1);
}

TEST(GlControls, RangesOfTheSettings) {
  EXPECT_EQ(gl_post_aa(7), 1);
  EXPECT_EQ(gl_get_post_aa(), 0u);
  set_pgxp_seam(-3);
  EXPECT_EQ(gl_get_pgxp_seam(), 0);
  EXPECT_EQ(set_pgxp_seam(9), 1);
  EXPECT_EQ(gl_get_pgxp_seam(), 2);
  set_pgxp_seam(0);
  gl_texture_lod(1, 0);
  EXPECT_EQ(gl_get_anisotropy(), 1);
  gl_texture_lod(1, 40);
  EXPECT_EQ(gl_get_anisotropy(), 16);
  gl_texture_lod(0, 1);
  gl_dithering(3);
  EXPECT_EQ(gl_get_dithering(), 0);
  gl_dithering(1);
  EXPECT_EQ(set_ws_ablate(4), 0);
  int32_t ids[1];
  uint64_t counts[1];
  EXPECT_EQ(batch_sites(1, ids, counts, 0), 0);
}

// ---- With a device ----

class GlCoherency : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GlDevice::start(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
    GpuStream::reset(1);
    flush_cpu_uploads();
  }
  void TearDown() override {
    gpu_select_renderer(0);
    gl_shutdown();
  }
  static CoherencyEvent last_event() {
    CoherencyEvent e{};
    coh_get(coh_total() - 1, &e);
    return e;
  }
};

TEST_F(GlCoherency, FullyClippedPrimitiveDownloadsAllOfVram) {
  double ratio = 1.0;
  EXPECT_EQ(perf_prim_split(&ratio), 0u);
  EXPECT_EQ(ratio, 0.0);
  gl_set_draw_area(100, 100, 200, 200);
  gl_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x7FFF);
  int32_t dirty = 0;
  GlDiagPack pack{};
  diag(&dirty, nullptr, &pack);
  EXPECT_EQ(dirty, 1);
  EXPECT_EQ(pack.valid, 0);
  sync_cpu();
  const CoherencyEvent e = last_event();
  EXPECT_EQ(e.kind, kCohEnsure);
  EXPECT_EQ(e.x0, 0);
  EXPECT_EQ(e.y0, 0);
  EXPECT_EQ(e.x1, 1023);
  EXPECT_EQ(e.y1, 511);
}

// What the frame step asks for after a state load: queued primitives drawn
// and the CPU's rectangles uploaded, nothing read back.
TEST_F(GlCoherency, FlushingCpuUploadsDrawsAndUploadsWithoutADownload) {
  gl_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x7FFF);
  gl_queue_dirty_vram_rect(500, 200, 509, 209);
  const uint64_t events = coh_total();
  flush_cpu_uploads();
  EXPECT_EQ(gl_flat_batch.count, 0);
  GlDiagPending pending{};
  int32_t dirty = 0;
  diag(&dirty, &pending, nullptr);
  EXPECT_EQ(pending.count, 0);
  EXPECT_EQ(dirty, 1) << "the CPU copy still lags the drawn triangle";
  ASSERT_EQ(coh_total(), events + 1);
  const CoherencyEvent e = last_event();
  EXPECT_EQ(e.kind, kCohFlush);
  EXPECT_EQ(e.x0, 500);
  EXPECT_EQ(e.y1, 209);
}

TEST_F(GlCoherency, TheLineBatchFlushLeavesOtherBatches) {
  gl_draw_line(0, 0, 10, 10, 0x7FFF);
  EXPECT_EQ(gl_flat_batch.count, 2);
  gl_flush_line_batch();
  EXPECT_EQ(gl_flat_batch.count, 0);
  gl_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x7FFF);
  gl_flush_line_batch();
  EXPECT_EQ(gl_flat_batch.count, 3) << "triangles wait";
}

TEST_F(GlCoherency, VramDiffSamplesEvery977thMismatch) {
  for (int i = 0; i < 2000; ++i) gpu_vram()[i] = 0x1234;
  uint32_t mismatches = 0;
  int32_t box[4], xy[8][2];
  uint16_t values[8][2];
  EXPECT_EQ(vram_diff(&mismatches, box, xy, values), 4);
  EXPECT_EQ(mismatches, 2000u);
  EXPECT_EQ(xy[0][0], 0);
  EXPECT_EQ(xy[1][0], 977);
  EXPECT_EQ(xy[2][0], 1954 - 1024);
  EXPECT_EQ(xy[2][1], 1);
  EXPECT_EQ(values[1][0], 0);
  EXPECT_EQ(values[1][1], 0x1234);
  EXPECT_EQ(box[2], 1023);
  EXPECT_EQ(box[3], 1);
}

TEST_F(GlCoherency, SeventeenthRectangleUploadsTheFirstSixteen) {
  for (int i = 0; i < 16; ++i) gl_queue_dirty_vram_rect(i * 50, 10, i * 50 + 1, 10);
  EXPECT_EQ(gl_coh.pending_count, 16);
  gl_queue_dirty_vram_rect(900, 300, 901, 300);
  EXPECT_EQ(gl_coh.pending_count, 1);
  EXPECT_EQ(gl_coh.pending[0].x0, 900);
}

TEST_F(GlCoherency, FillJournalKeepsUnwrappedCorners) {
  gl_fill(1000, 0, 100, 4, 0x001F);
  CoherencyEvent e{};
  for (uint64_t i = coh_total(); i-- > 0;) {
    ASSERT_EQ(coh_get(i, &e), 1);
    if (e.kind == kCohFill) break;
  }
  EXPECT_EQ(e.x0, 1000);
  EXPECT_EQ(e.x1, 1099);
  std::vector<uint16_t> words(1024 * 4);
  gl_vram_transfer_out(0, 0, 1024, 4, words.data());
  EXPECT_EQ(words[1000], 0x001F);
  EXPECT_EQ(words[75], 0x001F);
  EXPECT_EQ(words[76], 0);
}

// A game drawing into a texture beside its display and sampling it at once,
// on a context without a texture barrier: the sampling packs the texture's
// region alone, and what it draws reads the new texels; the display's region
// waits for a read that needs it.
TEST_F(GlCoherency, StaleTexturePacksOnlyTheRegionsItReads) {
  gl.TextureBarrier = nullptr;
  gl_set_draw_area(0, 0, 1023, 511);
  gl_draw_flat_triangle(0, 0, 100, 0, 0, 100, 0x001F);
  gl_draw_flat_triangle(512, 256, 576, 256, 512, 320, 0x03E0);
  const uint64_t events = coh_total();
  // 15-bit page at (512, 256) drawn as a triangle at (200, 0).
  gl_draw_textured_triangle(200, 0, 0, 0, 232, 0, 32, 0, 200, 32, 0, 32, 0, 0, 8 | 1 << 4 | 2 << 7);
  std::vector<CoherencyEvent> packs;
  for (uint64_t i = events; i < coh_total(); ++i) {
    CoherencyEvent e{};
    if (coh_get(i, &e) && e.kind == kCohPack) packs.push_back(e);
  }
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0].x0, 512);
  EXPECT_EQ(packs[0].y0, 256);
  GlDiagPack pack{};
  diag(nullptr, nullptr, &pack);
  EXPECT_EQ(pack.valid, 1);
  EXPECT_LE(pack.x1, 232);
  sync_cpu();
  EXPECT_EQ(gpu_vram()[1 * 1024 + 201] & 0x7FFF, 0x03E0);  // the texel drawn just before
  EXPECT_EQ(gpu_vram()[1 * 1024 + 1] & 0x7FFF, 0x001F);
  diag(nullptr, nullptr, &pack);
  EXPECT_EQ(pack.valid, 0);
}

// With a texture barrier the same read samples the surface: nothing is
// packed until the frame is presented, what it draws reads the new texels,
// and a barrier stands between the draw and the read.
TEST_F(GlCoherency, StaleTextureIsSampledFromTheSurfaceBehindABarrier) {
  if (!gl.TextureBarrier) GTEST_SKIP() << "no texture barrier here";
  gl_set_draw_area(0, 0, 1023, 511);
  gl_draw_flat_triangle(0, 0, 100, 0, 0, 100, 0x001F);
  gl_draw_flat_triangle(512, 256, 576, 256, 512, 320, 0x03E0);
  const uint64_t events = coh_total();
  const uint64_t barriers = gl_coh.surface_barriers;
  gl_draw_textured_triangle(200, 0, 0, 0, 232, 0, 32, 0, 200, 32, 0, 32, 0, 0, 8 | 1 << 4 | 2 << 7);
  flush_cpu_uploads();
  EXPECT_EQ(gl_coh.surface_barriers, barriers + 1);
  for (uint64_t i = events; i < coh_total(); ++i) {
    CoherencyEvent e{};
    EXPECT_TRUE(coh_get(i, &e) && e.kind != kCohPack);
  }
  GlDiagPack pack{};
  diag(nullptr, nullptr, &pack);
  EXPECT_EQ(pack.valid, 1);
  EXPECT_LE(pack.x0, 512);
  // A draw over the texels just read waits behind a second barrier.
  gl_draw_flat_triangle(512, 256, 520, 256, 512, 264, 0x7C00);
  EXPECT_EQ(gl_coh.surface_barriers, barriers + 2);
  // The present packs where the surface was sampled, so the next frame's
  // reads come from the mirror.
  gl_present_display(0, 0, 320, 240, 0, 0);
  EXPECT_FALSE(gl_texture_stale(512, 256, 2, 0, 0));
  sync_cpu();
  EXPECT_EQ(gpu_vram()[1 * 1024 + 201] & 0x7FFF, 0x03E0);
  EXPECT_EQ(gpu_vram()[1 * 1024 + 1] & 0x7FFF, 0x001F);
  EXPECT_EQ(gpu_vram()[257 * 1024 + 513] & 0x7FFF, 0x7C00);
}

// A batch set aside is drawn before anything reads what it drew.
TEST_F(GlCoherency, ReadingWhatASetAsideBatchDrewDrawsItFirst) {
  if (!gl.TextureBarrier) GTEST_SKIP() << "no texture barrier here";
  gl_set_draw_area(0, 0, 1023, 511);
  gl_draw_flat_triangle(512, 256, 576, 256, 512, 320, 0x03E0);
  gl_draw_textured_triangle(200, 0, 0, 0, 232, 0, 32, 0, 200, 32, 0, 32, 0, 0, 8 | 1 << 4 | 2 << 7);
  gl_set_draw_area(0, 0, 1023, 511);  // closes the batch: it waits
  const uint64_t barriers = gl_coh.surface_barriers;
  EXPECT_EQ(gl_textured_batch.count, 0);
  // Elsewhere on the page at (192, 0): nothing is drawn yet.
  gl_draw_textured_triangle(700, 0, 100, 0, 710, 0, 110, 0, 700, 10, 100, 10, 0, 0, 3 | 2 << 7);
  EXPECT_EQ(gl_coh.surface_barriers, barriers);
  // Over the columns the waiting batch drew: it is drawn behind a barrier.
  gl_draw_textured_triangle(600, 0, 8, 0, 632, 0, 40, 0, 600, 32, 8, 32, 0, 0, 3 | 2 << 7);
  EXPECT_EQ(gl_coh.surface_barriers, barriers + 1);
  sync_cpu();
  EXPECT_EQ(gpu_vram()[1 * 1024 + 201] & 0x7FFF, 0x03E0);
  EXPECT_EQ(gpu_vram()[1 * 1024 + 601] & 0x7FFF, 0x03E0);
}

// The render_texture guest program's frame: its sampled tiles wait and are
// drawn behind a few barriers, and video memory ends as the packing path
// leaves it.
TEST_F(GlCoherency, RenderToTextureFrameTakesAFewBarriersAndMatchesPacking) {
  if (!gl.TextureBarrier) GTEST_SKIP() << "no texture barrier here";
  const std::vector<uint32_t> frame(std::begin(render_texture_gp0), std::end(render_texture_gp0));
  const auto run = [&frame](uint64_t* barriers) {
    GpuStream::reset(1);
    const uint64_t before = gl_coh.surface_barriers;
    for (int i = 0; i < 2; ++i) {
      GpuStream::gp0(frame);
      gl_present_display(0, 0, 320, 240, 0, 0);
    }
    *barriers = gl_coh.surface_barriers - before;
    return GpuStream::read_back();
  };
  uint64_t barriers = 0, without = 0;
  const std::vector<uint16_t> sampled = run(&barriers);
  gl.TextureBarrier = nullptr;
  const std::vector<uint16_t> packed = run(&without);
  EXPECT_LE(barriers, 6u);  // two frames of sixteen tiles
  EXPECT_EQ(without, 0u);
  EXPECT_TRUE(sampled == packed);
}

TEST_F(GlCoherency, PeekReadsTheMirror) {
  gl_fill(16, 16, 16, 16, 0x03E0);
  uint16_t out[4] = {};
  EXPECT_EQ(fbo_peek(1020, 0, 5, 1, out), 0);
  EXPECT_EQ(fbo_peek(20, 20, 2, 2, out), 1);
  EXPECT_EQ(out[3], 0x03E0);
  EXPECT_EQ(last_event().kind, kCohPeek);
}

// During the 24-bit display a movie frame stays in the CPU copy; other
// uploads still reach the surface.
TEST_F(GlCoherency, MovieFramesStayOnTheCpuDuringTheTwentyFourBitDisplay) {
  gpu_gp1_write(0x06000000 | (0x260u + 2560u) << 12 | 0x260);
  gpu_gp1_write(0x07000000 | (16u + 240u) << 10 | 16u);
  gpu_gp1_write(0x05000000);
  gpu_gp1_write(0x08000011);
  std::vector<uint16_t> frame(480 * 240, 0x1234);
  gl_upload(0, 0, 480, 240, frame.data());
  EXPECT_EQ(gl_coh.display_24bit, 1);
  EXPECT_EQ(gl_coh.pending_count, 0);
  EXPECT_EQ(gl_coh.rect_24bit.valid, 1);
  EXPECT_EQ(gl_coh.rect_24bit.x1, 479);
  gl_upload(600, 300, 16, 16, frame.data());
  EXPECT_EQ(gl_coh.pending_count, 1);
  // Leaving the mode clears the movie's area on the surface and re-derives it.
  gpu_gp1_write(0x08000001);
  gl_fill(600, 0, 16, 16, 0x7C00);
  EXPECT_EQ(gl_coh.display_24bit, 0);
  EXPECT_EQ(gl_vram_read(5, 5), 0);
  EXPECT_EQ(gl_vram_read(605, 305), 0x1234);
}

// After a save state the whole CPU copy goes up again; a 24-bit display
// keeps the CPU copy authoritative.
TEST_F(GlCoherency, RestageUploadsAllOfVramAndFollowsTheDisplayMode) {
  gpu_vram()[5 * 1024 + 5] = 0x4321;
  EXPECT_EQ(restage_vram_after_savestate(), 0);
  EXPECT_EQ(gl_coh.pending_count, 0);
  uint16_t p = 0;
  ASSERT_EQ(fbo_peek(5, 5, 1, 1, &p), 1);
  EXPECT_EQ(p, 0x4321);
  gpu_gp1_write(0x08000011);
  EXPECT_EQ(restage_vram_after_savestate(), 0);
  EXPECT_EQ(gl_coh.display_24bit, 1);
  EXPECT_EQ(gl_coh.rect_24bit.valid, 1);
  gl_draw_rect(0, 0, 4, 4, 0x7FFF);
  int32_t dirty = 1;
  diag(&dirty, nullptr, nullptr);
  EXPECT_EQ(dirty, 0);
  set_cpu_auth_dual(1);
  EXPECT_EQ(restage_vram_after_savestate(), 1);
  set_cpu_auth_dual(0);
}

// A projected triangle at w = 1 draws as the plain triangle; one wholly
// before the w = 1 plane draws nothing, one crossing it only its far part.
TEST_F(GlCoherency, ProjectedTrianglesClipAtTheNearPlane) {
  std::vector<uint32_t> words = {0xA0000000, GpuStream::xy(640, 0), 0x00400040};
  for (int i = 0; i < 64 * 64 / 2; ++i) words.push_back(uint32_t(0x0421 * (i % 31) + 1) * 0x10001u);
  GpuStream::gp0(words);
  gl_draw_textured_triangle(10, 10, 0, 0, 60, 10, 50, 0, 10, 60, 0, 50, 0, 0, 0x10A);
  std::vector<uint16_t> plain(64 * 64);
  gl_vram_transfer_out(0, 0, 64, 64, plain.data());
  gl_fill(0, 0, 64, 64, 0);
  const double g = 128.0 / 255.0;
  const ProjectedVertex at_one[3] = {
      {10, 10, 1, 0, 0, g, g, g}, {60, 10, 1, 50, 0, g, g, g}, {10, 60, 1, 0, 50, g, g, g}};
  EXPECT_EQ(projected_oversize(at_one, 0x10A, 0, 0, -1, 0, 0), 1);
  std::vector<uint16_t> projected(64 * 64);
  gl_vram_transfer_out(0, 0, 64, 64, projected.data());
  EXPECT_EQ(projected, plain);
  const ProjectedVertex near[3] = {
      {5, 5, 0.5, 0, 0, g, g, g}, {30, 5, 0.5, 50, 0, g, g, g}, {5, 30, 0.9, 0, 50, g, g, g}};
  EXPECT_EQ(projected_oversize(near, 0x10A, 0, 0, -1, 0, 1), 0);
  const ProjectedVertex crossing[3] = {
      {400, 200, 0.5, 0, 0, g, g, g}, {800, 200, 2, 50, 0, g, g, g}, {400, 600, 2, 0, 50, g, g, g}};
  EXPECT_GE(projected_oversize(crossing, 0x10A, 0, 0, -1, 0, 1), 1);
  EXPECT_NE(gl_vram_read(300, 200), 0);
}

// A mirrored sprite samples u0 down to u1 + 1, never one past its rectangle.
TEST_F(GlCoherency, MirroredSpriteSamplesInsideItsRange) {
  std::vector<uint32_t> words = {0xA0000000, GpuStream::xy(640, 0), 0x00010010};
  for (uint32_t t = 0; t < 16; t += 2) words.push_back((t + 1) | (t + 2) << 16);
  GpuStream::gp0(words);
  gl_set_sprite_color(128, 128, 128, 1);
  gl_draw_sprite_uv(100, 100, 8, 1, 10, 0, 2, 1, 0, 0, 0x10A);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(gl_vram_read(100 + i, 100), 11 - i) << i;
}

// Accurate blending weighs mode 0 by 128/255 of colours stored as k*8/255;
// without it by one half of colours stored as k/31.
TEST_F(GlCoherency, AccurateBlendingConstants) {
  const struct {
    int32_t accurate;
    int low, high;
  } cases[] = {{1, 124, 125}, {0, 127, 128}};
  for (const auto& c : cases) {
    gl_accurate_blending(c.accurate);
    gl_fill(0, 0, 16, 16, 0x7FFF);
    gl_set_semi_transparency(1, 0);
    gl_draw_rect(0, 0, 16, 16, 0);
    gl_set_semi_transparency(0, 0);
    uint32_t p = 0;
    ASSERT_EQ(gl_read_scaled_vram(4, 4, 1, 1, &p, 4, 1, nullptr, nullptr), 1);
    const int red = int((p >> 16) & 0xFF);
    EXPECT_GE(red, c.low) << c.accurate;
    EXPECT_LE(red, c.high) << c.accurate;
  }
  gl_accurate_blending(1);
}

class GlPgxpDepth : public GlCoherency {
 protected:
  void TearDown() override {
    set_pgxp_depth(0);
    GlCoherency::TearDown();
  }
  // A precise triangle at (10,10),(50,10),(10,50) with screen depths.
  static void triangle(float z0, float z1, float z2, uint32_t colour) {
    gl_set_precise_vertices(1, 10 << 16, 10 << 16, 50 << 16, 10 << 16, 10 << 16, 50 << 16);
    gl_set_depth_z(1, z0, z1, z2);
    gl_draw_flat_triangle(10, 10, 50, 10, 10, 50, colour);
  }
  static uint64_t clears() {
    uint64_t n = 0;
    pgxp_render_stats(nullptr, &n, nullptr);
    return n;
  }
  static uint64_t reason(int r) {
    uint64_t out[5];
    pgxp_depth_clear_reasons(out);
    return out[r];
  }
};

TEST_F(GlPgxpDepth, NearThresholdAndTheClearReasons) {
  set_pgxp_depth(1);
  uint64_t tris = 0;
  triangle(900, 2000, 2000, 0x001F);
  pgxp_render_stats(&tris, nullptr, nullptr);
  EXPECT_EQ(tris, 0u);
  triangle(2000, 2000, 2000, 0x001F);
  EXPECT_EQ(clears(), 1u);
  EXPECT_EQ(reason(0), 1u);
  triangle(2000, 2000, 2000, 0x001F);
  EXPECT_EQ(clears(), 1u);
  triangle(7000, 7000, 7000, 0x001F);
  EXPECT_EQ(reason(3), 1u);
  triangle(11095, 11095, 11095, 0x001F);
  EXPECT_EQ(clears(), 2u);
  gl_fill(0, 0, 16, 16, 0);
  triangle(11095, 11095, 11095, 0x001F);
  EXPECT_EQ(reason(2), 1u);
  gl_set_draw_area(0, 0, 511, 511);
  triangle(11095, 11095, 11095, 0x001F);
  EXPECT_EQ(reason(1), 1u);
  pgxp_render_stats(&tris, nullptr, nullptr);
  EXPECT_EQ(tris, 6u);
}

// The log is written only while its switch file exists.
TEST_F(GlPgxpDepth, TriangleLogFollowsItsSwitchFile) {
  const std::string path = testing::TempDir() + "varnlode_tri_log.txt";
  std::remove(path.c_str());
  std::remove((path + ".on").c_str());
  gl_pgxp_tri_log_set_path(path.c_str());
  set_pgxp_depth(1);
  triangle(2000, 2000, 2000, 0x001F);
  EXPECT_EQ(gl_pgxp_tri_log_file(), nullptr);
  std::fclose(std::fopen((path + ".on").c_str(), "w"));
  triangle(2000, 2000, 2000, 0x001F);
  triangle(3000, 3000, 3000, 0x001F);
  std::remove((path + ".on").c_str());
  triangle(2000, 2000, 2000, 0x001F);
  gl_pgxp_tri_log_set_path("");
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[256];
  std::vector<std::string> lines;
  while (std::fgets(line, sizeof line, f)) lines.push_back(line);
  std::fclose(f);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "G 1 -1 1 10.000 10.000 2000.0 50.000 10.000 2000.0 10.000 50.000 2000.0 area 0 0 1023 511\n");
  std::remove(path.c_str());
}

// A farther triangle of a later batch stays behind a nearer one (inside one
// batch the depths are written after the colours).
TEST_F(GlPgxpDepth, FartherTriangleOfALaterBatchStaysBehind) {
  set_pgxp_depth(1);
  triangle(1100, 1100, 1100, 0x001F);
  gl_set_draw_offset(0, 0);
  triangle(3000, 3000, 3000, 0x03E0);
  EXPECT_EQ(gl_vram_read(15, 15), 0x001F);
}

// Bilinear filtering blends neighbouring texels across a 4x surface; the
// nearest filter never mixes them.
TEST(GlTextureFilter, BilinearBlendsNeighboursAtFourTimes) {
  if (!GlDevice::start(4)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  for (uint32_t filter : {0u, 1u}) {
    GpuStream::reset(1);
    gpu_backend_set_texture_filter(filter);
    GpuStream::gp0({0xA0000000, GpuStream::xy(640, 0), 0x00010002, 0x7C00001F, 0xE100010A, 0x65000000,
                    GpuStream::xy(100, 100), 0x00000000, 0x00010002});
    std::vector<uint32_t> out(8 * 4);
    ASSERT_EQ(gl_read_scaled_vram(100, 100, 2, 1, out.data(), 8 * 4, 32, nullptr, nullptr), 32);
    int mixed = 0;
    for (uint32_t p : out) mixed += (p & 0xFF) > 8 && ((p >> 16) & 0xFF) > 8;
    if (filter) {
      EXPECT_GT(mixed, 0);
    } else {
      EXPECT_EQ(mixed, 0);
    }
  }
  gpu_select_renderer(0);
  gl_shutdown();
}

// The surface picture of a 4x4-texel staircase sprite drawn 4 times larger
// under a filter mode, at an internal scale.
std::vector<uint32_t> staircase(uint32_t filter, int scale) {
  GpuStream::reset(1);
  gpu_backend_set_texture_filter(filter);
  std::vector<uint32_t> words = {0xA0000000, GpuStream::xy(640, 0), 0x00040004};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; x += 2) {
      const auto texel = [y](int tx) { return tx <= y ? 0x7FFFu : 0x0C63u; };
      words.push_back(texel(x) | texel(x + 1) << 16);
    }
  for (uint32_t w : {0xE100010Au, 0x65000000u, GpuStream::xy(100, 100), 0u, 0x00040004u}) words.push_back(w);
  GpuStream::gp0(words);
  std::vector<uint32_t> out(size_t(16 * scale * scale));
  gl_read_scaled_vram(100, 100, 4, 4, out.data(), 4 * scale * 4, int32_t(out.size()), nullptr, nullptr);
  return out;
}

// Edge-directed blending needs 2x magnification: at 1x it is the nearest
// texel, at 4x it softens the staircase. Stable filtering is for 3D
// primitives: a sprite under it is drawn nearest.
TEST(GlTextureFilter, EdgeDirectedAndStableByMagnificationAndKind) {
  if (!GlDevice::start(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  EXPECT_EQ(staircase(3, 1), staircase(0, 1));
  gpu_select_renderer(0);
  gl_shutdown();
  ASSERT_TRUE(GlDevice::start(4));
  const std::vector<uint32_t> nearest = staircase(0, 4);
  EXPECT_EQ(staircase(2, 4), nearest);
  const std::vector<uint32_t> edges = staircase(3, 4);
  int between = 0;
  for (uint32_t p : edges) between += (p & 0xFF) > 0x20 && (p & 0xFF) < 0xE0;
  EXPECT_GT(between, 0);
  gpu_select_renderer(0);
  gl_shutdown();
}

// Texture LOD averages a minified 3D triangle: a fine checkerboard of white
// and near black turns grey.
TEST(GlTextureFilter, LodAveragesMinifiedTexels) {
  if (!GlDevice::start(1)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  int mid[2] = {};
  for (int on = 0; on < 2; ++on) {
    GpuStream::reset(1);
    gl_texture_lod(on, 4);
    std::vector<uint32_t> words = {0xA0000000, GpuStream::xy(640, 0), 0x00400040};
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; x += 2) words.push_back((y & 1) ? 0x04217FFFu : 0x7FFF0421u);
    GpuStream::gp0(words);
    flush_cpu_uploads();
    gl_set_precise_vertices(1, 10 << 16, 10 << 16, 26 << 16, 10 << 16, 10 << 16, 26 << 16);
    gl_draw_textured_triangle(10, 10, 0, 0, 26, 10, 63, 0, 10, 26, 0, 63, 0, 0, 0x10A);
    for (int y = 12; y < 16; ++y)
      for (int x = 12; x < 16; ++x) {
        const uint16_t p = gl_vram_read(x, y);
        const int r = p & 31, b = (p >> 10) & 31;
        mid[on] += r > 4 && r < 27 && b > 4 && b < 27;
      }
  }
  gl_texture_lod(0, 1);
  EXPECT_EQ(mid[0], 0);
  EXPECT_GT(mid[1], 8);
  gpu_select_renderer(0);
  gl_shutdown();
}

// Dithering by window pixels repeats every 4 surface pixels at 4x; by native
// pixels it holds each cell over a 4 x 4 block.
TEST(GlDithering, NativeOrWindowPixels) {
  if (!GlDevice::start(4)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  for (uint32_t mode : {1u, 2u}) {
    gl_dithering(mode);
    GpuStream::reset(1);
    GpuStream::gp0({0xE1000200, 0x38404040, GpuStream::xy(0, 0), 0x00404040, GpuStream::xy(64, 0), 0x00404040,
                    GpuStream::xy(0, 64), 0x00404040, GpuStream::xy(64, 64)});
    std::vector<uint32_t> out(64 * 16);
    ASSERT_EQ(gl_read_scaled_vram(0, 0, 16, 1, out.data(), 64 * 4, int32_t(out.size()), nullptr, nullptr),
              64 * 4);
    int period_four = 0, block = 0;
    for (int x = 0; x + 4 < 64; ++x) period_four += out[size_t(x)] == out[size_t(x + 4)];
    for (int x = 0; x < 64; x += 4) block += out[size_t(x)] == out[size_t(x + 3)];
    if (mode == 2) {
      EXPECT_EQ(period_four, 60);
    } else {
      EXPECT_EQ(block, 16);
      EXPECT_LT(period_four, 60);
    }
  }
  gl_dithering(1);
  gpu_select_renderer(0);
  gl_shutdown();
}

TEST(GlScaledRead, RefusesOutsideVramAndReadsOpaqueAtScale) {
  if (!GlDevice::start(3)) GTEST_SKIP() << "no OpenGL 3.3 context here";
  GpuStream::reset(1);
  std::vector<uint32_t> out(30 * 30);
  int32_t w = 0, h = 0;
  EXPECT_EQ(gl_read_scaled_vram(1020, 0, 5, 1, out.data(), 15 * 4, 1000, &w, &h), 0);
  EXPECT_EQ(gl_read_scaled_vram(0, 0, 10, 10, out.data(), 30 * 4, 899, &w, &h), 0);
  EXPECT_EQ(gl_read_scaled_vram(0, 0, 10, 10, out.data(), 30 * 4, 900, &w, &h), 900);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 30);
  for (uint32_t p : out) EXPECT_EQ(p >> 24, 0xFFu);
  gpu_select_renderer(0);
  gl_shutdown();
}

}  // namespace
