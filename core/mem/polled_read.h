// Polled register reads, inline for the register dispatch and the timed
// loads: pads' status and data ports and VRAM read-back loops read a port
// over and over, and between device events such a read has nothing to step.
// A read its device calls quiet goes straight to the device's reader in its
// window with the event check inline; a render pass, whose check the guarded
// read makes, and every other read take the dispatch's guarded read.
#pragma once

#include <cstdint>

#include "core/devices/device_table.h"
#include "core/hooks/debug.h"
#include "core/mem/memory_map.h"
#include "core/timing/event_read.h"

// The dispatch's guarded reads, by width.
uint32_t psx_io_read32_guarded(uint32_t address);
uint32_t psx_io_read16_guarded(uint32_t address);
uint32_t psx_io_read8_guarded(uint32_t address);

// Before a quiet read: the access counted, due events run (inline while
// none is).
[[gnu::always_inline]] inline void psx_io_quiet_read_events() {
  ++psx_io_access_count;
  if (!psx_sched_try_event_read()) [[unlikely]] psx_sched_flush_and_run_for_event_read();
}

// The device's read of a quiet read, seen by the debug observer.
template <typename Read>
[[gnu::always_inline]] inline uint32_t psx_io_quiet_read_observed(uint32_t address, uint8_t width, Read read) {
  const uint32_t value = read();
  debug_note_mmio_read(address, value, width);
  return value;
}

// A quiet read of address: its events, then the device's read.
template <typename Read>
[[gnu::always_inline]] inline uint32_t psx_io_quiet_read(uint32_t address, uint8_t width, Read read) {
  psx_io_quiet_read_events();
  return psx_io_quiet_read_observed(address, width, read);
}

// A register read of Width bytes through the device table's Handler when
// its device calls it quiet, else the guarded read.
template <uint32_t (*DeviceRegisters::*Handler)(uint32_t), uint8_t Width, uint32_t (*Guarded)(uint32_t)>
[[gnu::always_inline]] inline uint32_t psx_io_read_polled(uint32_t address) {
  const DeviceRegisters* r = device_registers_at(address);
  if (!r || !(r->*Handler) || !r->read_is_quiet || psx_scheduler.renderpass_active || address < kMemControlEnd ||
      address - kRamSizeReg < 4 || !r->read_is_quiet(address)) [[unlikely]] {
    return Guarded(address);
  }
  return psx_io_quiet_read(address, Width, [r, address] { return (r->*Handler)(address); });
}

// The same while no render pass is on; else null.
[[gnu::always_inline]] inline QuietRead16 psx_io_read16_quiet_reader(uint32_t address) {
  const QuietRead16 read_if_quiet = psx_io_read16_cell_reader(address);
  return psx_scheduler.renderpass_active ? nullptr : read_if_quiet;
}

// A halfword read by the window's one-call reader once its events are run:
// the guarded read when the device finds it not quiet after all.
[[gnu::always_inline]] inline uint32_t psx_io_read16_quiet_with(QuietRead16 read_if_quiet, uint32_t address) {
  const uint32_t value = read_if_quiet(address);
  if (value == kReadNotQuiet) [[unlikely]] return psx_io_read16_guarded(address);
  ++psx_io_access_count;
  debug_note_mmio_read(address, value, 2);
  return value;
}

// A halfword read as psx_io_read_polled. With no event due the devices stay
// as they are, so a window's read16_if_quiet gives the verdict and the read
// in one call.
[[gnu::always_inline]] inline uint32_t psx_io_read16_polled(uint32_t address) {
  const QuietRead16 read_if_quiet = psx_io_read16_quiet_reader(address);
  if (read_if_quiet && psx_sched_try_event_read()) [[likely]] return psx_io_read16_quiet_with(read_if_quiet, address);
  return psx_io_read_polled<&DeviceRegisters::read16, 2, psx_io_read16_guarded>(address);
}
[[gnu::always_inline]] inline uint32_t psx_io_read8_polled(uint32_t address) {
  return psx_io_read_polled<&DeviceRegisters::read8, 1, psx_io_read8_guarded>(address);
}
