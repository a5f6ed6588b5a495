// The freeze watchdog: its classification over sample sequences, its dump
// decisions, the dump's file name, and a real hard freeze in a child whose
// emulation thread blocks inside a frame hook for 3 s.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/exec/exec.h"
#include "core/exec/translated_words.h"
#include "diag/crash_handlers.h"
#include "diag/freeze_dump.h"
#include "diag/freeze_watchdog.h"
#include "platform/platform.h"
#include "tests/support/last_run_report.h"

// Exported (the test links with its symbols exported) so that the dump can
// name it: the frame hook that stops the emulation thread.
[[gnu::noinline]] void freeze_test_block_emulation_thread(int seconds, long nanoseconds = 0) {
  timespec left{seconds, nanoseconds};
  while (nanosleep(&left, &left) != 0) {}
  asm volatile("" ::: "memory");
}

namespace {

namespace fs = std::filesystem;

bool no_video(uint32_t) { return false; }
bool video(uint32_t) { return true; }

// One sample every 100 ms: frames advanced since the previous one, and
// whether the guest moved (function, store pc and dirty count change).
struct Step {
  uint64_t frames;
  bool progress;
  uint64_t reentries = 0;
  bool suspended = false;
};

struct ClassCase {
  const char* name;
  std::vector<Step> steps;  // the last one is classified
  bool (*video_active)(uint32_t);
  uint32_t expected;
};

std::vector<Step> repeat(size_t count, Step step) { return std::vector<Step>(count, step); }

std::vector<Step> join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

uint32_t classify(const ClassCase& c) {
  HeartbeatRing ring{};
  HeartbeatSample sample{};
  uint32_t result = 0;
  for (const Step& step : c.steps) {
    sample.frame += step.frames;
    sample.reentry_blocks += step.reentries;
    if (step.progress) {
      ++sample.current_func;
      ++sample.dirty_insns;
    }
    result = diag_heartbeat_push(ring, sample, step.suspended, c.video_active);
  }
  return result;
}

// Frames spread over the 19 steps of 1.9 s.
std::vector<Step> frames_in_span(uint64_t frames, bool progress) {
  std::vector<Step> steps = repeat(20, {0, progress});
  for (uint64_t i = 0; i < frames; ++i) steps[1 + i % 19].frames += 1;
  return steps;
}

TEST(FreezeWatchdog, ClassifiesTheLastTwoSeconds) {
  const std::vector<Step> running = repeat(30, {6, true});
  const ClassCase cases[] = {
      {"running", running, no_video, kWedgeNone},
      {"frames stop", join(running, repeat(19, {0, true})), no_video, kWedgeHard},
      {"frames stop one sample too briefly", join(running, repeat(18, {0, true})), no_video, kWedgeSlowFrames},
      {"5 frames in 1.9 s", join(running, frames_in_span(5, true)), no_video, kWedgeSlowFrames},
      {"12 frames, no progress", join(running, frames_in_span(12, false)), no_video, kWedgeSpin},
      {"12 frames, no progress, a movie plays", join(running, frames_in_span(12, false)), video, kWedgeNone},
      {"12 frames with progress", join(running, frames_in_span(12, true)), no_video, kWedgeNone},
      {"re-entry storm", join(running, repeat(19, {6, true, 6 * 20001})), no_video, kWedgeReentryStorm},
      {"re-entries at the limit", join(running, repeat(19, {6, true, 6 * 20000})), no_video, kWedgeNone},
      {"19 samples after start", repeat(19, {0, false}), no_video, kWedgeNone},
      {"20 samples after start", repeat(20, {0, false}), no_video, kWedgeHard},
      {"19 samples after a suspension",
       join(join(running, {{0, false, 0, true}}), repeat(19, {0, false})), no_video, kWedgeNone},
      {"20 samples after a suspension",
       join(join(running, {{0, false, 0, true}}), repeat(20, {0, false})), no_video, kWedgeHard},
      {"suspended", join(running, repeat(30, {0, false, 0, true})), no_video, kWedgeNone},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify(c), c.expected) << diag_wedge_kind_name(classify(c));
  }
}

struct Decision {
  uint32_t wedge_class;
  bool dumps;
  bool written = true;  // the dump's result when it dumps
};

struct DumpCase {
  const char* name;
  std::vector<Decision> decisions;
  bool fatal;
  uint32_t written, failed, suppressed;
};

std::vector<Decision> clear(size_t count) { return std::vector<Decision>(count, {kWedgeNone, false}); }

