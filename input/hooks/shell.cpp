/*
 * Starts the hook on a callable default that answers -1.
 */
#include "input/hooks/shell.h"

InputShellHooks input_shell_hooks = {
    .shell_controller_mode_override = [](int) { return int32_t(-1); },
};
