/*
 * Supplies the stop defaults: a check that does nothing, nothing pending.
 */
#include "core/hooks/shell_stop.h"

ShellStopHooks shell_stop_hooks = {
    .shell_exit_if_stop_requested = [] {},
};

std::atomic<uint8_t> psx_stop_pending{0};