std::vector<Decision> then(std::vector<Decision> a, const std::vector<Decision>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FreezeWatchdog, DumpsOncePerClassAndWedge) {
  const DumpCase cases[] = {
      {"hard freeze, dumped on its first sample", {{1, true}, {1, false}, {1, false}}, false, 1, 0, 0},
      {"soft wedge escalates to a hard freeze", {{3, true}, {5, false}, {1, true}, {1, false}}, false, 2, 0, 0},
      {"hard freeze does not fall back to soft", {{1, true}, {3, false}}, false, 1, 0, 0},
      {"second hard freeze after the wedge ended", then(then({{1, true}}, clear(20)), {{1, false}}), false, 1, 0,
       1},
      {"19 clear samples keep the wedge", then(then({{1, true}}, clear(19)), {{1, false}}), false, 1, 0, 0},
      {"soft kinds share one dump", then(then({{3, true}}, clear(20)), {{5, false}}), false, 1, 0, 1},
      {"a failed dump stays armed", {{1, true, false}, {1, true, false}, {1, true, false}, {1, false}}, false, 0,
       3, 1},
      {"a failure then a success", {{1, true, false}, {1, true}}, false, 1, 1, 0},
      {"nothing after a fatal reason", {{1, false}, {3, false}}, true, 0, 0, 0},
      {"the crash dump's kind is no wedge", {{kWedgeFatal, false}, {7, false}}, false, 0, 0, 0},
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    WatchdogDumpState state{};
    for (size_t i = 0; i < c.decisions.size(); ++i) {
      const Decision& d = c.decisions[i];
      const bool dumps = diag_watchdog_should_dump(state, d.wedge_class, c.fatal);
      EXPECT_EQ(dumps, d.dumps) << "decision " << i;
      if (dumps) diag_watchdog_dump_done(state, d.written);
    }
    EXPECT_EQ(state.written, c.written);
    EXPECT_EQ(state.failed, c.failed);
    EXPECT_EQ(state.suppressed, c.suppressed);
  }
}

