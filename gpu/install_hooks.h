// Start-up: the GPU ports' entry in the core's device table and the GPU's
// answers to what the machine below it asks (core/hooks/gpu.h,
// core/hooks/widescreen.h).
#pragma once

void gpu_install_hooks();
