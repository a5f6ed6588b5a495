// Launch timing records: nesting per thread, the ring of 256 and labels.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "diag/launch_timings.h"

namespace {

// Fetches up to count of the newest records, oldest of them first, and shrinks the vector to the
// number the snapshot returned. The tests open and close timing scopes and read the results back
// this way. A record enters the ring when its scope ends, so nested scopes appear inner before
// outer. The ring is shared by the process and outlives each test, so totals are compared with an
// earlier reading.
std::vector<HostLaunchTiming> newest(size_t count, uint64_t* total = nullptr, uint64_t* overwritten = nullptr) {
  std::vector<HostLaunchTiming> records(count);
  records.resize(diag_launch_timings_snapshot(records.data(), count, total, overwritten));
  return records;
}

TEST(LaunchTiming, NestedScopesLinkToTheirParentOnTheSameThreadOnly) {
  uint64_t outer_id = 0;
  // Starts at 1 so that the 0 expected later must have come from the other thread's scope.
  uint64_t other_thread_parent = 1;
  {
    LaunchTimingScope outer(LaunchStage::runtime_commit);
    outer_id = outer.record().scope_id;
    std::thread([&] {
      LaunchTimingScope elsewhere(LaunchStage::overlay_worker);
      // Joining here closes the worker's scope before inner opens, which fixes its record as the
      // first of the three.
      other_thread_parent = elsewhere.record().parent_id;
    }).join();
    LaunchTimingScope inner(LaunchStage::commit);
    inner.set_ok(true);
    EXPECT_EQ(inner.record().parent_id, outer_id);
  }
  EXPECT_EQ(other_thread_parent, 0u);
  const std::vector<HostLaunchTiming> records = newest(3);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].stage, static_cast<uint32_t>(LaunchStage::overlay_worker));
  EXPECT_EQ(records[1].stage, static_cast<uint32_t>(LaunchStage::commit));
  EXPECT_EQ(records[1].ok, 1u);
  EXPECT_EQ(records[2].scope_id, outer_id);
  EXPECT_EQ(records[2].ok, 0u);  // its owner never said it succeeded
  EXPECT_EQ(records[2].parent_id, 0u);
  // The outer scope opened before the inner one and closed after it, so it can't be shorter.
  EXPECT_GE(records[2].duration_us, records[1].duration_us);
  // After both closed, a new scope has no parent again.
  LaunchTimingScope after(LaunchStage::resolve);
  EXPECT_EQ(after.record().parent_id, 0u);
}

TEST(LaunchTiming, RingKeepsTheNewest256) {
  uint64_t before = 0;
  diag_launch_timings_snapshot(nullptr, 0, &before, nullptr);
  for (int i = 0; i < 300; ++i) {
    LaunchTimingScope scope(LaunchStage::disc_hash);
    scope.set_labels(std::to_string(i).c_str(), "");
  }
  uint64_t total = 0;
  uint64_t overwritten = 0;
  // Of the labels 0 to 299 the last 256 survive, so the oldest is 300 - 256 = 44. Asking for 1000
  // returns no more than the ring holds.
  const std::vector<HostLaunchTiming> records = newest(1000, &total, &overwritten);
  EXPECT_EQ(total, before + 300);
  // Counts losses since the process started, including records written before this test.
  EXPECT_EQ(overwritten, total - 256);
  ASSERT_EQ(records.size(), 256u);
  EXPECT_STREQ(records.front().package, "44");
  EXPECT_STREQ(records.back().package, "299");
  EXPECT_EQ(newest(2).size(), 2u);
}

TEST(LaunchTiming, LongLabelsAreCutAndMarked) {
  {
    LaunchTimingScope scope(LaunchStage::plugin_callback);
    // 100 characters are cut to 63 and the record is flagged, while the short feature label comes
    // back whole.
    scope.set_labels(std::string(100, 'p').c_str(), "feature");
    shell_launch_timing_end(scope);
    shell_launch_timing_end(scope);  // a second end writes nothing
  }
  uint64_t total_before = 0;
  const std::vector<HostLaunchTiming> records = newest(1, &total_before);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(std::strlen(records[0].package), 63u);
  EXPECT_STREQ(records[0].feature, "feature");
  EXPECT_EQ(records[0].labels_truncated, 1u);
  uint64_t total_after = 0;
  diag_launch_timings_snapshot(nullptr, 0, &total_after, nullptr);
  EXPECT_EQ(total_after, total_before);
}

TEST(LaunchTiming, StageNames) {
  EXPECT_STREQ(diag_launch_stage_name(0), "provider_commit");
  EXPECT_STREQ(diag_launch_stage_name(12), "overlay_join");
  EXPECT_STREQ(diag_launch_stage_name(15), "provider_netplay_commit");
  // Valid stages run from 0 to 15, so 16 is the first number without a name.
  EXPECT_STREQ(diag_launch_stage_name(16), "unknown");
}

}  // namespace
