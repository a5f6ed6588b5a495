// GPUREAD, which VRAM read-back loops poll word after word, inline for the
// register dispatch and the timed word load: straight to the GPU's own reader
// of its data port when it registered one, with the quiet read's event check
// inline. A render pass, whose check the guarded read makes, and a GPU
// without its own reader take the dispatch's guarded read.
#pragma once

#include <cstdint>

#include "core/mem/polled_read.h"

// The GPU's own reader of GPUREAD when it registered one, else null, as its
// cell holds it: for a road that tests the scheduler's event_read_special,
// which a render pass sets.
static_assert(kGpuReadAddress % 16 == 0, "the data port begins its window's cell");
[[gnu::always_inline]] inline auto psx_io_gpu_data_cell_reader() -> uint32_t (*)() {
  return device_io_read_first_word[(kGpuReadAddress - kDeviceIoBase) >> 4];
}

// The same while no render pass is on; else null.
[[gnu::always_inline]] inline auto psx_io_gpu_data_reader() -> uint32_t (*)() {
  if (psx_scheduler.renderpass_active) [[unlikely]] return nullptr;
  return psx_io_gpu_data_cell_reader();
}

[[gnu::always_inline]] inline uint32_t psx_io_read_gpu_data() {
  const auto read = psx_io_gpu_data_reader();
  if (!read) [[unlikely]] return psx_io_read32_guarded(kGpuReadAddress);
  return psx_io_quiet_read(kGpuReadAddress, 4, read);
}
