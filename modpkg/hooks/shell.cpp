/*
 * Fills the table with functions that return 0, so each pointer can be called.
 */
#include "modpkg/hooks/shell.h"

ShellHooks shell_hooks = {
    .shell_mod_select_load_accel = [](uint32_t, uint32_t) { return 0; },
    .shell_mod_select_disc_speed = [](uint32_t, uint32_t) { return 0; },
    .shell_mod_select_bezel = [](const char*) { return 0; },
};
