/*
 * Gives each hook a default, so the renderer needs no null checks.
 */
#include "render_gl/hooks/shell_present.h"

ShellPresentHooks shell_present_hooks = {
    .shell_take_present_shot_request = [](char*, int) { return false; },
    .shell_present_shot_done = [](bool) {},
    .shell_vsync_locked_to_guest = [] { return 0; },
};
