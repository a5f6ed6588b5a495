// No widescreen engine: nothing counted, no frame 2D, no NCLIP widening, and
// the plain instruction at every site.
#include "core/hooks/widescreen.h"

WidescreenHooks widescreen_hooks = {
    .gpu_ws_count_gte_projections = [](int32_t) {},
    .gpu_ws_frame_is_2d = [] { return 0; },
    .gpu_ws_nclip_widening_active = [] { return 0; },
    .interp_ws_immediate = [](uint32_t, uint32_t, const uint32_t*, uint32_t*) { return false; },
    .interp_ws_compare = [](uint32_t, uint32_t, const uint32_t*, uint32_t*) { return false; },
    .interp_ws_negsub = [](uint32_t, uint32_t, uint32_t*) { return false; },
    .interp_ws_branch_taken = [](uint32_t, uint32_t, uint32_t, bool plain_taken) { return plain_taken; },
    .interp_ws_loaded = [](uint32_t, uint32_t, uint32_t value) { return value; },
    .interp_ws_store_half = [](uint32_t, uint32_t, uint32_t*) { return false; },
    .interp_ws_backdrop_column = [](GuestContext*, uint32_t, uint32_t) { return false; },
};
