// The draw-distance clamp table: capacity, sorting, look-up and the switch.
#include <gtest/gtest.h>

#include <vector>

#include "core/core.h"

namespace {

class DrawDistanceTest : public testing::Test {
 protected:
  // The table and the switch outlive a test, so both are put back to empty and off for the next
  // one.
  void TearDown() override {
    gpu_drawdist_set_sites(nullptr, 0);
    gpu_drawdist_set_enabled(0);
  }
};

TEST_F(DrawDistanceTest, KeepsTheFirst256WithOneWarning) {
  std::vector<DrawDistanceClampSite> sites;
  // Addresses fall as i rises, so the order given is the reverse of the sorted one. Cutting after
  // sorting would keep the lowest addresses, the last ones given, and fail the checks below.
  for (uint32_t i = 0; i < 300; ++i) sites.push_back({0x80100000 - 4 * i, 0x1000 + i, 2, 100});
  testing::internal::CaptureStderr();
  EXPECT_EQ(gpu_drawdist_set_sites(sites.data(), 300), 256);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "varnlode: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
  EXPECT_EQ(gpu_drawdist_site_count(), 256);
  // Kept: the first 256 given, addresses masked to their physical form.
  EXPECT_NE(gpu_drawdist_find_site(0x00100000 - 4 * 255, 0x1000 + 255), nullptr);
  // Index 256 is the first of the 44 dropped.
  EXPECT_EQ(gpu_drawdist_find_site(0x80100000 - 4 * 256, 0x1000 + 256), nullptr);
}

struct LookUp {
  const char* name;
  uint32_t address, word;
  bool found;
};

TEST_F(DrawDistanceTest, FindsBothAddressAndWord) {
  // Given out of order, with two sites sharing an address. Sorting must leave 0xAAAA ahead of
  // 0xCCCC: the look-up compares the word of the first site at an address only, so the second is
  // never found.
  const DrawDistanceClampSite sites[] = {
      {0x80030010, 0xAAAA, 3, 10}, {0x80030000, 0xBBBB, 4, 20}, {0x80030010, 0xCCCC, 5, 30}};
  ASSERT_EQ(gpu_drawdist_set_sites(sites, 3), 3);
  const LookUp cases[] = {
      {"kseg0 form", 0x80030000, 0xBBBB, true},
      {"kuseg form of the same site", 0x00030000, 0xBBBB, true},
      {"patched word", 0x80030000, 0xBBBC, false},
      {"first of two at one address", 0x80030010, 0xAAAA, true},
      {"second of two at one address", 0x80030010, 0xCCCC, false},
      {"no site", 0x80030020, 0xBBBB, false},
  };
  for (const LookUp& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gpu_drawdist_find_site(c.address, c.word) != nullptr, c.found);
  }
}

TEST_F(DrawDistanceTest, ActiveNeedsTheSwitchAndSites) {
  // The switch goes on before there are sites, so installing them has to work out the active flag
  // anew, just as turning the switch does.
  gpu_drawdist_set_enabled(1);
  EXPECT_EQ(gpu_drawdist_enabled(), 1);
  EXPECT_EQ(gpu_drawdist_active, 0) << "an empty table clamps nothing";
  const DrawDistanceClampSite site{0x80030000, 0xBBBB, 4, 20};
  gpu_drawdist_set_sites(&site, 1);
  EXPECT_EQ(gpu_drawdist_active, 1) << "installing sites later activates it";
  gpu_drawdist_set_enabled(0);
  EXPECT_EQ(gpu_drawdist_active, 0);
  const DrawDistanceClampSite a{2, 0, 0, 0}, b{1, 0, 0, 0};
  // Only the sign counts, as for a qsort comparison; the lower address sorts first.
  EXPECT_GT(gpu_drawdist_compare(&a, &b), 0);
  EXPECT_LT(gpu_drawdist_compare(&b, &a), 0);
  EXPECT_EQ(gpu_drawdist_compare(&a, &a), 0);
}

}  // namespace
