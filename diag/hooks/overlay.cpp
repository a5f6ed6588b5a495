/*
 * Fills the hook table with callable defaults that answer zero, so callers need no null checks.
 */
#include "diag/hooks/overlay.h"

DiagOverlayHooks diag_overlay_hooks = {
    .overlay_native_in_progress = []() -> uint32_t { return 0; },
    .overlay_loader_status_get = [](OverlayLoaderStatus* status) { *status = {}; },
    .overlay_dispatch_counters = [](OverlayDispatchCounters* counters) { *counters = {}; },
};
