// The autocapture schedule on a reset machine: no capture without pressure or
// inside the check interval, a capture under pressure written by its own
// thread and launched as a compile run, the evidence cleared once taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/overlay/capture_fixture.h"

namespace {

std::atomic<uint64_t> fake_now{5'000'000};
uint64_t now_ms() { return fake_now.load(); }
OverlayPublication* load_nothing(const char*) { return nullptr; }
int32_t register_nothing(OverlayPublication*) { return 0; }
void discard_nothing(OverlayPublication*) {}
void rescan_nothing() {}
int32_t no_candidates() { return 0; }

class AutocaptureTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    OverlayAutocompileSetup setup;
    setup.argv = {STANDIN_COMPILER, "--print", "PSX_SHARD_RESULT ok=0 failed=0 skipped=0"};
    setup.ops = {load_nothing, register_nothing, discard_nothing, rescan_nothing, no_candidates, now_ms};
    testing::internal::CaptureStdout();
    ASSERT_EQ(overlay_autocompile_start(setup), 1);
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    overlay_autocompile_shutdown();
    overlay_autocapture_abandon();
    CaptureTest::TearDown();
  }
};

TEST_F(AutocaptureTest, PressureCapturesAndLaunchesOneRun) {
  uint64_t frame = 1000;
  overlay_capture_pump(frame);
  EXPECT_EQ(overlay_autocapture_skip_reason(), 0);  // checked: no pressure yet
  overlay_capture_pump(++frame);
  EXPECT_EQ(overlay_autocapture_skip_reason(), 6);  // inside the check interval

  mark_executed(0x000A0000);
  mark_entry(0x000A0000, 2);
  psx_exec_stats.dirty_dispatches += 128;
  frame += 120;
  overlay_capture_pump(frame);
  uint64_t dispatches = 0;
  overlay_autocompile_counters(nullptr, nullptr, &dispatches);
  EXPECT_EQ(dispatches, 128u);
  EXPECT_EQ(overlay_autocapture_insn_pressure(), 0u);
  // Taken into the snapshot, the evidence starts afresh.
  EXPECT_FALSE(executed(0x000A0000));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (overlay_autocompile_pipeline_counters().runs == 0 && std::chrono::steady_clock::now() < deadline) {
    overlay_capture_pump(++frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(overlay_autocompile_pipeline_counters().runs, 1u);
  EXPECT_NE(read_text(capture).find("\"load_addr\": \"0x800A0000\""), std::string::npos);
  while (overlay_autocompile_busy() && std::chrono::steady_clock::now() < deadline) {
    overlay_autocompile_poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(overlay_autocompile_pipeline_counters().consecutive_fails, 0u);

  // The next capture waits for the window: 300 frames and 5 s on.
  psx_exec_stats.dirty_dispatches += 500;
  frame += 130;
  overlay_capture_pump(frame);
  EXPECT_EQ(overlay_autocompile_pipeline_counters().runs, 1u);
  uint64_t window_frame = 0, window_ms = 0;
  overlay_autocompile_next_window(&window_frame, &window_ms);
  EXPECT_GT(window_frame, frame);
}

TEST_F(AutocaptureTest, NothingWhileAutocompileIsOff) {
  overlay_autocompile_set_enabled(0);
  psx_exec_stats.dirty_dispatches += 1000;
  overlay_capture_pump(1);
  EXPECT_EQ(overlay_autocapture_skip_reason(), 4);
}

}  // namespace
