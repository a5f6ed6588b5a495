// The SIO's window of the device table, 0x1F801040-0x1F80105F: halfword
// registers that take word and halfword accesses at their own address;
// bytes read from the data word only, and a byte store goes to its word's
// address, unshifted. Made over the register functions, so a test can put
// its own under the same lanes.
#pragma once

#include "core/devices/device_table.h"

template <uint32_t (*Read)(uint32_t), void (*Write)(uint32_t, uint32_t), bool (*Quiet)(uint32_t) = nullptr,
          uint32_t (*ReadIfQuiet)(uint32_t) = nullptr>
constexpr DeviceRegisters sio_register_lanes() {
  return {0x1F801040,
          0x1F801060,
          Read,
          Read,
          [](uint32_t address) { return address < 0x1F801050 ? Read(address) : 0; },
          Write,
          Write,
          [](uint32_t address, uint32_t value) { Write(address & 0x1F80105C, value); },
          Quiet,
          nullptr,
          ReadIfQuiet};
}

extern const DeviceEntry kSioDevice;
