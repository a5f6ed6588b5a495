// Load acceleration: it starts after three loading frames, lasts the release
// frames after loading ends, is forced while the intro skip is pending, and
// every change of the loading state lands in the load-transition ring.
#include <gtest/gtest.h>

#include <string>

#include "shell/debug_rings.h"
#include "shell/load_accel.h"

namespace {

// One character per frame: 'L' loading with a disc read, 'l' loading
// without one, '.' idle, 'B' idle with the intro skip pending. The answer
// marks accelerated frames with 'A'.
std::string run(const LoadAccelPolicy& policy, const std::string& frames) {
  shell_load_accel_reset();
  std::string accelerated;
  uint32_t host_frame = 0;
  for (const char c : frames) {
    LoadAccelFrame frame;
    frame.loading = c == 'L' || c == 'l';
    frame.disc_read = c == 'L';
    frame.boot_skip_pending = c == 'B';
    ++host_frame;
    accelerated += shell_load_accel_step(policy, frame, host_frame, 1000 + host_frame) ? 'A' : '-';
  }
  return accelerated;
}

struct Case {
  const char* name;
  bool on;
  uint32_t release;
  const char* frames;
  const char* accelerated;
};

TEST(LoadAccel, StartsLateAndLastsTheReleaseFrames) {
  const Case cases[] = {
      {"policy off", false, 6, "LLLLLL....", "----------"},
      {"after three loading frames", true, 6, "LLLLL", "---AA"},
      {"release frames after loading", true, 2, "LLLL....", "---AAA--"},
      {"loading again while releasing", true, 2, "LLLL.L..", "---AAAAA"},
      {"no release frames", true, 0, "LLLL..", "---A--"},
      {"intro skip forces it", false, 6, "B.B", "A-A"},
  };
  for (const Case& c : cases) {
    LoadAccelPolicy policy;
    policy.on = c.on;
    policy.release_frames = c.release;
    EXPECT_EQ(run(policy, c.frames), c.accelerated) << c.name;
  }
}

TEST(LoadAccel, EachChangeOfTheLoadingStateIsLogged) {
  LoadAccelPolicy policy;
  policy.on = true;
  policy.release_frames = 1;
  const uint64_t before = shell_load_transition_count();
  run(policy, "..LLllL..");
  // Changes at frames 3 (loading, disc read), 5 (no read), 6 (accelerating),
  // 7 (read again), 8 (idle, still accelerating) and 9 (all off).
  const struct {
    uint32_t frame;
    uint16_t run;
    uint8_t disc_read, loading, accelerating;
  } expected[] = {{3, 1, 1, 1, 0}, {5, 3, 0, 1, 0}, {6, 4, 0, 1, 1}, {7, 5, 1, 1, 1}, {8, 0, 0, 0, 1}, {9, 0, 0, 0, 0}};
  ASSERT_EQ(shell_load_transition_count() - before, std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    LoadTransitionEntry entry{};
    ASSERT_EQ(shell_load_transition_get(before + i, &entry), 1);
    EXPECT_EQ(entry.frame, expected[i].frame) << i;
    EXPECT_EQ(entry.ticks_ms, 1000 + expected[i].frame) << i;
    EXPECT_EQ(entry.loading_run, expected[i].run) << i;
    EXPECT_EQ(entry.disc_read_active, expected[i].disc_read) << i;
    EXPECT_EQ(entry.loading, expected[i].loading) << i;
    EXPECT_EQ(entry.accelerating, expected[i].accelerating) << i;
  }
}

}  // namespace
