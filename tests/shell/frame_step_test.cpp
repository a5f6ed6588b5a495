// The per-frame host step's switches: fast-forward speed and present mask,
// PSX_HOLD_PADS, and the host clock's sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/exec/exec.h"
#include "core/timing/vblank.h"
#include "diag/frame_latency.h"
#include "gpu/display.h"
#include "gpu/ports.h"
#include "shell/fast_forward.h"
#include "shell/frame_step.h"
#include "shell/hold_pads.h"
#include "shell/host_clock.h"
#include "shell/launch_options.h"
#include "shell/pacing.h"
#include "shell/perf_diagnostics.h"
#include "shell/post_load_probe.h"
#include "shell/present_sdl.h"
#include "shell/presentation_switches.h"
#include "shell/shell.h"

namespace {

TEST(FastForward, SpeedFromTheEnvironmentValue) {
  const struct {
    const char* value;
    int32_t speed;
  } cases[] = {{"8", 8}, {"3", 3}, {"2", 2}, {"16", 16}, {"max", -1}, {"MAX", -1}, {"0", -1}, {"1", 4},
               {"17", 4}, {"abc", 4}, {"8x", 4}, {"", 4}, {nullptr, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(shell_fast_forward_speed_parse(c.value), c.speed) << (c.value ? c.value : "(unset)");
}

TEST(FastForward, ShowsEverySecondOrFourthFrame) {
  EXPECT_EQ(shell_fast_forward_present_mask(3), 1u);
  EXPECT_EQ(shell_fast_forward_present_mask(4), 1u);
  EXPECT_EQ(shell_fast_forward_present_mask(8), 3u);
  EXPECT_EQ(shell_fast_forward_present_mask(-1), 3u);
}

TEST(FastForward, LatchedToggleRunsUnpacedAtMaxAndShowsEveryFourthFrame) {
  setenv("PSX_FAST_FORWARD_SPEED", "max", 1);
  shell_toggle_fast_forward();
  ASSERT_TRUE(shell_fast_forward_latched());
  std::string shown;
  for (int i = 0; i < 8; ++i) {
    const FastForwardStep step = shell_fast_forward_step(false, 16.7);
    EXPECT_TRUE(step.active);
    EXPECT_FALSE(step.paced);
    shown += step.skip_present ? '.' : 'P';
  }
  EXPECT_EQ(shown, "...P...P");
  EXPECT_TRUE(shell_fast_forward_active());
  shell_toggle_fast_forward();
  shell_set_fast_forward_active(false);  // as the frame's audio step leaves it
  EXPECT_FALSE(shell_fast_forward_step(false, 16.7).active);
  EXPECT_FALSE(shell_fast_forward_active());
  unsetenv("PSX_FAST_FORWARD_SPEED");
}

TEST(HoldPads, OneOrTwoHexadecimalWords) {
  HeldPads one = shell_hold_pads_parse("ffef");
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(one.port1, 0xFFEF);
  EXPECT_EQ(one.port2, 0xFFFF);
  HeldPads two = shell_hold_pads_parse("ffef,fffe");
  EXPECT_EQ(two.count, 2);
  EXPECT_EQ(two.port1, 0xFFEF);
  EXPECT_EQ(two.port2, 0xFFFE);
  EXPECT_EQ(shell_hold_pads_parse("zz").count, 0);
  EXPECT_EQ(shell_hold_pads_parse(nullptr).count, 0);
}

TEST(PerfDiagnostics, IntervalAndBenchWindowFromTheEnvironment) {
  const struct {
    const char* interval;
    bool valid;
    uint32_t ms;
  } intervals[] = {{nullptr, true, 5000}, {"1000", true, 1000}, {"100", true, 250}, {"250", true, 250},
                   {"9999999", true, 600000}, {"-5", true, 250}, {"10ms", false, 5000}, {"", false, 5000}};
  for (const auto& c : intervals) {
    const PerfDiagSettings s = shell_perf_diag_parse(c.interval, nullptr);
    EXPECT_EQ(s.valid_interval, c.valid) << (c.interval ? c.interval : "(unset)");
    EXPECT_EQ(s.interval_ms, c.ms) << (c.interval ? c.interval : "(unset)");
  }
  const struct {
    const char* window;
    bool given, valid;
    uint64_t start, end;
  } windows[] = {{nullptr, false, false, 0, 0}, {"", false, false, 0, 0}, {"30:90", true, true, 30, 90},
                 {"0:90", true, false, 0, 0},   {"90:90", true, false, 0, 0}, {"30:", true, false, 0, 0},
                 {"30:90x", true, false, 0, 0}, {"30", true, false, 0, 0}};
  for (const auto& c : windows) {
    const PerfDiagSettings s = shell_perf_diag_parse(nullptr, c.window);
    EXPECT_EQ(s.window_given, c.given) << (c.window ? c.window : "(unset)");
    EXPECT_EQ(s.window_valid, c.valid) << (c.window ? c.window : "(unset)");
    EXPECT_EQ(s.window_start, c.start) << (c.window ? c.window : "(unset)");
    EXPECT_EQ(s.window_end, c.end) << (c.window ? c.window : "(unset)");
  }
}

TEST(GuestRate, AVideoStandardSwitchChangesThePacing) {
  PacingState& pacing = shell_pacing();
  testing::internal::CaptureStdout();
  psx_vblank_set_pal(1);
  shell_update_guest_rate();
  EXPECT_EQ(pacing.guest_period_ms, 20.0);
  EXPECT_EQ(pacing.pacing_period_ms, 20.0);
  shell_update_guest_rate();  // nothing new
  pacing.native_pacing_by_mod = true;
  psx_vblank_set_pal(0);
  shell_update_guest_rate();  // a mod fixed the rate: the standard no longer moves it
  EXPECT_EQ(pacing.guest_period_ms, 20.0);
  pacing.native_pacing_by_mod = false;
  psx_vblank_set_pal(1);
  psx_vblank_set_pal(0);
  shell_update_guest_rate();
  EXPECT_DOUBLE_EQ(pacing.guest_period_ms, 1000.0 / 59.94);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "varnlode: guest video standard PAL: pacing 50.00 Hz\n"
            "varnlode: guest video standard NTSC: pacing 59.94 Hz\n");
}

TEST(HostClock, NeverGoesBackAndSleepsAtLeastAsAsked) {
  const uint64_t before = psx_host_time_ms();
  psx_host_sleep_us(0);
  psx_host_sleep_ms(0);
  psx_host_sleep_us(2500);
  psx_host_sleep_ms(3);
  EXPECT_GE(psx_host_time_ms() - before, 5u);
}

// A movie on a 24-bit display: black for its first two frames, then with the
// right-hand columns cut while its width is unknown.
TEST(Display24Bit, AMovieStartsBlackThenLosesItsRightEdge) {
  gpu_init();
  for (uint32_t word : {0x08000011u, 0x05000000u, 0x06000000u | 0x260u | (0xC60u << 12),
                        0x07000000u | 16u | (256u << 10), 0x03000000u})
    gpu_gp1_write(word);
  for (uint32_t word : {0x02FFFFFFu, 0x00000000u, (240u << 16) | 1008u}) gpu_gp0_write(word);
  DisplayGeometry g{};
  gpu_display_geometry(&g);
  ASSERT_TRUE(g.is_24bit);
  ASSERT_EQ(g.width, 320);
  ASSERT_GT(g.frame_height, 0);
  std::vector<uint32_t> image(size_t(g.width) * size_t(g.frame_height));
  const auto row_of = [&](int y) {
    return std::vector<uint32_t>(image.begin() + y * 320, image.begin() + y * 320 + 320);
  };
  shell_request_fmv_blackout(2);
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(shell_render_24bit_display(&g, image.data(), 320), 1);
    EXPECT_EQ(row_of(g.top_offset), std::vector<uint32_t>(320, 0xFF000000u)) << frame;
  }
  ASSERT_EQ(shell_render_24bit_display(&g, image.data(), 320), 1);
  const std::vector<uint32_t> row = row_of(g.top_offset);
  // The fill reads back as 24-bit bytes of its 15-bit words: never black.
  EXPECT_EQ(std::count(row.begin(), row.begin() + 312, 0xFF000000u), 0);
  EXPECT_EQ(std::vector<uint32_t>(row.begin() + 312, row.end()), std::vector<uint32_t>(8, 0xFF000000u));
  EXPECT_EQ(shell_render_24bit_display(&g, image.data(), 0), 0);
}

// The probe's standard error for a run of frames; `drawing` says which
// frames the guest writes to the GPU in.
std::vector<std::string> probe_lines(const std::vector<bool>& drawing) {
  gpu_init();
  shell_post_load_probe_arm();
  testing::internal::CaptureStderr();
  for (bool draws : drawing) {
    if (draws) gpu_gp0_write(0);  // a no-op command word
    shell_post_load_probe_step(0, 1);
  }
  const std::string text = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(PostLoadProbe, AGameThatKeepsDrawingIsSampledThenSummed) {
  const std::vector<std::string> lines = probe_lines(std::vector<bool>(310, true));
  // Frames 1..32, then every 15th up to 300, then the summary.
  ASSERT_EQ(lines.size(), 32u + 18u + 1u);
  EXPECT_EQ(lines[0].rfind("post_load_probe #1: ", 0), 0u);
  EXPECT_EQ(lines[31].rfind("post_load_probe #32: ", 0), 0u);
  EXPECT_EQ(lines[32].rfind("post_load_probe #45: ", 0), 0u);
  EXPECT_EQ(lines[49].rfind("post_load_probe #300: ", 0), 0u);
  EXPECT_NE(lines[49].find(" gp0=1 "), std::string::npos);
  EXPECT_EQ(lines[50], "post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=300");
  EXPECT_FALSE(shell_post_load_probe_active());
}

TEST(PostLoadProbe, AStallIsReportedWhenDrawingResumes) {
  std::vector<bool> drawing(40, true);
  drawing.insert(drawing.end(), 40, false);
  drawing.push_back(true);
  const std::vector<std::string> lines = probe_lines(drawing);
  // Frames 41..80 print as stalled; frame 81 ends the stall and lists where
  // the guest was: no resume PC and no current function are known here, so
  // both land on address 0, twice per stalled frame.
  size_t stalled = 0, end_at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(" gp0=0 ") != std::string::npos) ++stalled;
    if (lines[i].rfind("post_load_probe STALL_END at #81 after 40 vblanks", 0) == 0) end_at = i;
  }
  EXPECT_EQ(stalled, 40u);
  ASSERT_NE(end_at, 0u);
  EXPECT_EQ(lines[end_at + 1].rfind("post_load_probe stall_pcs (end): 0x00000000\xC3\x97" "80", 0), 0u);
  EXPECT_TRUE(shell_post_load_probe_active());
}

}  // namespace

