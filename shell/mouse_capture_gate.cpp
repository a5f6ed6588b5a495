/*
 * Gathers the states that rule out mouse capture into one record and leaves the verdict to the
 * input code, asking afresh on each call and keeping nothing.
 */
#include "shell/mouse_capture_gate.h"

#include "core/timing/event_scheduler.h"
#include "input/input.h"
#include "savestate/absent_features.h"
#include "savestate/menu_state.h"
#include "savestate/selfcheck.h"
#include "shell/launch_options.h"
#include "shell/netplay_session.h"

bool shell_mouse_capture_allowed() {
  // The braces zero the record, so a member not filled in below reads as off.
  CaptureBlockers blockers{};
  blockers.headless = shell_launch_flags().headless;
  blockers.netplay_active = shell_netplay_active();
  blockers.netplay_resimulating = shell_netplay_resimulating();
  blockers.selfcheck_recording_or_replaying = savestate_selfcheck_recording_or_replaying();
  blockers.selfcheck_window_active = savestate_selfcheck_window_active();
  blockers.render_pass_running = psx_scheduler.renderpass_active != 0;
  blockers.savestate_menu_open = savestate_menu_is_open();
  blockers.rewind_open = savestate_rewind_open();
  blockers.post_load_hold_active = input_post_load_hold_active();
  return input_no_capture_blockers(&blockers);
}
