/*
 * Registers the GPU in the device table and connects its two VBlank hooks.
 */
#include "gpu/install.h"

#include "core/hooks/gpu.h"
#include "gpu/display.h"
#include "gpu/gpu_registers.h"

void gpu_install() {
  device_table_register(kSlotGpu, kGpuDevice);
  gpu_hooks.gpu_vblank = gpu_vblank;
  gpu_hooks.gpu_vblank_clear_deferred = gpu_vblank_clear_deferred;
}
