// Registers the GPU ports in the core's device table and fills the machine's
// tables with the GPU's VBlank and precision switches and the widescreen
// engine's answers to the GTE and the interpreter.
#include "gpu/install_hooks.h"

#include "core/hooks/gpu.h"
#include "core/hooks/widescreen.h"
#include "gpu/diagnostics.h"
#include "gpu/display.h"
#include "gpu/gpu_registers.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_interp_backdrop.h"
#include "gpu/widescreen/ws_interp_sites.h"

void gpu_install_hooks() {
  device_table_register(kSlotGpu, kGpuDevice);
  gpu_hooks = GpuHooks{
      .gpu_vblank = gpu_vblank,
      .gpu_vblank_clear_deferred = gpu_vblank_clear_deferred,
      .gpu_set_perspective_texturing = gpu_set_perspective_texturing,
      .gpu_update_precision_tracking = gpu_update_precision_tracking,
  };
  widescreen_hooks = WidescreenHooks{
      .gpu_ws_count_gte_projections = gpu_ws_count_gte_projections,
      .gpu_ws_frame_is_2d = gpu_ws_frame_is_2d,
      .gpu_ws_nclip_widening_active = gpu_ws_nclip_widening_active,
      .interp_ws_immediate = interp_ws_immediate,
      .interp_ws_compare = interp_ws_compare,
      .interp_ws_negsub = interp_ws_negsub,
      .interp_ws_branch_taken = interp_ws_branch_taken,
      .interp_ws_loaded = interp_ws_loaded,
      .interp_ws_store_half = interp_ws_store_half,
      .interp_ws_backdrop_column = interp_ws_backdrop_column,
  };
}
