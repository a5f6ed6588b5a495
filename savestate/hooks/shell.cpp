/*
 * Default shell table: notices and fix-ups are empty calls, the netplay check permits save states,
 * and the profile query answers 0 without writing its output.
 */
#include "savestate/hooks/shell.h"

SavestateShellHooks savestate_shell_hooks = {
    .shell_notify_savestate_refused = [](int, int, const char*) {},
    .shell_notify_savestate_result = [](int, int, int) {},
    .shell_after_state_load = [] {},
    .shell_netplay_profile_allows_savestates = [] { return 1; },
    .shell_after_state_restore = [] {},
    .shell_netplay_profile_state_value = [](uint32_t*) { return 0; },
    .shell_apply_pad_record = [](int, const PadRecord*) {},
};
