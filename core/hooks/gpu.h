// What the machine asks of the GPU: the VBlank it signals each frame, the
// reset of a deferred frame callback, and the precision switches whose
// answer depends on what the GPU draws. The GPU fills the table at start-up;
// until then there is no GPU (gpu.cpp).
#pragma once

struct GpuHooks {
  // The VBlank edge: the GPU's field flip and the frame callback.
  void (*gpu_vblank)();
  void (*gpu_vblank_clear_deferred)();
  // Perspective-correct texturing on or off; it needs precision tracking.
  void (*gpu_set_perspective_texturing)(int on);
  // Turns precision tracking on while anything needs it; 1 when it is on.
  int (*gpu_update_precision_tracking)();
};

extern GpuHooks gpu_hooks;
