// GPUREAD, which VRAM read-back loops poll word after word, inline for the
// register dispatch and the timed word load: straight to the GPU's own reader
// of its data port when it registered one, with the quiet read's event check
// inline. A render pass, whose check the guarded read makes, and a GPU
// without its own reader take the dispatch's guarded read.
#pragma once

#include <cstdint>

#include "core/mem/polled_read.h"

[[gnu::always_inline]] inline uint32_t psx_io_read_gpu_data() {
  const DeviceRegisters* r = device_registers_at(kGpuReadAddress);
  if (!r || r->begin != kGpuReadAddress || !r->read_first_word || psx_scheduler.renderpass_active) [[unlikely]] {
    return psx_io_read32_guarded(kGpuReadAddress);
  }
  return psx_io_quiet_read(kGpuReadAddress, 4, r->read_first_word);
}
