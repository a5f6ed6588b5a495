/*
 * The do-nothing lambda lets the hook be called without a null check.
 */
#include "input/hooks/savestate.h"

InputSavestateHooks input_savestate_hooks = {
    .diag_osd_message = [](const char*, int) {},
};
