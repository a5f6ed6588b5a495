// The devices' I/O cells as the bus's fast roads and translated code find
// them: the cell grid over the devices' windows and the readers a cell
// holds. The windows themselves are in device_table.h.
#pragma once

#include <cstdint>

// The devices' windows lie in the I/O range's first 4 KB, and no two share
// one of its 16-byte cells, so that a cell names at most one window.
constexpr uint32_t kDeviceIoBase = 0x1F801000;
// The registers the bus keeps itself, which no device's window serves: the
// memory control words below kMemControlEnd and the RAM size word.
constexpr uint32_t kMemControlEnd = 0x1F801040;
constexpr uint32_t kRamSizeReg = 0x1F801060;
constexpr uint32_t kDeviceIoCells = 0x1000 / 16;
// The read16_if_quiet of the window over each cell it covers whole with a
// halfword reader, a quiet verdict and this one; null elsewhere and over the
// registers the bus keeps itself. A polled status port finds it in one load.
extern uint32_t (*device_io_read16_if_quiet[kDeviceIoCells])(uint32_t address);
// The one-call quiet reader of a halfword at address when its window has
// one, else null, as its cell holds it: for a road that tests the
// scheduler's event_read_special, which a render pass sets.
using QuietRead16 = uint32_t (*)(uint32_t address);
[[gnu::always_inline]] inline QuietRead16 psx_io_read16_cell_reader(uint32_t address) {
  const uint32_t cell = (address - kDeviceIoBase) >> 4;
  return cell < kDeviceIoCells ? device_io_read16_if_quiet[cell] : nullptr;
}
// Whether `port` is an aligned halfword of the devices' windows.
constexpr bool device_io_halfword(uint32_t port) { return port - kDeviceIoBase < 16 * kDeviceIoCells && port % 2 == 0; }
// The read_first_word of the window that begins at the cell's first address;
// null elsewhere. A data port's reader is one load away.
extern uint32_t (*device_io_read_first_word[kDeviceIoCells])();
