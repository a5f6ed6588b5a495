// No overlay layer: no shadow run.
#include "core/gte/overlay_hooks.h"

GteOverlayHooks gte_overlay_hooks = {
    .overlay_in_shadow = []() -> int32_t { return 0; },
};
