// What the core's frame timing asks of the GPU. It starts with nothing to
// do; gpu_install() puts the GPU's answers in.
#pragma once

struct GpuHooks {
  void (*gpu_vblank)();
  void (*gpu_vblank_clear_deferred)();
};
extern GpuHooks gpu_hooks;
