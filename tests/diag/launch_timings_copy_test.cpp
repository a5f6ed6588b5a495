// The debug server's launch-timing reader over the start-up timing ring.
#include <gtest/gtest.h>

#include <vector>

#include "diag/launch_timings.h"

namespace {

// Writes count finished records one after another, so scope ids rise in ring order. The tests
// bring the process-wide total to a chosen number this way, then check how many records the reader
// copies and which is the oldest still held.
void write_records(uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    LaunchTimingScope scope(LaunchStage(i % 16));
    scope.set_ok(true);
  }
}

TEST(LaunchTimings, PhaseNames) {
  struct Case {
    uint32_t phase;
    const char* name;
  };
  const Case cases[] = {{0, "provider_commit"}, {11, "overlay_worker"},         {12, "overlay_join"},
                        {15, "provider_netplay_commit"}, {16, "unknown"}, {0xFFFFFFFF, "unknown"}};
  for (const Case& c : cases) EXPECT_STREQ(diag_launch_phase_name(c.phase), c.name) << c.phase;
}

TEST(LaunchTimings, CopyTakesTheNewestOldestFirst) {
  uint64_t before = 0;
  diag_launch_timings_copy(nullptr, 0, &before, nullptr);
  struct Case {
    uint64_t written;  // total after writing
    size_t asked;
    size_t copied;
    uint64_t first;
  };
  // Totals must not fall from row to row, since the difference is unsigned. The first row needs
  // the ring not yet full. At 1000 the oldest held is 1000 - 256 = 744, even when ten are copied.
  const Case cases[] = {{before + 5, 300, 5 + size_t(before), 0}, {1000, 300, 256, 744}, {1000, 10, 10, 744},
                        {1001, 0, 0, 745}};
  for (const Case& c : cases) {
    uint64_t total = 0;
    diag_launch_timings_copy(nullptr, 0, &total, nullptr);
    write_records(c.written - total);
    // The spare element keeps the destination non-null when none are asked for.
    std::vector<HostLaunchTiming> out(c.asked + 1);
    uint64_t first = 1;
    ASSERT_EQ(diag_launch_timings_copy(out.data(), c.asked, &total, &first), c.copied) << c.written;
    EXPECT_EQ(total, c.written);
    EXPECT_EQ(first, c.first);
    for (size_t i = 1; i < c.copied; ++i) EXPECT_LT(out[i - 1].scope_id, out[i].scope_id) << "oldest first";
  }
  uint64_t total = 0, first = 0;
  EXPECT_EQ(diag_launch_timings_copy(nullptr, 300, &total, &first), 0u) << "only counts without a destination";
  EXPECT_EQ(total, 1001u);
}

}  // namespace