TEST(FreezeWatchdog, DumpNamesFitOrFail) {
  const struct {
    const char* backend;
    int64_t epoch;
    uint32_t n;
    size_t size;
    const char* expected;  // null: does not fit
  } cases[] = {
      {"psx-runtime", 1797638400, 0, 128, "psx_freeze_dump_psx-runtime_1797638400_0.json"},
      {"psx-runtime", 1797638400, 0, 46, "psx_freeze_dump_psx-runtime_1797638400_0.json"},
      {"psx-runtime", 1797638400, 0, 45, nullptr},
      {"../up/and away", 5, 12, 128, "psx_freeze_dump_.._up_and_away_5_12.json"},
      {"", -1, 4294967295u, 128, "psx_freeze_dump__-1_4294967295.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend);
    char buffer[128];
    const int fits = diag_freeze_dump_path(buffer, c.size, c.backend, c.epoch, c.n);
    EXPECT_EQ(fits != 0, c.expected != nullptr);
    if (c.expected != nullptr && fits) {
      EXPECT_STREQ(buffer, c.expected);
    }
  }
}

// The emulation thread of the child: 60 frames a second with the guest
// moving, until the frame hook blocks for 3 s, then a little more.
void emulate(double seconds, uint32_t& function) {
  const int steps = int(seconds * 60);
  for (int i = 0; i < steps; ++i) {
    psx_host_frame_counter = psx_host_frame_counter + 1;
    psx_exec_current_function = 0x80010000 + 4 * ++function;
    const timespec frame{0, 16666667};
    nanosleep(&frame, nullptr);
  }
}

// Runs body as the emulation thread of a child in a folder of its own; the
// child's wait status.
int run_watchdog_child(const fs::path& folder, const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(2);
    body();
    std::exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// A python test that a stack (a list of frames) names the blocking hook.
std::string names_the_hook(const std::string& stack) {
  return "any(\"freeze_test_block_emulation_thread\" in f.get(\"symbol\", \"\") for f in " + stack + ")";
}

TEST(FreezeWatchdog, AHardFreezeWritesOneDumpNamingTheBlockingFunction) {
  const fs::path folder = post_mortem_folder();
  ASSERT_FALSE(folder.empty());
  const int status = run_watchdog_child(folder, [] {
    diag_watchdog_start(nullptr);
    uint32_t function = 0;
    emulate(2.5, function);
    freeze_test_block_emulation_thread(3);
    emulate(1.0, function);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Frames that stop pass through a moment of slow frames first: that soft
  // dump may come before the escalation to the one hard freeze.
  std::vector<fs::path> hard;
  std::vector<fs::path> dumps = freeze_dumps(folder);
  for (const fs::path& dump : dumps) {
    const std::string kind = json_file_value(dump, "r[\"wedge_kind_name\"]");
    if (kind == "\"hard_freeze\"") {
      hard.push_back(dump);
    } else {
      EXPECT_EQ(kind, "\"slow_frames\"");
    }
  }
  EXPECT_LE(dumps.size(), 2u);
  ASSERT_EQ(hard.size(), 1u);
  EXPECT_EQ(json_file_value(hard[0], "r[\"backend\"]"), "\"psx-runtime\"");
  EXPECT_EQ(json_file_value(hard[0], names_the_hook("r[\"main_stack\"]")), "true")
      << json_file_value(hard[0], "r[\"main_stack\"]");
  EXPECT_EQ(json_file_value(hard[0], "len(r[\"heartbeat_ring\"]) >= 20 and r[\"main_stack_samples\"] == []"),
            "true");
  EXPECT_EQ(json_file_value(hard[0], "all(len(f[\"addr\"]) == 18 and f[\"depth\"] == i "
                                     "for i, f in enumerate(r[\"main_stack\"]))"),
            "true");
  EXPECT_EQ(json_file_value(hard[0], "len(r[\"scratchpad\"]) in (0, 2048)"), "true");
  const fs::path heartbeat = folder / "psx_freeze_heartbeat.json";
  EXPECT_EQ(json_file_value(heartbeat, "r[\"automatic_freeze_dumps\"]"), std::to_string(dumps.size()));
  EXPECT_EQ(json_file_value(heartbeat, "r[\"fatal\"]"), "null");
  EXPECT_EQ(json_file_value(heartbeat, "r[\"frame_count\"] > 100 and len(r[\"ring\"]) >= 40"), "true");
  EXPECT_FALSE(fs::exists(folder / "psx_freeze_heartbeat.json.tmp"));
  for (const fs::path& dump : dumps) EXPECT_FALSE(fs::exists(dump.string() + ".tmp"));
  fs::remove_all(folder);
}

// A blocked wait the shell asked for is no freeze; a 40-character backend
// name keeps its first 31.
TEST(FreezeWatchdog, ASuspendedWaitWritesNoDump) {
  const fs::path folder = post_mortem_folder();
  ASSERT_FALSE(folder.empty());
  const int status = run_watchdog_child(folder, [] {
    diag_watchdog_start("0123456789012345678901234567890123456789");
    uint32_t function = 0;
    emulate(2.2, function);
    diag_watchdog_suspend(1);
    freeze_test_block_emulation_thread(3);
    diag_watchdog_suspend(0);
    emulate(1.0, function);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(freeze_dumps(folder).size(), 0u);
  EXPECT_EQ(json_file_value(folder / "psx_freeze_heartbeat.json", "r[\"backend\"]"),
            "\"0123456789012345678901234567890\"");
  if (!HasFailure()) fs::remove_all(folder);
}

// After a fatal path the crash dump is the only one: a later freeze is not
// dumped, and the heartbeat names the reason.
TEST(FreezeWatchdog, AFatalReasonLeavesOnlyTheCrashDump) {
  const fs::path folder = post_mortem_folder();
  ASSERT_FALSE(folder.empty());
  const int status = run_watchdog_child(folder, [] {
    diag_watchdog_start(nullptr);
    uint32_t function = 0;
    emulate(2.2, function);
    diag_on_abort_signal(SIGABRT);
    freeze_test_block_emulation_thread(3);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  const std::vector<fs::path> dumps = freeze_dumps(folder);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(json_file_value(dumps[0], "r[\"wedge_kind_name\"]"), "\"fatal\"");
  const fs::path heartbeat = folder / "psx_freeze_heartbeat.json";
  EXPECT_EQ(json_file_value(heartbeat, "r[\"fatal\"]"), "\"signal_6\"");
  EXPECT_EQ(json_file_value(heartbeat, "r[\"automatic_freeze_dumps\"]"), "0");
  if (!HasFailure()) fs::remove_all(folder);
}

// Two frames a second: slow frames, dumped with eight stacks taken from
// outside, each naming the hook that slows the frames.
TEST(FreezeWatchdog, SlowFramesAreDumpedWithStackSamples) {
  const fs::path folder = post_mortem_folder();
  ASSERT_FALSE(folder.empty());
  const int status = run_watchdog_child(folder, [] {
    diag_watchdog_start(nullptr);
    uint32_t function = 0;
    emulate(2.5, function);
    for (int frame = 0; frame < 6; ++frame) {
      freeze_test_block_emulation_thread(0, 500000000);
      emulate(1.0 / 60, function);
    }
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  const std::vector<fs::path> dumps = freeze_dumps(folder);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(json_file_value(dumps[0], "r[\"wedge_kind_name\"]"), "\"slow_frames\"");
  EXPECT_EQ(json_file_value(dumps[0], "r[\"main_stack\"] == [] and len(r[\"main_stack_samples\"]) == 8"), "true");
  // Every sample is the emulation thread's own stack. The thread spends all
  // but a sixtieth of each slow frame blocked, so most samples find it there;
  // on a loaded machine a sample may still catch it between two blocks.
  EXPECT_EQ(json_file_value(dumps[0], "all(any(f.get(\"symbol\") == \"main\" for f in s) for s in "
                                      "r[\"main_stack_samples\"])"),
            "true");
  EXPECT_EQ(json_file_value(dumps[0], "sum(1 for s in r[\"main_stack_samples\"] if " + names_the_hook("s") + ") >= 5"),
            "true")
      << json_file_value(dumps[0], "r[\"main_stack_samples\"]");
  if (!HasFailure()) fs::remove_all(folder);
}

}  // namespace
