/*
 * Default overlay table whose freeze setter stores nothing, so the freeze getter still answers 0
 * after a call.
 */
#include "savestate/hooks/overlay.h"

SavestateOverlayHooks savestate_overlay_hooks = {
    .overlay_set_load_freeze = [](int32_t) {},
    .overlay_load_freeze = []() -> int32_t { return 0; },
    .overlay_registered_count = []() -> int32_t { return 0; },
    .overlay_decisions_reset = [] {},
};
