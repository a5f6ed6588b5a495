// GPUREAD, which VRAM read-back loops poll word after word, inline for the
// register dispatch and the timed word load: straight to the GPU's own reader
// of its data port when it registered one, with the quiet read's event check
// inline. A render pass, whose check the guarded read makes, and a GPU
// without its own reader take the dispatch's guarded read.
#pragma once

#include <cstdint>

#include "core/devices/device_table.h"
#include "core/hooks/debug.h"
#include "core/mem/memory_map.h"
#include "core/timing/event_read.h"

// The dispatch's guarded read of GPUREAD.
uint32_t psx_io_read_gpu_data_guarded();

[[gnu::always_inline]] inline uint32_t psx_io_read_gpu_data() {
  const DeviceRegisters* r = device_registers_at(kGpuReadAddress);
  if (!r || r->begin != kGpuReadAddress || !r->read_first_word || psx_scheduler.renderpass_active) [[unlikely]] {
    return psx_io_read_gpu_data_guarded();
  }
  ++psx_io_access_count;
  if (!psx_sched_try_event_read()) [[unlikely]] psx_sched_flush_and_run_for_event_read();
  const uint32_t value = r->read_first_word();
  debug_hooks.dbg_mmio_read_trace(kGpuReadAddress, value, 4);
  return value;
}
