// The GPU's part of start-up.
#pragma once

// Registers the GPU ports in the core's device table and puts the GPU's
// answers in the core's hooks of it.
void gpu_install();
