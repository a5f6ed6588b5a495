// Neutral GPU until the real one lands: ports read 0, writes are dropped,
// VBlank raises its line and runs the frame callback.
#include "gpu/gpu.h"

#include "core/core.h"

namespace {
void (*frame_callback)() = nullptr;
}

uint32_t gpu_read_status() { return 0; }
uint32_t gpu_read_data() { return 0; }
void gpu_gp0_set_next_source_addr(uint32_t) {}
void gpu_gp0_write(uint32_t) {}
void gpu_gp1_write(uint32_t) {}

void gpu_vblank() {
  psx_irq_raise(kIrqVblank, 0);
  if (frame_callback) frame_callback();
}

void gpu_vblank_run_deferred() {}
void gpu_vblank_clear_deferred() {}
void gpu_set_frame_callback(void (*callback)()) { frame_callback = callback; }
