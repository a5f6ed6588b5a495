// No GPU: nothing happens at VBlank, nothing is textured, and precision
// tracking runs only for the GTE's own geometry correction.
#include "core/hooks/gpu.h"

#include "core/pgxp/pgxp.h"

GpuHooks gpu_hooks = {
    .gpu_vblank = [] {},
    .gpu_vblank_clear_deferred = [] {},
    .gpu_set_perspective_texturing = [](int) {},
    .gpu_update_precision_tracking = [] { return pgxp_shadow_enable(pgxp_geometry_correction_enabled() ? 1 : 0); },
};
