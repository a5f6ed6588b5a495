// The GTE's precision records: screen-position table, epochs, checkpoints,
// suspension and the precise NCLIP sign.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/exec/exec.h"
#include "core/pgxp/pgxp.h"
#include "tests/core/gte_test_support.h"
#include "tests/core/undo_log_support.h"

namespace VarnlodeV4 {
namespace {

// Drives the GTE through real projections and checks the side records that keep sub-pixel
// positions beside the integer results. The fixture switches the recording on, sets up a camera
// that halves coordinates, and switches it off again afterwards, because this state is global and
// outlives each test. The tests project points whose fractions are known, then query the records
// by packed screen point. From there they cover conflicts, ageing by epoch and frame, rollback by
// checkpoint, and the sign override of NCLIP.
constexpr uint32_t kH = 26;

class GtePrecision : public ::testing::Test {
 protected:
  void SetUp() override {
    install_fake_gpu();
    reset_projection_scaling();
    pgxp_set_position_fallback(1);
    gte_geometry_correction_enable(1);
    pgxp_shadow_enable(1);
    // 0x1000 is 1.0 with 12 fraction bits, so control words 0, 2 and 4 put ones on the diagonal.
    // With depth 1000 and H 500, x becomes x * 500 / 1000.
    regs.write_control(0, pair16(0x1000, 0));
    regs.write_control(2, pair16(0x1000, 0));
    regs.write_control(4, 0x1000);
    regs.write_control(7, 1000);  // TRZ
    regs.write_control(kH, 500);
  }
  void TearDown() override {
    gte_geometry_correction_enable(0);
    pgxp_shadow_enable(0);
    // Clears the widening flag that the NCLIP cases raise, so that it cannot leak into the next
    // test.
    fake_gpu = {};
  }
  // RTPS of (x, y, 0): the screen point is (x / 2, y / 2).
  uint32_t project(int32_t x, int32_t y) {
    regs.write_data(0, pair16(x, y));
    regs.write_data(1, 0);
    regs.run(kGteRtps | kSf);
    return regs.data[14];
  }
  GteRegs regs;
};

TEST_F(GtePrecision, ProjectedPositionIsLookedUpByItsScreenPoint) {
  // Odd inputs leave a fraction of one half: 101 gives 50.5, which the integer screen point
  // truncates to 50. The lookup has to return the half.
  const uint32_t sxy = project(101, 51);
  int32_t x16, y16;
  ASSERT_EQ(gte_screen_position_lookup(sxy, &x16, &y16), 1);
  EXPECT_EQ(x16 >> 16, int16_t(sxy));
  EXPECT_NEAR(x16 / 65536.0, 50.5, 0.01);
  EXPECT_NEAR(y16 / 65536.0, 25.5, 0.01);
}

TEST_F(GtePrecision, TwoPositionsAtOnePointConflict) {
  const uint32_t sxy = project(100, 50);
  // 100 projects to 50.0 and 101 to 50.5. Both land on screen x 50, so the cell can no longer tell
  // which precise position is meant.
  ASSERT_EQ(project(101, 50), sxy);
  uint32_t before[4], after[4];
  gte_geometry_correction_stats(&before[0], &before[1], &before[2], &before[3]);
  EXPECT_EQ(gte_screen_position_lookup(sxy, nullptr, nullptr), 0);
  gte_geometry_correction_stats(&after[0], &after[1], &after[2], &after[3]);
  EXPECT_EQ(after[3], before[3] + 1);
}

TEST_F(GtePrecision, SaveStateLoadMakesOldCellsStale) {
  const uint32_t sxy = project(100, 50);
  // The cell keeps its content but belongs to the previous epoch, so the lookup must miss and
  // count it in the third statistic.
  gte_precision_reset();
  uint32_t before[4], after[4];
  gte_geometry_correction_stats(&before[0], &before[1], &before[2], &before[3]);
  EXPECT_EQ(gte_screen_position_lookup(sxy, nullptr, nullptr), 0);
  gte_geometry_correction_stats(&after[0], &after[1], &after[2], &after[3]);
  EXPECT_EQ(after[2], before[2] + 1);
}

TEST_F(GtePrecision, EpochWrapClearsTheTable) {
  // At the largest epoch the next reset wraps, and it must arrive at 1, not 0.
  gte_precision_epoch_set(0xFFFFFFFF);
  const uint32_t sxy = project(100, 50);
  gte_precision_reset();
  EXPECT_EQ(gte_precision_epoch(), 1u);
  // Going back to the old epoch would make a surviving cell valid again. The miss below therefore
  // proves that the wrap emptied the table and did not just renumber it.
  gte_precision_epoch_set(0xFFFFFFFF);
  EXPECT_EQ(gte_screen_position_peek(sxy, nullptr, nullptr), 0);
  gte_precision_reset();
}

TEST_F(GtePrecision, CheckpointPutsBackTenCellsAndTheEpoch) {
  const uint32_t kept = project(300, 300);
  const uint32_t epoch = gte_precision_epoch();
  gte_precision_checkpoint_begin();
  uint32_t written[10];
  // These land on screen x 0, 10, up to 90 at y -20, so ten different cells are written and none
  // of them is the kept one.
  for (int i = 0; i < 10; ++i) written[i] = project(20 * i, -40);
  ASSERT_EQ(project(301, 300), kept);  // a conflict inside the pass
  gte_precision_checkpoint_end();
  EXPECT_EQ(gte_precision_epoch(), epoch);
  for (const uint32_t sxy : written) EXPECT_EQ(gte_screen_position_peek(sxy, nullptr, nullptr), 0);
  EXPECT_EQ(gte_screen_position_peek(kept, nullptr, nullptr), 1);
}

// Cells the pass changed past what its log holds cannot be put back, so its
// end outdates them all with a new epoch.
TEST_F(GtePrecision, CheckpointWhoseUndoLogCannotGrowStartsANewEpoch) {
  // Lands on (150, 150), outside the grid below, which covers x -128 to 127 and y from -150
  // upwards. Its loss at the end comes from the new epoch and not from being overwritten.
  const uint32_t kept = project(300, 300);
  const uint32_t epoch = gte_precision_epoch();
  {
    const UndoLogsCannotGrow no_memory;
    gte_precision_checkpoint_begin();
    // Distinct screen points, 256 by 129 of them.
    for (uint32_t i = 0; i < kUndoLogOverflow; ++i) project(2 * int32_t(i % 256) - 256, 2 * int32_t(i / 256) - 300);
    gte_precision_checkpoint_end();
  }
  EXPECT_EQ(gte_precision_epoch(), epoch + 1);
  EXPECT_EQ(gte_screen_position_peek(kept, nullptr, nullptr), 0);
}

TEST_F(GtePrecision, SuspendTwiceNeedsOneResume) {
  EXPECT_EQ(pgxp_suspend(), 1);
  // The second call returns 0 because suspension does not nest, so a caller that resumes only
  // after getting 1 stays balanced.
  EXPECT_EQ(pgxp_suspend(), 0);
  EXPECT_FALSE(pgxp_shadow_active());
  pgxp_resume();
  EXPECT_TRUE(pgxp_shadow_active());
}

TEST_F(GtePrecision, ProjectionPushesTheFifoRecords) {
  const uint64_t produced = [] {
    PgxpStats s;
    pgxp_stats_copy(&s);
    return s.produced;
  }();
  // The three x values 100, 102 and 104 project to 50, 51 and 52, so each record can be matched to
  // its place in the FIFO.
  regs.write_data(0, pair16(100, 50));
  regs.write_data(1, 0);
  regs.write_data(2, pair16(102, 50));
  regs.write_data(3, 0);
  regs.write_data(4, pair16(104, 50));
  regs.write_data(5, 0);
  regs.run(kGteRtpt | kSf);
  PgxpStats s;
  pgxp_stats_copy(&s);
  EXPECT_EQ(s.produced, produced + 3);
  for (uint32_t k = 0; k < 3; ++k) {
    int32_t x16;
    ASSERT_EQ(pgxp_sxy_get_checked(k, regs.data[12 + k], 1, &x16, nullptr), 1);
    EXPECT_NEAR(x16 / 65536.0, 50 + int32_t(k), 0.01);
  }
}

TEST_F(GtePrecision, VertexRecordsByScreenPointAndFrame) {
  gte_vertex_records_enable(1);
  auto project_at = [&](uint32_t caller, int32_t x, int32_t y, int32_t z) {
    regs.ra = caller;
    regs.write_data(0, pair16(x, y));
    regs.write_data(1, uint32_t(z));
    regs.run(kGteRtps | kSf);
    return regs.data[14];
  };
  GteVertexRecordView out[2];
  // Moving ten frames on ages out anything an earlier step recorded at this screen point.
  shell_frame_counter += 10;
  const uint32_t sxy = project_at(0x80020008, 100, 50, 0);
  ASSERT_EQ(gte_vertex_records_lookup(sxy, out), 1);
  const uint32_t hash_b = out[0].hash;
  EXPECT_EQ(out[0].caller, 0x00020008u);
  EXPECT_EQ(out[0].view_x, 100);
  EXPECT_EQ(out[0].view_z, 1000);

  shell_frame_counter += 10;
  project_at(0x80010008, 100, 50, 0);
  const uint32_t hash_a = [&] {
    gte_vertex_records_lookup(sxy, out);
    return out[0].hash;
  }();
  project_at(0x80020008, 100, 50, 0);
  ASSERT_EQ(gte_vertex_records_lookup(sxy, out), 1) << "the same view point through two callers";
  // The smaller hash is kept, so the result does not depend on which caller projected the point
  // last.
  EXPECT_EQ(out[0].hash, std::min(hash_a, hash_b));

  // Depth is 1000 + 1000 here, so 200 * 500 / 2000 is again 50. The third point gives 300 * 500 /
  // 3000, also 50.
  ASSERT_EQ(project_at(0x80030008, 200, 100, 1000), sxy) << "another view point at the same screen point";
  EXPECT_EQ(gte_vertex_records_lookup(sxy, out), 2);
  ASSERT_EQ(project_at(0x80030008, 300, 150, 2000), sxy);
  EXPECT_EQ(gte_vertex_records_lookup(sxy, out), 0) << "a third view point is a conflict";

  shell_frame_counter += 10;
  project_at(0x80020008, 100, 50, 0);
  shell_frame_counter += 4;
  EXPECT_EQ(gte_vertex_records_lookup(sxy, out), 1);
  shell_frame_counter += 1;
  EXPECT_EQ(gte_vertex_records_lookup(sxy, out), 0) << "written five frames ago";
  gte_vertex_records_enable(0);
}

// One triangle whose first vertex has the precise x given here, while its integer x stays at the
// limit of 1023.
struct NclipCase {
  const char* name;
  int32_t precise_x0;
  uint16_t sz;
  bool override_sign;
};

class GteNclipPrecision : public GtePrecision, public ::testing::WithParamInterface<NclipCase> {};

TEST_P(GteNclipPrecision, OverrideOnlyForASaturatedVertexBeyondTheEdge) {
  const NclipCase& c = GetParam();
  fake_gpu.nclip_widening = 1;
  const uint32_t points[3] = {pair16(1023, 0), pair16(0, 100), pair16(0, -100)};
  for (uint32_t k = 0; k < 3; ++k) regs.write_data(12 + k, points[k]);
  for (uint32_t k = 1; k < 4; ++k) regs.write_data(16 + k, c.sz);
  pgxp_sxy_set(0, points[0], c.precise_x0 << 16, 0, c.sz, 1);
  pgxp_sxy_set(1, points[1], 0, 100 << 16, c.sz, 1);
  pgxp_sxy_set(2, points[2], 0, -100 << 16, c.sz, 1);
  regs.run(kGteNclip);
  const int32_t mac0 = int32_t(regs.data[24]);
  // 5 is not a valid sign, so the later check for 1 shows that the call really wrote it.
  int32_t sign = 5;
  EXPECT_EQ(gte_nclip_precise_sign(mac0, &sign), c.override_sign ? 1 : 0);
  if (c.override_sign) {
    EXPECT_EQ(sign, 1);
  }
  // The triangle gives 1023 * 200, a positive area, so the hook answers 1 whether or not the
  // override applies.
  EXPECT_EQ(gte_nclip_sign_hook(mac0, 7), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, GteNclipPrecision,
                         ::testing::Values(NclipCase{"beyond_the_edge", 1100, 600, true},
                                           NclipCase{"on_the_edge", 1023, 600, false},
                                           NclipCase{"too_near", 1100, 200, false}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace VarnlodeV4