namespace {

// The CD-ROM history, the function trace and the BIOS module records read
// the core's counter: it is the frame the shell counts.
TEST(HostFrames, EveryFrameOpensALatencyRecordPresentedOrNot) {
  shell_launch_flags().headless = true;
  char before[2048], after[2048];
  diag_latency_summary_json(before, sizeof before, 0);
  FrameStepResult result{};
  shell_frame_step(&result);
  shell_frame_step(&result);
  EXPECT_EQ(result.present_skipped, 1);
  diag_latency_summary_json(after, sizeof after, 0);
  const auto frames = [](const std::string& text) {
    const size_t at = text.find("\"frames\":");
    return std::stoull(text.substr(at + 9));
  };
  EXPECT_EQ(frames(after), frames(before) + 2);
  EXPECT_NE(std::string(after).find("\"swap_block\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,"
                                    "\"p95_us\":0.0,\"n\":0}"),
            std::string::npos)
      << "headless frames present nothing";
  shell_launch_flags().headless = false;
}

TEST(HostFrames, TheShellCountsTheCoresFrame) {
  const uint64_t before = psx_host_frame_counter;
  ++shell_frame_counter;
  EXPECT_EQ(psx_host_frame_counter, before + 1);
  psx_host_frame_counter = before;
  EXPECT_EQ(shell_frame_counter, before);
}

}  // namespace
