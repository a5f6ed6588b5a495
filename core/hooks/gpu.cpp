/*
 * Defines the GPU hook table with empty functions, callable before gpu_install().
 */
#include "core/hooks/gpu.h"

GpuHooks gpu_hooks = {
    .gpu_vblank = [] {},
    .gpu_vblank_clear_deferred = [] {},
};
