// I/O register dispatch: due device events first, then the registers the bus
// keeps (memory control, RAM size, the TTY byte) or the device table's
// window holding the address.
#include "core/devices/device_table.h"
#include "core/devices/register_lanes.h"
#include "core/hooks/debug.h"
#include "core/hooks/renderpass.h"
#include "core/mem/gpu_data_read.h"
#include "core/mem/mem.h"
#include "core/mem/polled_read.h"
#include "core/run/run.h"
#include "core/timing/event_read.h"

uint64_t psx_io_access_count = 0;

namespace {

GuestMemoryMap& m = psx_memory_map;

// The serial port's transmit register in expansion region 2: the byte the
// guest's TTY sends, captured as its character output.
constexpr uint32_t kTtyTransmit = 0x1F802023;

bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a < hi; }
uint32_t& mem_control_word(uint32_t a) { return m.mem_control[((a - kIoBase) & ~3u) / 4]; }

// Every I/O access comes through here first; the idle skip counts them.
// A quiet read needs the devices stepped only when an event is due.
[[gnu::always_inline]] inline void run_due_events(bool quiet = false) {
  if (quiet) return psx_io_quiet_read_events();
  ++psx_io_access_count;
  psx_sched_flush_and_run();
}

[[gnu::always_inline]] inline bool read_is_quiet(uint32_t a) {
  const DeviceRegisters* r = device_registers_at(a);
  return r && r->read_is_quiet && r->read_is_quiet(a);
}

// A register access may change its device's next event and those its
// device's events reach (DMA the CD-ROM's, a mask write all of them): their
// kept answers go before it, for the deadlines its handler sets, and after
// it. Reading the GPU's ports changes no polled device, nor does a quiet
// read.
template <auto Handler, typename... Value>
void device_write(uint32_t a, Value... value) {
  const DeviceRegisters* r = device_registers_at(a);
  if (!r || !(r->*Handler)) return;
  devices_registers_accessed(r);
  (r->*Handler)(a, value...);
  devices_registers_accessed(r);
}

template <auto Handler>
[[gnu::always_inline]] inline uint32_t device_read(uint32_t a, bool quiet) {
  const DeviceRegisters* r = device_registers_at(a);
  if (!r || !(r->*Handler)) return 0;
  if (quiet || r == &device_table[kSlotGpu].registers) return (r->*Handler)(a);
  devices_registers_accessed(r);
  const uint32_t value = (r->*Handler)(a);
  devices_registers_accessed(r);
  return value;
}

[[gnu::always_inline]] inline uint32_t dispatch_read32(uint32_t a, bool quiet) {
  if (in(a, kIoBase, kMemControlEnd)) return mem_control_word(a);
  if (a == kRamSizeReg) return m.ram_size_reg;
  return device_read<&DeviceRegisters::read32>(a, quiet);
}

uint32_t dispatch_read16(uint32_t a, bool quiet) {
  uint32_t s = lane_shift16(a);
  if (in(a, kIoBase, kMemControlEnd)) return (mem_control_word(a) >> s) & 0xFFFF;
  if (in(a, kRamSizeReg, kRamSizeReg + 4)) return (m.ram_size_reg >> s) & 0xFFFF;
  return device_read<&DeviceRegisters::read16>(a, quiet);
}

uint32_t dispatch_read8(uint32_t a, bool quiet) {
  uint32_t s = lane_shift8(a);
  if (in(a, kIoBase, kMemControlEnd)) return (mem_control_word(a) >> s) & 0xFF;
  if (in(a, kRamSizeReg, kRamSizeReg + 4)) return (m.ram_size_reg >> s) & 0xFF;
  return device_read<&DeviceRegisters::read8>(a, quiet);
}

// A guarded read: refused during a render pass for pass-unsafe devices.
template <uint32_t (*Dispatch)(uint32_t, bool), uint8_t Width>
[[gnu::always_inline]] inline uint32_t io_read(uint32_t address) {
  if (psx_scheduler.renderpass_active && !renderpass_hooks.renderpass_check_device_read(address, Width)) return 0;
  const bool quiet = read_is_quiet(address);
  run_due_events(quiet);
  uint32_t value = Dispatch(address, quiet);
  debug_note_mmio_read(address, value, Width);
  return value;
}

}  // namespace

uint32_t psx_io_read32_guarded(uint32_t address) { return io_read<dispatch_read32, 4>(address); }
uint32_t psx_io_read16_guarded(uint32_t address) { return io_read<dispatch_read16, 2>(address); }
uint32_t psx_io_read8_guarded(uint32_t address) { return io_read<dispatch_read8, 1>(address); }

uint32_t psx_io_read32(uint32_t address) {
  if (address == kGpuReadAddress) return psx_io_read_gpu_data();
  return psx_io_read_polled<&DeviceRegisters::read32, 4, psx_io_read32_guarded>(address);
}
uint32_t psx_io_read16(uint32_t address) { return psx_io_read16_polled(address); }
uint32_t psx_io_read8(uint32_t address) { return psx_io_read8_polled(address); }

void psx_io_write32(uint32_t a, uint32_t value) {
  run_due_events();
  debug_hooks.dbg_mmio_write_trace(a, value, 4);
  if (in(a, kIoBase, kMemControlEnd)) {
    mem_control_word(a) = value;
  } else if (a == kRamSizeReg) {
    m.ram_size_reg = value;
  } else {
    device_write<&DeviceRegisters::write32>(a, value);
  }
}

void psx_io_write16(uint32_t a, uint32_t value) {
  value &= 0xFFFF;
  run_due_events();
  debug_hooks.dbg_mmio_write_trace(a, value, 2);
  uint32_t s = lane_shift16(a);
  uint32_t lane = 0xFFFFu << s;
  if (in(a, kIoBase, kMemControlEnd)) {
    uint32_t& w = mem_control_word(a);
    w = lane_merge(w, value << s, lane);
  } else if (in(a, kRamSizeReg, kRamSizeReg + 4)) {
    m.ram_size_reg = lane_merge(m.ram_size_reg, value << s, lane);
  } else {
    device_write<&DeviceRegisters::write16>(a, value);
  }
}

void psx_io_write8(uint32_t a, uint32_t value) {
  value &= 0xFF;
  run_due_events();
  debug_hooks.dbg_mmio_write_trace(a, value, 1);
  uint32_t s = lane_shift8(a);
  uint32_t lane = 0xFFu << s;
  if (in(a, kIoBase, kMemControlEnd)) {
    uint32_t& w = mem_control_word(a);
    w = lane_merge(w, value << s, lane);
  } else if (in(a, kRamSizeReg, kRamSizeReg + 4)) {
    m.ram_size_reg = lane_merge(m.ram_size_reg, value << s, lane);
  } else if (a == kTtyTransmit) {
    psx_tty_putc(int(value));
  } else {
    device_write<&DeviceRegisters::write8>(a, value);
  }
}

void psx_io_write_sized(uint32_t address, uint32_t value, uint32_t width) {
  if (width == 2) {
    psx_io_write16(address, value);
  } else if (width == 4) {
    psx_io_write32(address, value);
  } else {
    psx_io_write8(address, value);
  }
}
