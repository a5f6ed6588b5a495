// The shell's services for other subsystems: notices, scanlines, display
// geometry, present shots, the guest-RAM reader and frame hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/exec/exec.h"
#include "core/mem/mem.h"
#include "gpu/widescreen/ws_engine.h"
#include "shell/display_geometry.h"
#include "shell/frame_hooks.h"
#include "shell/guest_ram_read.h"
#include "shell/launch_options.h"
#include "shell/mod_policies.h"
#include "shell/present_shot.h"
#include "shell/presentation_switches.h"
#include "shell/run_settings.h"
#include "shell/savestate_notices.h"

namespace {

// The services keep process-wide state, so the settings, flags and geometry touched here go back
// to fixed values around each test.
class ShellServices : public testing::Test {
 protected:
  void SetUp() override {
    shell_run_settings() = ShellRunSettings{};
    shell_launch_flags() = LaunchFlags{};
  }
  void TearDown() override {
    // The entry flag goes first: while it is clear the mode stays off, so turning native wide back
    // on cannot switch a wide mode in.
    psx_exec_set_entry_reached(0);
    shell_set_native_wide(true);
    gpu_ws_set_aspect(4, 3, 0, 0, kWsOff);
    SetUp();
  }
};

TEST_F(ShellServices, SaveStateNoticesShowTheSlotFromOne) {
  struct Case {
    int is_load, slot, ok;
    const char* text;
  };
  // Slots count from 0 in the call and from 1 in the text: slot 11 gives "slot 12".
  const Case cases[] = {{1, 0, 1, "Loaded slot 1"},
                        {0, 11, 0, "Save failed slot 12"},
                        {0, 3, 1, "Saved slot 4"},
                        {1, 5, 0, "Load failed slot 6"}};
  for (const Case& c : cases) {
    char text[64];
    shell_savestate_result_text(c.is_load, c.slot, c.ok, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(ShellServices, GoodLoadArmsTheInputHold) {
  shell_notify_savestate_result(0, 0, 1);
  // Read before the load is reported, so that a hold armed by the good save would show.
  const bool armed_by_save = shell_post_load_input_hold().armed;
  shell_notify_savestate_result(1, 0, 1);
  const ShellInputHold& hold = shell_post_load_input_hold();
  EXPECT_FALSE(armed_by_save);
  EXPECT_TRUE(hold.armed);
  EXPECT_EQ(hold.latest_end_ms - hold.earliest_end_ms, 610u);
}

TEST_F(ShellServices, ScanlineStrengthOutsideTheRangeIsKept) {
  float strength = 0.0f;
  // 1.5 is neither stored nor clamped to 1.0; the strength in force before, 0.5, still reads back.
  shell_set_scanlines(1, 1.5f);
  EXPECT_TRUE(shell_get_scanlines(&strength));
  EXPECT_FLOAT_EQ(strength, 0.5f);
  // NaN compares false with everything, so a plain below-or-above check would let it through.
  shell_set_scanlines(1, NAN);
  shell_get_scanlines(&strength);
  EXPECT_FLOAT_EQ(strength, 0.5f);
  // Switching scanlines off still stores a valid strength, and the getter writes it out even while
  // it returns false.
  shell_set_scanlines(0, 0.25f);
  EXPECT_FALSE(shell_get_scanlines(&strength));
  EXPECT_FLOAT_EQ(strength, 0.25f);
  EXPECT_FALSE(shell_get_scanlines(nullptr));
}

TEST_F(ShellServices, DisplayAspectAndWidescreenMode) {
  psx_exec_set_entry_reached(0);
  shell_apply_display_geometry();
  EXPECT_EQ(gpu_ws_mode(), kWsOff);  // 4:3 until the game's code runs
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The choice is accepted but waits: the mode changes only at the apply that follows the entry
  // flag.
  EXPECT_TRUE(shell_set_display_aspect(16, 9, 0));
  EXPECT_EQ(gpu_ws_mode(), kWsOff);
  psx_exec_set_entry_reached(1);
  shell_apply_display_geometry();
  EXPECT_EQ(gpu_ws_mode(), kWsNativeWide);
  EXPECT_EQ(shell_applied_widescreen_mode(), kWsNativeWide);
  // The same 16:9 falls back to projection at once, with no further apply call.
  shell_set_native_wide(false);
  EXPECT_EQ(gpu_ws_mode(), kWsProjection);
  EXPECT_TRUE(shell_set_display_aspect(4, 3, 0));
  EXPECT_EQ(gpu_ws_mode(), kWsOff);
  EXPECT_FALSE(shell_set_display_aspect(3, 4, 0));
  EXPECT_FALSE(shell_set_display_aspect(0, 1, 0));
  EXPECT_FALSE(shell_set_display_aspect(100, 9, 0));
  // With the last argument 1 the ratio is a limit for the adaptive aspect, and 0:0 is valid; with
  // 0, a zero numerator was refused above.
  EXPECT_TRUE(shell_set_display_aspect(0, 0, 1));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("varnlode: mod selected fixed display aspect 16:9\n"), std::string::npos);
  EXPECT_NE(err.find("varnlode: mod rejected invalid display aspect 3:4\n"), std::string::npos);
  EXPECT_NE(err.find("varnlode: mod rejected invalid display aspect 100:9\n"), std::string::npos);
  EXPECT_TRUE(shell_mod_choices().adaptive_aspect);
  EXPECT_EQ(shell_mod_choices().adaptive_limit_num, 0u);
  // The fixture does not reset the mod choices, so the test does it itself.
  shell_mod_choices_reset();
}

TEST_F(ShellServices, PresentShotRequests) {
  char path[16];
  EXPECT_FALSE(shell_request_present_shot(""));
  EXPECT_FALSE(shell_request_present_shot(nullptr));
  EXPECT_TRUE(shell_request_present_shot("first.png"));
  EXPECT_TRUE(shell_request_present_shot("second-with-a-long-name.png"));  // replaces the pending one
  // A take without room or without a buffer fails and leaves the request pending, as the
  // successful take below shows.
  EXPECT_FALSE(shell_take_present_shot_request(path, 0));
  EXPECT_FALSE(shell_take_present_shot_request(nullptr, 16));
  // The 16 bytes hold 15 characters and the terminator. A successful take also uses up the
  // request, so the next one fails.
  EXPECT_TRUE(shell_take_present_shot_request(path, sizeof path));
  EXPECT_STREQ(path, "second-with-a-l");  // cut to the capacity
  EXPECT_FALSE(shell_take_present_shot_request(path, sizeof path));
  const uint32_t seq = shell_present_shot_seq();
  shell_present_shot_done(true);
  EXPECT_EQ(shell_present_shot_seq(), seq + 1);
  EXPECT_TRUE(shell_present_shot_wrote());
  shell_launch_flags().headless = true;
  EXPECT_FALSE(shell_request_present_shot("x.png"));
  // Cleared again so that the last refusal can come only from the renderer.
  shell_launch_flags().headless = false;
  shell_run_settings().renderer = 2;
  EXPECT_FALSE(shell_request_present_shot("x.png"));
}

TEST_F(ShellServices, GuestRamReadsMaskTheAddressAndWrapAtTheEnd) {
  uint8_t* ram = psx_mem_ram();
  const uint32_t size = psx_mem_ram_size();
  // The offsets below rely on this size, so the test stops here if it differs.
  ASSERT_EQ(size, 2u * 1024 * 1024);
  const uint8_t word[] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(ram + 0x100000, word, 4);
  // The address masks to offset 0x100000, and the bytes there are joined lowest first.
  EXPECT_EQ(shell_guest_ram_read(0x80100000, 4), 0x44332211u);
  EXPECT_EQ(shell_guest_ram_read(0x80100001, 2), 0x3322u);
  EXPECT_EQ(shell_guest_ram_read(0x00300000, 1), 0x11u);  // mirrors of 2 MB
  EXPECT_EQ(shell_guest_ram_read(0x80100000, 0), 0u);
  EXPECT_EQ(shell_guest_ram_read(0x80100000, 3), 0u);
  // Four bytes from offset 0x1FFFFE: AA and BB end the RAM, then CC and DD come from its start.
  ram[size - 2] = 0xAA;
  ram[size - 1] = 0xBB;
  ram[0] = 0xCC;
  ram[1] = 0xDD;
  EXPECT_EQ(shell_guest_ram_read(size - 2, 4), 0xDDCCBBAAu);
  std::memset(ram, 0, 2);
  std::memset(ram + size - 2, 0, 2);
  std::memset(ram + 0x100000, 0, 4);
}

int g_hook_calls[2];
void first_hook() { g_hook_calls[0] += 1; }
// Built from the first counter so that order shows: two runs give 20, but 10 if this hook ran
// before the other.
void second_hook() { g_hook_calls[1] = g_hook_calls[0] * 10; }

TEST_F(ShellServices, FrameHooksRunInRegistrationOrder) {
  shell_add_frame_hook(nullptr);
  shell_add_frame_hook(first_hook);
  shell_add_frame_hook(second_hook);
  shell_run_frame_hooks();
  shell_run_frame_hooks();
  EXPECT_EQ(g_hook_calls[0], 2);
  EXPECT_EQ(g_hook_calls[1], 20);
  // Empties the list, so the third run changes nothing and no hook is left for later tests.
  shell_frame_hooks_destroy();
  shell_run_frame_hooks();
  EXPECT_EQ(g_hook_calls[0], 2);
}

TEST_F(ShellServices, FmvStateNamesNoConfigAsNull) {
  const char* path = nullptr;
  int hold = 0;
  // Null outputs are skipped, and the path comes back as printable text, not as a null pointer.
  shell_get_fmv_state(nullptr, nullptr, nullptr, &hold, &path);
  EXPECT_STREQ(path, "(null)");
  EXPECT_EQ(hold, 4);
}

TEST_F(ShellServices, VideoFiguresWithoutAWindow) {
  ShellRunSettings& run = shell_run_settings();
  run.target_lines = 1080;
  run.reference_lines = 224;
  run.internal_scale = 5;
  // Width starts at -1, so the 0 expected below must have been written by the call.
  int32_t lines = 0, reference = 0, scale = 0, width = -1;
  shell_get_video_info(&lines, &reference, &scale, nullptr, &width, nullptr, nullptr, nullptr);
  EXPECT_EQ(lines, 1080);
  EXPECT_EQ(reference, 224);
  EXPECT_EQ(scale, 5);
  EXPECT_EQ(width, 0);
}

}  // namespace
