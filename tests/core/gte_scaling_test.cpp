// Projection scaling: field of view, widescreen squash, dome ratio and view
// override.
#include <gtest/gtest.h>

#include <string>

#include "core/hooks/netplay.h"
#include "tests/core/gte_test_support.h"

namespace VarnlodeV4 {
namespace {

// The scaling settings are global to the process, so they are put back to the identity on both
// sides of a test. The reset also zeroes the fake GPU's answers and query counter.
class GteScaling : public ::testing::Test {
 protected:
  void SetUp() override {
    install_fake_gpu();
    reset_projection_scaling();
  }
  void TearDown() override { reset_projection_scaling(); }
};

TEST_F(GteScaling, FieldOfViewScalesH) {
  struct Case {
    int32_t num, den;
    uint16_t h;
    uint32_t scaled;
  };
  const Case cases[] = {
      {1000, 1500, 512, 341}, {1000, 8000, 7, 1},       {1000, 8000, 0, 0},  {1000, 500, 0x9000, 0xFFFF},
      {0, 5, 512, 512},       {5, -1, 512, 512},        {7, 7, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    gte_set_fov_scale(c.num, c.den);
    EXPECT_EQ(gte_scaled_h(c.h), c.scaled) << c.num << "/" << c.den << " H=" << c.h;
  }
}

TEST_F(GteScaling, NetplayIgnoresTheFieldOfViewWithOneNotice) {
  gte_set_fov_scale(1000, 1500);
  // The hook table is shared, so a copy is kept and put back before the last checks. The ratio
  // itself survives netplay: 512 gives 341 again afterwards.
  const NetplayHooks offline = netplay_hooks;
  netplay_hooks.shell_netplay_active = [] { return 1; };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(gte_scaled_h(512), 512u);
  EXPECT_EQ(gte_scaled_h(300), 300u);
  EXPECT_EQ(gte_scaled_h(0), 0u);
  const std::string notice = ::testing::internal::GetCapturedStderr();
  netplay_hooks = offline;
  EXPECT_EQ(notice, "varnlode: fov_scale ignored while netplay is active\n");
  EXPECT_EQ(gte_scaled_h(512), 341u);
}

// The factor is 4 x height / (3 x width), so 16:9 gives 36/48 and 400000 becomes 300000. For -7
// the exact result is -5.25, which must become -5 and not -6. A width of 0 means no squash.
TEST_F(GteScaling, AspectSquashTruncatesTowardZero) {
  struct Case {
    int32_t width, height;
    int64_t x, squashed;
  };
  const Case cases[] = {
      {16, 9, 400000, 300000}, {16, 9, -7, -5}, {21, 9, 700, 400}, {1920, 1080, 8, 6}, {4, 3, 400000, 400000},
      {0, 9, 400000, 400000},
  };
  for (const Case& c : cases) {
    // Clears the query counter too, so the count checked below belongs to this case alone.
    reset_projection_scaling();
    gte_set_display_aspect(c.width, c.height);
    const GteScaledX scaled = gte_scale_projected_x(c.x, 100, 0);
    EXPECT_EQ(scaled.x, c.squashed) << c.width << ":" << c.height;
    EXPECT_EQ(scaled.squashed, c.x != c.squashed);
    // 1:1 never asks the GPU.
    EXPECT_EQ(fake_gpu.frame_2d_queries, c.x != c.squashed ? 1 : 0);
  }
  // A 2D frame is not squashed.
  gte_set_display_aspect(16, 9);
  fake_gpu.frame_is_2d = 1;
  EXPECT_EQ(gte_scale_projected_x(400000, 100, 0).x, 400000);
  // The last table case reset the counter and asked nothing, so this single query comes from the
  // 2D check.
  EXPECT_EQ(fake_gpu.frame_2d_queries, 1);
}

TEST_F(GteScaling, DomeScalesFarVerticesAndListedCallSites) {
  gte_ws_set_dome(1, 4, 3);  // not wider than 4:3: 1:1
  // 4:3 gives 12/12, and 3:4 would give 9/16, which must not shrink the dome.
  EXPECT_EQ(gte_scale_projected_x(3600, 5000, 0).x, 3600);
  gte_ws_set_dome(1, 3, 4);
  EXPECT_EQ(gte_scale_projected_x(3600, 5000, 0).x, 3600);

  gte_ws_set_dome(1, 16, 9);  // D1 = 48, D2 = 36
  // 3600 x 48 / 36 = 4800. The far threshold of 900 set by the reset is inclusive: depth 900
  // scales and 899 does not.
  EXPECT_EQ(gte_scale_projected_x(3600, 900, 0).x, 4800);
  EXPECT_EQ(gte_scale_projected_x(3600, 899, 0).x, 3600);
  EXPECT_FALSE(gte_scale_projected_x(3600, 900, 0).squashed);

  // With the aspect squash wanted, only listed call sites reach the dome.
  gte_set_display_aspect(16, 9);
  EXPECT_EQ(gte_scale_projected_x(3600, 5000, 0x80012348).x, 2700);
  // The list holds the address of the call, while the lookup gets the return address, 8 bytes
  // further on, past the jump and its delay slot.
  const uint32_t sites[] = {0x80012340};
  gte_ws_set_dome_call_sites(sites, 1);
  EXPECT_EQ(gte_scale_projected_x(3600, 5000, 0x80012348).x, 4800);
  EXPECT_EQ(gte_scale_projected_x(3600, 5000, 0x00012348).x, 4800);  // segments fold
  // A near vertex from a listed site stays at 3600: it gets neither the dome nor the squash to
  // 2700.
  EXPECT_EQ(gte_scale_projected_x(3600, 100, 0x80012348).x, 3600);

  // The far gate: near vertices squash, far ones take the dome.
  gte_ws_set_far_mode(1);
  EXPECT_EQ(gte_scale_projected_x(3600, 100, 0).x, 2700);
  EXPECT_EQ(gte_scale_projected_x(3600, 900, 0).x, 4800);
  gte_ws_set_far_threshold(1000);
  EXPECT_EQ(gte_ws_far_threshold(), 1000);
  EXPECT_EQ(gte_scale_projected_x(3600, 900, 0).x, 2700);
}

// RTPS of V0 = (100, 50, 1000) with RT = identity, H = 500, screen centre (160, 120).
GteRegs projection_setup() {
  GteRegs r;
  // 0x1000 is 1.0 in the 4.12 matrix format. Elements and translation not written here stay zero
  // from the initialiser.
  r.write_control(0, 0x1000);
  r.write_control(2, 0x1000);
  r.write_control(4, 0x1000);
  r.write_control(24, 160 << 16);
  r.write_control(25, 120 << 16);
  r.write_control(26, 500);
  r.write_data(0, pair16(100, 50));
  r.write_data(1, 1000);
  return r;
}

TEST_F(GteScaling, ViewTranslationMovesViewSpace) {
  GteRegs moved = projection_setup();
  moved.write_control(7, 100);
  moved.run(kGteRtps | kSf);

  // The view translation counts with enable at 0 as well as 1, and must match a guest TRZ of 100
  // in every data register and in FLAG.
  for (int32_t enable : {0, 1}) {
    GteViewOverride view{};
    view.enable = enable;
    view.r11 = view.r22 = view.r33 = 4096;
    view.tz = 100;
    gte_view_override_set(&view);
    GteRegs r = projection_setup();
    r.run(kGteRtps | kSf);
    EXPECT_EQ(0, std::memcmp(r.data, moved.data, sizeof r.data)) << "enable " << enable;
    EXPECT_EQ(r.ctrl[kGteCtrlFlag], moved.ctrl[kGteCtrlFlag]);
  }
  GteViewTranslation t{};
  gte_view_translation_get(&t);
  EXPECT_EQ(t.tz, 100);
  gte_view_translation_set(&t);
  GteViewOverride stored{};
  gte_view_override_get(&stored);
  EXPECT_EQ(stored.tz, 100);
  // Setting the translation alone keeps the enable left by the last pass of the loop.
  EXPECT_EQ(stored.enable, 1);
}

TEST_F(GteScaling, ViewRotationTurnsTheSums) {
  GteViewOverride view{};
  view.enable = 1;
  view.r12 = -4096;  // x' = -y, y' = x
  view.r21 = 4096;
  view.r33 = 4096;
  view.tx = 3;
  gte_view_override_set(&view);
  GteRegs r = projection_setup();
  EXPECT_EQ(r.run(kGteRtps | kSf), 0u);
  EXPECT_EQ(static_cast<int32_t>(r.data[25]), -50 + 3);
  EXPECT_EQ(static_cast<int32_t>(r.data[26]), 100);
  EXPECT_EQ(r.data[19], 1000u);
}

TEST_F(GteScaling, ViewProjectionReplacesTheDivision) {
  GteViewOverride view{};
  view.projection_enable = 1;
  view.x_scale = 3 << 16;
  view.y_scale = -(2 << 16);
  view.x_offset = 10 << 16;
  view.y_offset = 0;
  gte_view_override_set(&view);
  gte_set_display_aspect(16, 9);  // no squash on this path
  GteRegs r = projection_setup();
  r.run(kGteRtps | kSf);
  // ax = trunc(3.0 x 100 / 1000) in 16.16, ay likewise.
  const int64_t x = (10 << 16) + (160 << 16) + (int64_t{3 << 16} * 100 / 1000);
  const int64_t y = (120 << 16) + (int64_t{-(2 << 16)} * 50 / 1000);
  EXPECT_EQ(r.data[14], pair16(static_cast<int32_t>(x >> 16), static_cast<int32_t>(y >> 16)));

  view.reference_distance = 250;  // x H' / 250 = x 2
  gte_view_override_set(&view);
  GteRegs doubled = projection_setup();
  doubled.run(kGteRtps | kSf);
  // The division by depth truncates first, then H / 250 doubles the result: 19660 becomes 39320.
  const int64_t x2 = (10 << 16) + (160 << 16) + (int64_t{3 << 16} * 100 / 1000) * 500 / 250;
  EXPECT_EQ(static_cast<int16_t>(doubled.data[14]), static_cast<int16_t>(x2 >> 16));

  // SZ3 = 0: the normal projection, squash included.
  GteRegs near = projection_setup();
  near.write_data(1, 0);
  const uint32_t flag = near.run(kGteRtps | kSf);
  // Bit 17 of FLAG is the divide overflow, which shows that the ordinary division ran. Both runs
  // keep the 16:9 aspect, so their screen positions can be compared.
  EXPECT_NE(flag & (1u << 17), 0u);
  GteRegs plain = projection_setup();
  plain.write_data(1, 0);
  const GteViewOverride none{};
  gte_view_override_set(&none);
  plain.run(kGteRtps | kSf);
  EXPECT_EQ(near.data[14], plain.data[14]);
}

}  // namespace
}  // namespace VarnlodeV4
