// The shell's answers to what the layers below it ask of it.
#include "core/hooks/netplay.h"
#include "core/hooks/shell_stop.h"
#include "modpkg/hooks/shell.h"
#include "render_gl/hooks/shell_present.h"
#include "savestate/hooks/shell.h"
#include "shell/exit_signals.h"
#include "shell/menu_hooks.h"
#include "shell/mod_policies.h"
#include "shell/netplay_profile.h"
#include "shell/netplay_session.h"
#include "shell/pad_record.h"
#include "shell/pacing.h"
#include "shell/present_shot.h"
#include "shell/savestate_notices.h"
#include "shell/state_fixups.h"
#include "shell/subsystem_hooks.h"

// Fills the hook tables owned by lower layers with the shell's functions, so those layers can call
// up without including shell headers. shell_install_subsystem_hooks calls this last; until then a
// call through these tables gets the neutral answer they start with. The assignments are plain, so
// a second call stores the same pointers again.
void shell_install_hooks() {
  netplay_hooks.shell_netplay_active = shell_netplay_active;
  netplay_hooks.shell_netplay_resimulating = shell_netplay_resimulating;
  netplay_hooks.shell_netplay_sim_tick = shell_netplay_sim_tick;
  netplay_hooks.shell_netplay_cdrom_trace_enabled = shell_netplay_cdrom_trace_enabled;
  shell_stop_hooks.shell_exit_if_stop_requested = shell_exit_if_stop_requested;
  // These two belong together: the presenter takes a requested path through the first and reports
  // through the second whether the picture was written.
  shell_present_hooks.shell_take_present_shot_request = shell_take_present_shot_request;
  shell_present_hooks.shell_present_shot_done = shell_present_shot_done;
  shell_present_hooks.shell_vsync_locked_to_guest = shell_vsync_locked_to_guest;
  shell_hooks.shell_mod_select_load_accel = shell_mod_select_load_accel;
  shell_hooks.shell_mod_select_disc_speed = shell_mod_select_disc_speed;
  shell_hooks.shell_mod_select_bezel = shell_mod_select_bezel;
  savestate_shell_hooks.shell_notify_savestate_refused = shell_notify_savestate_refused;
  savestate_shell_hooks.shell_notify_savestate_result = shell_notify_savestate_result;
  savestate_shell_hooks.shell_after_state_load = shell_after_state_load;
  savestate_shell_hooks.shell_netplay_profile_allows_savestates = shell_netplay_profile_allows_savestates;
  savestate_shell_hooks.shell_after_state_restore = shell_after_state_restore;
  // A lambda without captures converts to a plain function pointer. When it returns 0, *value is
  // left untouched, so the caller must look at the result before using the value.
  savestate_shell_hooks.shell_netplay_profile_state_value = [](uint32_t* value) {
    if (!shell_netplay_profile_has_hook()) return 0;
    *value = shell_netplay_profile_hook_value();
    return 1;
  };
  savestate_shell_hooks.shell_apply_pad_record = shell_pad_record_apply;
  shell_install_menu_hooks();
}
