#include "savestate/hooks/overlay.h"

SavestateOverlayHooks savestate_overlay_hooks = {
    .overlay_set_load_freeze = [](int32_t) {},
    .overlay_load_freeze = []() -> int32_t { return 0; },
    .overlay_registered_count = []() -> int32_t { return 0; },
    .overlay_decisions_reset = [] {},
    .overlay_native_in_progress = []() -> uint32_t { return 0; },
    .overlay_loader_status_get = [](OverlayLoaderStatus* status) { *status = {}; },
    .overlay_dispatch_counters = [](OverlayDispatchCounters* counters) { *counters = {}; },
};
